// Today's pieces: one game of the day's pieces, the same for everyone. The
// program knows the day's seed and keeps the run to one game (its daily
// run); the page only names the date. Offered beside Space at the title of
// a run that plays, and once a run has ended; #daily (today's, UTC) and
// #daily=YYYY-MM-DD in the address ask for it. At the daily game's GAME OVER
// the offers are the recording's and the board's: Space does not play on.
// Where a board is known, the best score of the day so far is fetched once
// at the run's start and said beside the day, so that the player knows what
// to beat.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).daily = function (page) {
  const FRAGMENT = /^#daily(?:=(.*))?$/;
  const stats = page.stats;
  const button = document.getElementById('bar').querySelector('[data-action=daily]');

  // Read by the tests: the daily run going on, { date, line }, or null.
  stats.daily = null;
  let wanted = null;  // the date the next run plays ('' for today's), or null for a run of its own

  function asked() {
    const m = FRAGMENT.exec(location.hash);
    if (!m) return null;
    try {
      return m[1] === undefined ? '' : decodeURIComponent(m[1]);
    } catch (error) {
      return m[1];
    }
  }

  // The offer stands at the title of a run that plays (until a key is
  // pressed in it) and after the end.
  function offerOrNot() {
    const atTitle = stats.state === 'running' && !stats.pressedInRun && !stats.daily && !page.recordings.replaying();
    button.hidden = !(atTitle || stats.state === 'ended');
  }

  function play(date) {
    wanted = date;
    page.program.stop();
    page.program.run();
  }

  // What the program says of the run, as it changes.
  function follow(module) {
    if (!stats.daily || page.program.module() !== module) return;
    stats.daily.line = module.UTF8ToString(module._ochimono_daily_line());
    page.showWords();
  }

  // The day's best so far, from the board, once: nothing is said without one.
  function fetchBest(daily) {
    const date = /\d{4}-\d{2}-\d{2}/.exec(daily.line);
    page.board.address(function (board) {
      if (!board || !date || stats.daily !== daily) return;
      fetch(new URL('api/daily?date=' + date[0] + '&limit=1', board), { cache: 'no-store' })
        .then(function (r) { return r.ok ? r.json() : null; })
        .then(function (table) {
          if (stats.daily !== daily || !Array.isArray(table)) return;
          daily.best = table.length ? { score: table[0].score, name: String(table[0].name) } : { score: null };
          page.showWords();
        }, function () { /* offline: nothing to say */ });
    });
  }

  function bestWords(daily) {
    if (!daily.best) return '';
    if (daily.best.score === null) return ' · no score yet today';
    return ' · best so far ' + daily.best.score + ' (' + daily.best.name + ')';
  }

  wanted = asked();
  addEventListener('hashchange', function () {
    const date = asked();
    if (date !== null) play(date);
  });
  for (const type of ['keydown', 'pointerdown']) addEventListener(type, function () { setTimeout(offerOrNot); });

  return {
    actions: { daily() { play(''); } },

    // A fresh module, before its run: a daily one if asked for; a replay never is.
    load(module, replay) {
      const date = wanted;
      wanted = null;
      stats.daily = null;
      if (date !== null && !replay) {
        const size = module.lengthBytesUTF8(date) + 1;
        const at = module._malloc(size);
        module.stringToUTF8(date, at, size);
        const known = module._ochimono_daily(at);
        module._free(at);
        if (known) {
          stats.daily = { date: date, line: '', best: null };
          follow(module);
          fetchBest(stats.daily);
        } else {
          stats.notice = 'This address asks for the pieces of ' + JSON.stringify(date) +
                         ', which is not a date YYYY-MM-DD: here is a game of its own.';
        }
      }
      offerOrNot();
    },

    // The GAME OVER prompt comes or goes: the program's words change with it.
    prompt() {
      const module = page.program.module();
      if (module) follow(module);
    },

    ended() {
      stats.daily = null;
      offerOrNot();
    },

    // The line under the screen in a daily run: what it is, and how to play it.
    words() {
      if (!stats.daily || stats.state !== 'running') return null;
      const line = stats.daily.line + bestWords(stats.daily);
      return / - /.test(stats.daily.line) ? line : line + ' · ' + page.devices.words();
    },
  };
};
