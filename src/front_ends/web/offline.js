// The offline copy: sw.js keeps every file of one build. A newer build takes
// over only when no tab of the page is in a game or a replay (sw.js asks
// each tab); a tab asks for it when it has found one and whenever it leaves
// a game. A tab where nothing has been pressed or replayed then reloads
// into the new build (a replay's link would play again from its start); any
// other goes on as it is, and gets the new build when next opened.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).offline = function (page) {
  const stats = page.stats;
  stats.offline = 'none';
  stats.answered = [];  // what this tab told the worker, 'busy' or 'idle', each time it was asked
  let registration = null;

  // In a game: a key pressed in the run going on, or a replay.
  function busy() {
    return stats.state === 'running' && (stats.pressedInRun || page.recordings.replaying());
  }

  function offerTakeOver() {
    const waiting = registration && registration.waiting;
    if (waiting && navigator.serviceWorker.controller && !busy()) waiting.postMessage('take over');
  }

  function register() {
    if (!('serviceWorker' in navigator)) return;
    let reloading = false;
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (reloading || stats.pressed || stats.replay) return;
      reloading = true;
      location.reload();
    });
    navigator.serviceWorker.addEventListener('message', function (event) {
      if (event.data !== 'busy?' || !event.ports[0]) return;
      const answer = busy() ? 'busy' : 'idle';
      stats.answered.push(answer);
      event.ports[0].postMessage(answer);
    });
    navigator.serviceWorker.startMessages();
    navigator.serviceWorker.register('sw.js').then(function (found) {
      registration = found;
      offerTakeOver();
      registration.addEventListener('updatefound', function () {
        const worker = registration.installing;
        worker.addEventListener('statechange', function () {
          if (worker.state === 'installed') offerTakeOver();
        });
      });
      return navigator.serviceWorker.ready;
    }).then(function () { stats.offline = 'ready'; }, function (error) {
      stats.offline = 'failed';
      console.warn('no offline copy: ' + error);
    });
  }
  // Once the program's code is here: the worker takes every file from the
  // HTTP cache, so that a first visit downloads the page once.
  addEventListener('load', function () { page.program.loaded().then(register); });

  return {
    // The tab has left a game (program.js): a new build may take over now.
    leftGame: offerTakeOver,
  };
};
