// The pause. P, Esc, the Pause key and the ‖ control toggle it; the six keys
// never end it. Paused, the program's time stands still (program.js): no
// tick and no key change reaches it, and the page sets no timer for it.
// Being away (a hidden page, a lost focus, the page stopped for over a
// second: a frozen tab, a suspended machine) pauses a game in play; only the
// player resumes it. At the title and at GAME OVER there is no game to
// pause, and the page stays as it is. The words go over the screen, never
// into it. A replay takes the keys for itself and is not paused.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).pause = function (page) {
  const PAUSE_CODES = ['KeyP', 'Escape', 'Pause'];
  const stats = page.stats;
  const box = document.getElementById('paused');
  let paused = false;
  stats.paused = false;

  function setPaused(on) {
    if (on === paused || (on && (stats.state !== 'running' || page.recordings.replaying()))) return;
    paused = on;
    stats.paused = on;
    page.program.standStill(on);
    if (on) {
      // As a lost focus does; a pad is still read while the page is shown.
      page.devices.releaseAll();
      page.devices.watchPads();
    }
    box.lastElementChild.textContent =
      document.body.classList.contains('touch') ? 'P, Esc or ‖ resumes' : 'P or Esc resumes';
    box.hidden = !on;
  }

  // Away, every key is let go even when no program runs to pause.
  function away() {
    if (page.recordings.inPlay()) setPaused(true);
    page.devices.releaseAll();
  }
  addEventListener('blur', away);
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) away();
  });

  // The Pause key by its value too: some browsers give it no code.
  function pauseKey(event) {
    return PAUSE_CODES.includes(event.code) || event.key === 'Pause';
  }

  addEventListener('keydown', function (event) {
    if (!pauseKey(event) || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    if (!event.repeat) setPaused(!paused);
  });

  // The ‖ control is one of the game's keys: it acts as it is pressed, by
  // touch, mouse or pen alike (devices.js keeps its touches from the browser).
  document.querySelector('[data-action=pause]').addEventListener('pointerdown', function (event) {
    if (event.button !== 0) return;
    event.preventDefault();
    setPaused(!paused);
  });

  return {
    // The page starts hidden: as if it had been left.
    begin() { if (document.hidden) away(); },
    // The program saw the page stopped for over a second (a frozen tab, a
    // suspended machine): as if it had been left.
    afterStop: away,
  };
};
