// The board's offer. Where the page was served by an ochimono-board, or
// names one in <meta name="ochimono-board">, a game's end offers Submit to the board beside
// Download and Share, with a name field that is remembered. The answer shows
// the game's rank, or the board's reason for a refusal. Offline, the
// submission waits, says so, and goes once the board answers again.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).board = function (page) {
  const NAME_KEY = 'ochimono-board-name';
  const BOARD_KEY = 'ochimono-board-address';
  const RETRY_MS = 5000;
  const stats = page.stats;
  const form = document.getElementById('board');
  const field = form.querySelector('input');
  const meta = document.querySelector('meta[name=ochimono-board]');

  // Read by the tests: { state: 'sending' | 'waiting' | 'ranked' | 'refused', rank, error } once submitted.
  stats.board = null;
  let board = null;    // the board's address, once known
  let offered = null;  // the recording offered now
  let pending = null;  // { text, name } being sent, or waiting for the board
  let retry = null;

  try { field.value = localStorage.getItem(NAME_KEY) || ''; } catch (e) { /* no storage */ }
  // The game's keys stay out of the game and the pause while the name is typed.
  for (const type of ['keydown', 'keyup']) field.addEventListener(type, function (event) { event.stopPropagation(); });

  // Where a board is known, on a touch screen, the offer keeps its room
  // while it is not offered, so that no other control takes its place.
  function show() {
    form.hidden = !board;
    form.classList.toggle('idle', offered === null);
  }

  function known(address) {
    board = address;
    try { localStorage.setItem(BOARD_KEY, address); } catch (e) { /* no storage */ }
    show();
  }

  // The page built for a board names it; a board that serves the page says
  // where it is in a header of the page's own answer, read again from the
  // HTTP cache rather than downloaded twice (a plain server says nothing,
  // and nothing fails). A board found once is remembered, so that
  // offline the offer still waits for it.
  const named = meta && meta.content.trim();
  if (named) {
    board = new URL(named, location.href).href;
  } else {
    try { board = localStorage.getItem(BOARD_KEY); } catch (e) { /* no storage */ }
    fetch(location.href.split('#')[0], { cache: 'force-cache' }).then(function (r) {
      const at = r.headers.get('Ochimono-Board');
      if (at) return known(new URL(at, location.href).href);
      board = null;  // served by no board now
      try { localStorage.removeItem(BOARD_KEY); } catch (e) { /* no storage */ }
      show();
    }, function () {});
  }

  function say(state, fields) {
    stats.board = Object.assign({ state: state }, fields || {});
    page.showWords();
  }

  function send() {
    clearTimeout(retry);
    retry = null;
    if (!pending) return;
    const sent = pending;
    say('sending');
    fetch(new URL('api/games?name=' + encodeURIComponent(sent.name), board),
          { method: 'POST', body: sent.text, headers: { 'Content-Type': 'text/plain' }, cache: 'no-store' })
      .then(function (r) {
        return r.json().then(function (answer) { return { ok: r.ok, answer: answer }; },
                             function () { return { ok: false, answer: { error: 'the board answered ' + r.status } }; });
      })
      .then(function (reply) {
        if (pending !== sent) return;
        pending = null;
        if (reply.ok) say('ranked', { rank: reply.answer.rank, score: reply.answer.score, id: reply.answer.id });
        else say('refused', { error: String(reply.answer.error || 'no reason given') });
      }, function () {
        // No answer at all: offline, or the board is down. It waits.
        if (pending !== sent) return;
        say('waiting');
        retry = setTimeout(send, RETRY_MS);
      });
  }
  addEventListener('online', function () { if (pending) send(); });

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    const name = field.value.trim();
    if (!name) {
      say('refused', { error: 'a name first, 1 to 24 characters' });
      field.focus();
      return;
    }
    if (offered === null) return;
    try { localStorage.setItem(NAME_KEY, name); } catch (e) { /* no storage */ }
    field.blur();  // the game's keys work again
    pending = { text: offered, name: name };
    send();
  });

  return {
    // What recording.js offers (null once withdrawn): the offer follows it.
    offered(text) {
      offered = text;
      if (!pending) stats.board = null;  // an answer is said until the offer changes
      show();
      page.showWords();
    },
    // The line under the screen, while there is something to say: the
    // latest answer, or a submission that waits.
    words() {
      const b = stats.board;
      if (!b) return null;
      if (b.state === 'sending') return 'Submitting to the board…';
      if (b.state === 'waiting') return 'Offline: the game waits, and goes to the board once it can be reached.';
      if (b.state === 'ranked') return 'On the board at rank ' + b.rank + ', score ' + b.score + '.';
      return 'The board refused this game: ' + b.error + '.';
    },
  };
};
