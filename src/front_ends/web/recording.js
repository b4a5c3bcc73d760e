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
  // A link's recording: as much as the page records in memory, many hours.
  const MOST_LINK_TEXT = 4 << 20;
  const INFLATE_PIECE = 1024;    // deflate grows a byte to at most 1032
  // Chromium drops an address of more than 2 MiB: a longer link would open
  // as the bare page.
  const MOST_LINK = 2000000;
  // Every code of the game's keys (keys.js): kept from the page in a replay.
  const GAME_CODES = window.ochimonoPage.KEYS.flatMap(function (key) { return key.codes; });
  const Q_CODES = window.ochimonoPage.KEYS.find(function (key) { return key.name === 'q'; }).codes;
  const stats = page.stats;
  const bar = document.getElementById('bar');
  const download = bar.querySelector('[data-action=download]');
  const share = bar.querySelector('[data-action=share]');
  const copy = bar.querySelector('[data-action=copy]');
  const watch = bar.querySelector('[data-action=watch]');
  const open = bar.querySelector('[data-action=open]');
  const speedButtons = Array.from(bar.querySelectorAll('[data-action=speed]'));
  const stop = bar.querySelector('[data-action=stop]');
  const idleKeys = Array.from(document.querySelectorAll('.keys button:not([data-key=q])'));
  const picker = document.getElementById('recording-file');
  const canvas = document.getElementById('screen');
  const SCREEN_WORDS = canvas.getAttribute('aria-label');

  // Read by the tests: the offer, the replay's course and its result.
  stats.offer = null;     // { file, download, share } while offered
  stats.replay = null;    // { state: 'playing' | 'ended' | 'stopped' | 'refused', speed, speedAt, endedAt, droppedTicks, result }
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

  // What is wrong with a link, in the words the page says.
  class LinkError extends Error {}
  const LINK_WORDS = {
    empty: 'This link is empty: it holds no recording.',
    cut: 'This link is cut short: its end is missing, so its recording cannot be read. Copy the whole link.',
    big: 'This link is too big: its recording would be larger than ' + (MOST_LINK_TEXT >> 20) +
         ' MiB, more than a recording may be.',
    long: 'This link is too long: browsers drop an address of more than 2 MB. A recording this long goes' +
          ' as a file: Download it, then Open… it.',
  };
  function damaged(why) { return new LinkError('This link is damaged: its recording cannot be read (' + why + ').'); }

  // Inflates as a stream, fed a little at a time so that no piece can grow
  // past the limit by much, and stops as soon as the text passes it: a
  // small link that would inflate to gigabytes costs no more than the
  // limit, and what is past that is never even decoded. pieces: the bytes.
  async function inflate(pieces) {
    const stream = new DecompressionStream('deflate-raw');
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    (async function () {
      for (const bytes of pieces) {
        for (let i = 0; i < bytes.length; i += INFLATE_PIECE) {
          await writer.ready;
          writer.write(bytes.subarray(i, i + INFLATE_PIECE)).catch(function () {});
        }
      }
      await writer.close();
    })().catch(function () { /* the reader says what went wrong */ });
    const parts = [];
    let total = 0;
    for (;;) {
      let next;
      try {
        next = await reader.read();
      } catch (error) {
        throw damaged('its data does not inflate');
      }
      if (next.done) break;
      total += next.value.length;
      if (total > MOST_LINK_TEXT) {
        reader.cancel().catch(function () {});
        throw new LinkError(LINK_WORDS.big);
      }
      parts.push(next.value);
    }
    const text = new Uint8Array(total);
    let at = 0;
    for (const part of parts) {
      text.set(part, at);
      at += part.length;
    }
    return text;
  }

  // The bytes of base64 (standard alphabet, unpadded), a piece at a time.
  function* base64Pieces(base64) {
    const PIECE = 4096;  // characters, a whole number of 4-character groups
    for (let i = 0; i < base64.length; i += PIECE) {
      const part = base64.slice(i, i + PIECE);
      const binary = atob(part + '='.repeat((4 - part.length % 4) % 4));
      const bytes = new Uint8Array(binary.length);
      for (let k = 0; k < binary.length; k++) bytes[k] = binary.charCodeAt(k);
      yield bytes;
    }
  }

  async function fromLink(fragment) {
    // Spaces in an address come as %20; a link of nothing else is empty.
    fragment = fragment.replace(/%20|\s/g, '');
    if (!fragment) throw new LinkError(LINK_WORDS.empty);
    if (fragment.length > MOST_LINK) throw new LinkError(LINK_WORDS.long);
    const [data, check, more] = fragment.split('.');
    // The check comes last: without the whole of it the link was cut.
    if (check === undefined || (/^[0-9a-f]{0,7}$/.test(check) && more === undefined)) throw new LinkError(LINK_WORDS.cut);
    if (!/^[0-9a-f]{8}$/.test(check) || more !== undefined) throw damaged('its check is not 8 hex digits');
    const base64 = data.replace(/-/g, '+').replace(/_/g, '/');
    if (!/^[A-Za-z0-9+/]*$/.test(base64) || base64.length % 4 === 1) throw damaged('it holds characters that are not base64url');
    const text = await inflate(base64Pieces(base64));
    if (crc32(text) !== check) throw damaged('its check does not match');
    let words;
    try {
      words = new TextDecoder('utf-8', { fatal: true }).decode(text);
    } catch (error) {
      throw damaged('its text is not UTF-8');
    }
    if (!words.trim()) throw new LinkError(LINK_WORDS.empty);
    return words;
  }

  function openLink() {
    if (!location.hash.startsWith(FRAGMENT)) return false;
    fromLink(location.hash.slice(FRAGMENT.length)).then(function (text) { watchRecording(text, 'this link'); },
      function (error) {
        if (!(error instanceof LinkError)) console.warn('a link not read: ' + error);
        refuse(error instanceof LinkError ? error.message : damaged(String(error)).message);
        playOn();
      });
    return true;
  }

  // ---- The offer ---------------------------------------------------------------------

  function stamp(date) {
    const two = function (n) { return String(n).padStart(2, '0'); };
    return date.getFullYear() + two(date.getMonth() + 1) + two(date.getDate()) + '-' +
      two(date.getHours()) + two(date.getMinutes()) + two(date.getSeconds());
  }

  function resultWords(r) { return 'score ' + r.score + ', lines ' + r.lines + ', level ' + r.level; }

  // The score, lines and level on the module's screen now, or null.
  function shownResult(module) {
    return module ? result(module.UTF8ToString(module._ochimono_screen_text())) : null;
  }

  // r: the game's score, lines and level, for the share's title and the
  // screen's text alternative.
  function offer(text, r) {
    withdraw();
    offered = text;
    const file = 'ochimono-' + stamp(new Date()) + '.txt';
    download.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    download.download = file;
    stats.offer = { file: file, download: download.href, share: null, tooLong: false, result: r,
                    title: 'ochimono: ' + (r ? resultWords(r) : 'a recorded game') };
    canvas.setAttribute('aria-label', SCREEN_WORDS + (r ? ': the game ended on ' + resultWords(r) : ''));
    download.hidden = watch.hidden = false;
    if (page.board) page.board.offered(text);
    const number = ++shareNumber;
    toLink(text).then(function (link) {
      if (number !== shareNumber) return;
      if (link.length > MOST_LINK) {
        stats.offer.tooLong = true;
        page.showWords();
        return;
      }
      stats.offer.share = link;
      // Without the system's share sheet, Share copies the link, and says so.
      share.textContent = navigator.share ? 'Share' : 'Copy link';
      share.hidden = false;
      copy.hidden = !(navigator.share && navigator.clipboard && navigator.clipboard.writeText);
    }, function (error) { console.warn('no link: ' + error); });
  }

  function withdraw() {
    if (download.href) URL.revokeObjectURL(download.href);
    download.removeAttribute('href');
    offered = null;
    shareNumber++;
    stats.offer = null;
    canvas.setAttribute('aria-label', SCREEN_WORDS);
    download.hidden = share.hidden = copy.hidden = watch.hidden = true;
    if (page.board) page.board.offered(null);
  }

  function copyLink(link) {
    const cannot = function () { refuse('The browser does not allow copying here: Download keeps the recording.'); };
    if (!(navigator.clipboard && navigator.clipboard.writeText)) return cannot();
    navigator.clipboard.writeText(link).then(function () { refuse('The link is copied.'); }, cannot);
  }

  // ---- Replays ------------------------------------------------------------------------

  function replaying() { return !!(replay && stats.replay && stats.replay.state === 'playing' && stats.state === 'running'); }

  // A replay's offers in place of Open…; the game's keys but Q do nothing in it.
  function showControls() {
    const on = replaying();
    for (const button of speedButtons) {
      button.hidden = !on;
      button.classList.toggle('held', on && SPEEDS[button.dataset.speed] === speed);
    }
    stop.hidden = !on;
    open.hidden = on;
    for (const key of idleKeys) {
      if (on) key.setAttribute('aria-disabled', 'true');
      else key.removeAttribute('aria-disabled');
    }
  }

  function refuse(words) {
    stats.notice = words;
    page.showWords();
  }

  // After a refusal the page plays: a run goes on, or one starts.
  function playOn() {
    if (stats.state !== 'running') page.program.run();
  }

  // Replays text in a run of its own, in place of the run going on.
  function watchRecording(text, what) {
    if (text.length > MOST_BYTES) {
      refuse('Cannot replay ' + what + ': it is larger than a recording may be.');
      return playOn();
    }
    replay = { text: text, what: what };
    stats.notice = null;
    withdraw();
    page.program.stop();
    page.program.run(text);
  }

  function openFile(file) {
    if (!file) return;
    const what = 'the file ' + file.name;
    if (file.size > MOST_BYTES) {
      refuse('Cannot replay ' + what + ': it is larger than a recording may be.');
      return playOn();
    }
    file.text().then(function (text) { watchRecording(text, what); },
      function (error) {
        refuse('Cannot read ' + what + ': ' + error.message);
        playOn();
      });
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
    offer(replay.text, stats.replay.result);
    showControls();
    page.showWords();
    page.offline.leftGame();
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
    if (!event.repeat && (Q_CODES.includes(event.code) || event.code === 'Escape')) stopReplay();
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

  return {
    // A replay takes the keys for itself: the page does not pause it.
    replaying: replaying,

    // A game is in play: the panel of a game on the screen, and no GAME OVER
    // offered (the title has no panel).
    inPlay() {
      return stats.state === 'running' && !replaying() && offered === null && shownResult(page.program.module()) !== null;
    },

    // The bar's buttons (offers.js calls them with the button).
    actions: {
      // The system's share sheet with the link and a line that says the
      // game; where there is none, or it fails, the link is copied.
      share() {
        const o = stats.offer;
        if (!o || !o.share) return;
        if (!navigator.share) return copyLink(o.share);
        navigator.share({ title: o.title, url: o.share }).then(function () {}, function (error) {
          if (!(error && error.name === 'AbortError')) copyLink(o.share);  // not closed by the player
        });
      },
      copy() { if (stats.offer && stats.offer.share) copyLink(stats.offer.share); },
      watch() { if (offered !== null) watchRecording(offered, 'this recording'); },
      open() { picker.click(); },
      speed(button) { setSpeed(SPEEDS[button.dataset.speed]); },
      stop() { if (replaying()) stopReplay(); },
    },

    // The page starts: with the replay of a link, or playing.
    begin() {
      if (!openLink()) page.program.run();
    },

    // A fresh module, before its run: the text to replay, or undefined to play.
    load(module, text) {
      if (text === undefined) {
        replay = null;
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
                         endedAt: null, droppedTicks: 0, result: null };
      }
      showControls();
    },

    // The GAME OVER prompt comes (shown) or goes: the recording as it stands.
    prompt(shown) {
      const module = page.program.module();
      if (shown && module && !replaying()) offer(module.UTF8ToString(module._ochimono_recording()), shownResult(module));
      else if (!shown) withdraw();
    },

    // The run has ended with status: a replay at its end, or a game recorded.
    ended(module, status) {
      const recorded = module.UTF8ToString(module._ochimono_ended(status));
      if (stats.replay && stats.replay.state === 'playing') {
        const refusal = module.UTF8ToString(module._ochimono_replay_refusal());
        stats.replay.state = refusal ? 'refused' : 'ended';
        stats.replay.endedAt = { wallMs: performance.now(), virtualMs: module._ochimono_replay_time() };
        stats.replay.droppedTicks = module._ochimono_replay_dropped();  // the game time it skipped after stalls
        stats.replay.result = result(module.UTF8ToString(module._ochimono_screen_text()));
        if (refusal) {
          // As the scenario runner refuses it; then the page plays.
          refuse('Cannot replay ' + replay.what + ': ' + refusal + '.');
          replay = null;
          stats.replay = null;
          showControls();
          return playOn();
        }
        offer(replay.text, stats.replay.result);
      } else {
        offer(recorded, shownResult(module));
      }
      showControls();
    },

    // A game's end at its GAME OVER prompt, or null.
    endWords() {
      const r = stats.state === 'running' && !stats.replay && stats.offer && stats.offer.result;
      return r ? 'GAME OVER: ' + resultWords(r) + '.' : null;
    },

    // The line under the screen, while there is something to say of recordings.
    words() {
      if (stats.notice) return stats.notice;
      if (stats.offer && stats.offer.tooLong) return 'This game is too long for a link: Download keeps it.';
      if (!stats.replay) return this.endWords();
      const speedWords = speed ? speed + '×' : 'to the end';
      if (stats.replay.state === 'playing') {
        return 'Replay, ' + speedWords + (document.body.classList.contains('touch') ? ' · Stop or Q ends it' : ' · Q or Esc stops it');
      }
      if (stats.replay.state === 'stopped') return 'Replay stopped · Space plays';
      const r = stats.replay.result;
      return (r ? 'The replay ended on score ' + r.score + ', lines ' + r.lines + ', level ' + r.level
                : 'The replay ended') + ' · Space plays';
    },
  };
};
