// Recordings in the page. The program records every run in memory (the
// recording tap); at the GAME OVER prompt and after the end the page offers
// the recording: a file to download, a link to share (the page's own address
// with the recording in its fragment, deflate-raw then base64url, so that it
// never reaches a server), and a replay. A link, a dropped file or one picked
// replays in the program at 1x, 2x, 4x, 8x or to the end; Q or Esc stops it
// and the keys do nothing else. Bad input is one line under the screen.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).recordings = function (page) {
  const FRAGMENT = '#rec=';
  const SPEEDS = { '1': 1, '2': 2, '4': 4, '8': 8, 'end': 0 };
  const MOST_BYTES = 64 << 20;  // as the scenario runner reads
  const GAME_CODES = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Numpad2', 'Numpad4', 'Numpad6',
                      'Numpad8', 'Space', 'KeyQ'];
  const stats = page.stats;
  const bar = document.getElementById('bar');
  const download = bar.querySelector('[data-action=download]');
  const share = bar.querySelector('[data-action=share]');
  const copy = bar.querySelector('[data-action=copy]');
  const watch = bar.querySelector('[data-action=watch]');
  const open = bar.querySelector('[data-action=open]');
  const speedButtons = Array.from(bar.querySelectorAll('[data-action=speed]'));
  const picker = document.getElementById('recording-file');

  // Read by the tests: the offer, the replay's course and its result.
  stats.offer = null;     // { file, download, share } while offered
  stats.replay = null;    // { state: 'playing' | 'ended' | 'stopped', speed, speedAt, endedAt, result }
  stats.notice = null;    // the line that says what went wrong

  let speed = 1;
  let replay = null;      // { text, module } of the replay of the last run
  let offered = null;     // the text offered
  let shareNumber = 0;    // the link being made; an older one is dropped

  // ---- Links ------------------------------------------------------------------------

  async function squeeze(text, format) {
    const stream = new Blob([text]).stream().pipeThrough(format);
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Raw deflate checks nothing: a damaged link can inflate to another valid
  // recording. The link ends with the CRC-32 of the text, so that it cannot.
  function crc32(bytes) {
    let crc = -1;
    for (const byte of bytes) {
      crc ^= byte;
      for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xEDB88320 & -(crc & 1));
    }
    return ((crc ^ -1) >>> 0).toString(16).padStart(8, '0');
  }

  async function toLink(text) {
    const plain = new TextEncoder().encode(text);
    const bytes = await squeeze(plain, new CompressionStream('deflate-raw'));
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    const base64 = btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    return location.origin + location.pathname + location.search + FRAGMENT + base64 + '.' + crc32(plain);
  }

  async function fromLink(fragment) {
    const [data, check] = fragment.split('.');
    const base64 = data.replace(/-/g, '+').replace(/_/g, '/');
    if (!/^[A-Za-z0-9+/]*$/.test(base64) || base64.length % 4 === 1) throw new Error('it holds characters that are not base64url');
    const binary = atob(base64 + '='.repeat((4 - base64.length % 4) % 4));
    const bytes = Uint8Array.from(binary, function (c) { return c.charCodeAt(0); });
    const text = await squeeze(bytes, new DecompressionStream('deflate-raw'));
    if (crc32(text) !== check) throw new Error('its check does not match');
    return new TextDecoder('utf-8', { fatal: true }).decode(text);
  }

  function openLink() {
    if (!location.hash.startsWith(FRAGMENT)) return false;
    fromLink(location.hash.slice(FRAGMENT.length)).then(function (text) { watchRecording(text, 'this link'); },
      function (error) {
        refuse('This link is damaged: its recording cannot be read (' + (error.message || error) + ').');
        if (stats.state !== 'running') page.program.run();
      });
    return true;
  }

  // ---- The offer ---------------------------------------------------------------------

  function stamp(date) {
    const two = function (n) { return String(n).padStart(2, '0'); };
    return date.getFullYear() + two(date.getMonth() + 1) + two(date.getDate()) + '-' +
      two(date.getHours()) + two(date.getMinutes()) + two(date.getSeconds());
  }

  function offer(text) {
    withdraw();
    offered = text;
    const file = 'ochimono-' + stamp(new Date()) + '.txt';
    download.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    download.download = file;
    stats.offer = { file: file, download: download.href, share: null };
    download.hidden = watch.hidden = false;
    const number = ++shareNumber;
    toLink(text).then(function (link) {
      if (number !== shareNumber) return;
      share.href = link;
      stats.offer.share = link;
      share.hidden = false;
      copy.hidden = !(navigator.clipboard && navigator.clipboard.writeText);
    }, function (error) { console.warn('no link: ' + error); });
  }

  function withdraw() {
    if (download.href) URL.revokeObjectURL(download.href);
    download.removeAttribute('href');
    share.removeAttribute('href');
    offered = null;
    shareNumber++;
    stats.offer = null;
    download.hidden = share.hidden = copy.hidden = watch.hidden = true;
  }

  // ---- Replays ------------------------------------------------------------------------

  function replaying() { return !!(replay && stats.replay.state === 'playing' && stats.state === 'running'); }

  function showControls() {
    const on = replaying();
    for (const button of speedButtons) {
      button.hidden = !on;
      button.classList.toggle('held', on && SPEEDS[button.dataset.speed] === speed);
    }
    open.hidden = on;
  }

  function refuse(words) {
    stats.notice = words;
    page.showWords();
  }

  // Replays text in a run of its own, in place of the run going on.
  function watchRecording(text, what) {
    if (text.length > MOST_BYTES) return refuse('Cannot replay ' + what + ': it is larger than a recording may be.');
    replay = { text: text, what: what };
    stats.notice = null;
    withdraw();
    page.program.stop();
    page.program.run(text);
  }

  function openFile(file) {
    if (!file) return;
    const what = 'the file ' + file.name;
    if (file.size > MOST_BYTES) return refuse('Cannot replay ' + what + ': it is larger than a recording may be.');
    file.text().then(function (text) { watchRecording(text, what); },
      function (error) { refuse('Cannot read ' + what + ': ' + error.message); });
  }

  function setSpeed(next) {
    speed = next;
    const module = page.program.module();
    if (replaying() && module) {
      const virtualMs = module._ochimono_replay_speed(speed);
      stats.replay.speed = speed;
      stats.replay.speedAt = { wallMs: performance.now(), virtualMs: virtualMs };
      page.program.wake();  // its sleep ends at another moment now
    }
    showControls();
    page.showWords();
  }

  function stopReplay() {
    stats.replay.state = 'stopped';
    page.program.stop();
    offer(replay.text);
    showControls();
    page.showWords();
  }

  // The score, lines and level on the panel of the last screen, from its text.
  function result(rows) {
    const panel = rows.split('\n').map(function (row) { return row.split('|')[1] || ''; });
    const number = function (text) { const m = /\d+/.exec(text); return m ? Number(m[0]) : null; };
    const label = function (re) { return panel.findIndex(function (text) { return re.test(text); }); };
    const score = label(/(^|[^-])SCORE/), lines = label(/LINE/), level = label(/LEVEL/);
    if (score < 0 || lines < 0 || level < 0) return null;
    return { score: number(panel[score + 1]), lines: number(panel[lines]), level: number(panel[level]) };
  }

  // Keys and controls during a replay: Q and Esc stop it, the rest do nothing.
  addEventListener('keydown', function (event) {
    if (!replaying()) {
      if (stats.notice && GAME_CODES.includes(event.code)) {
        stats.notice = null;
        page.showWords();
      }
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    event.stopImmediatePropagation();
    if (GAME_CODES.includes(event.code) || event.code === 'Escape') event.preventDefault();
    if (!event.repeat && (event.code === 'KeyQ' || event.code === 'Escape')) stopReplay();
  }, true);
  addEventListener('pointerdown', function (event) {
    const control = event.target.closest && event.target.closest('button[data-key]');
    if (!replaying() || !control) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    if (control.dataset.key === 'q') stopReplay();
  }, true);

  // A file dropped anywhere on the page, or picked.
  document.addEventListener('dragover', function (event) {
    if (event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files')) event.preventDefault();
  });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    openFile(event.dataTransfer && event.dataTransfer.files[0]);
  });
  picker.addEventListener('change', function () {
    openFile(picker.files[0]);
    picker.value = '';
  });
  addEventListener('hashchange', openLink);
  for (const a of [download, share]) a.addEventListener('click', function () { a.blur(); });

  return {
    // A replay takes the keys for itself: the page does not pause it.
    replaying: replaying,

    // The bar's buttons (offers.js calls them with the button).
    actions: {
      copy() {
        navigator.clipboard.writeText(share.href).then(function () { refuse('The link is copied.'); },
          function () { refuse('The browser does not allow copying here: the Share link can be copied by hand.'); });
      },
      watch() { if (offered !== null) watchRecording(offered, 'this recording'); },
      open() { picker.click(); },
      speed(button) { setSpeed(SPEEDS[button.dataset.speed]); },
    },

    // The page starts: with the replay of a link, or playing.
    begin() {
      if (!openLink()) page.program.run();
    },

    // A fresh module, before its run: the text to replay, or undefined to play.
    load(module, text) {
      if (text === undefined) {
        stats.replay = null;
        withdraw();
        showControls();
        return;
      }
      const size = module.lengthBytesUTF8(text) + 1;
      const at = module._malloc(size);
      module.stringToUTF8(text, at, size);
      const error = module.UTF8ToString(module._ochimono_replay(at));
      module._free(at);
      if (error) {
        refuse('Cannot replay ' + replay.what + ': ' + error);
        replay = null;
        stats.replay = null;
      } else {
        module._ochimono_replay_speed(speed);
        stats.replay = { state: 'playing', speed: speed, speedAt: { wallMs: performance.now(), virtualMs: 0 },
                         endedAt: null, result: null };
      }
      showControls();
    },

    // The GAME OVER prompt comes (shown) or goes: the recording as it stands.
    prompt(shown) {
      const module = page.program.module();
      if (shown && module && !replaying()) offer(module.UTF8ToString(module._ochimono_recording()));
      else if (!shown) withdraw();
    },

    // The run has ended with status: a replay at its end, or a game recorded.
    ended(module, status) {
      const recorded = module.UTF8ToString(module._ochimono_ended(status));
      if (stats.replay && stats.replay.state === 'playing') {
        stats.replay.state = 'ended';
        stats.replay.endedAt = { wallMs: performance.now(), virtualMs: module._ochimono_replay_time() };
        stats.replay.result = result(module.UTF8ToString(module._ochimono_screen_text()));
        offer(replay.text);
      } else {
        offer(recorded);
      }
      showControls();
    },

    // The line under the screen, while there is something to say of recordings.
    words() {
      if (stats.notice) return stats.notice;
      if (!stats.replay) return null;
      const speedWords = speed ? speed + '×' : 'to the end';
      if (stats.replay.state === 'playing') return 'Replay, ' + speedWords + ' · Q or Esc stops it';
      if (stats.replay.state === 'stopped') return 'Replay stopped · Space plays';
      const r = stats.replay.result;
      return (r ? 'The replay ended on score ' + r.score + ', lines ' + r.lines + ', level ' + r.level
                : 'The replay ended') + ' · Space plays';
    },
  };
};
