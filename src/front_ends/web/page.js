// The page around the program, made of its parts, each a file of its own:
// program.js (the program's runs and the bridge it sleeps and reads keys
// through), devices.js (keyboard, touch controls, gamepads), pause.js,
// fit.js (the screen's size), recording.js (recordings offered, links,
// replays), board.js (Submit to the board), offers.js (the bar of offers)
// and offline.js (the offline copy).
// Each part is a function of the page, window.ochimonoPage[name], and calls
// the others through it. Here the parts are made, in order, and the line of
// words under the screen is said.
'use strict';
(function () {
  const parts = window.ochimonoPage;
  const line = document.getElementById('line');

  // Read by the tests and the benchmarks. wakeups counts the times the page
  // ran for the program: timer callbacks and key changes that end a sleep.
  const stats = { state: 'loading', runs: 0, exitStatus: null, wakeups: 0, frames: 0, firstFrameMs: null,
                  padPolls: 0 };
  window.ochimono = stats;

  let ready = false;
  const page = {
    stats: stats,
    // The line under the screen: what there is to say of recordings and of
    // the board (a game's end and its rank), else how to play with the
    // device last used.
    showWords() {
      if (!ready || stats.state === 'failed') return;
      const board = page.board.words();
      const words = board ? [page.recordings.endWords(), board].filter(Boolean).join(' ') : page.recordings.words();
      if (words) line.textContent = words;
      else if (stats.state === 'ended') line.textContent = 'The program has ended. Space plays again.';
      else line.textContent = page.devices.words();
    },
  };
  page.program = parts.program(page);
  page.recordings = parts.recordings(page);
  page.board = parts.board(page);
  page.devices = parts.devices(page);
  page.pause = parts.pause(page);
  page.fit = parts.fit(page);
  page.offers = parts.offers(page, Object.assign({}, page.fit.actions, page.recordings.actions));
  page.offline = parts.offline(page);
  ready = true;

  page.showWords();
  page.recordings.begin();
  page.pause.begin();
})();
