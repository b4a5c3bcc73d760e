// The offline copy: sw.js keeps every file of one build. A newer build found
// while nothing has been pressed here takes over at once with a reload;
// otherwise it waits for the page to be closed.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).offline = function (page) {
  const stats = page.stats;
  stats.offline = 'none';

  function register() {
    if (!('serviceWorker' in navigator)) return;
    let reloading = false;
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (reloading || stats.pressed) return;
      reloading = true;
      location.reload();
    });
    function offerTakeOver(registration) {
      const waiting = registration.waiting;
      if (waiting && navigator.serviceWorker.controller && !stats.pressed) waiting.postMessage('take over');
    }
    navigator.serviceWorker.register('sw.js').then(function (registration) {
      offerTakeOver(registration);
      registration.addEventListener('updatefound', function () {
        const worker = registration.installing;
        worker.addEventListener('statechange', function () {
          if (worker.state === 'installed') offerTakeOver(registration);
        });
      });
      return navigator.serviceWorker.ready;
    }).then(function () { stats.offline = 'ready'; }, function (error) {
      stats.offline = 'failed';
      console.warn('no offline copy: ' + error);
    });
  }
  addEventListener('load', register);
  return {};
};
