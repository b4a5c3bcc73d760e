// The page around the program: the six keys' true held state from every
// device (keyboard, touch controls, gamepads), the sleep between the
// program's steps, the program's runs, each in a fresh instance of the module
// so that Space after the end starts the whole program again from its title,
// the pause, the screen's size, the page's buttons, and the offline copy.
// What the page does with recordings is in recording.js.
'use strict';
(function () {
  // Bit i of the held keys is KEYS[i]; services.cpp reads them in this order (the script order of key_codec.h).
  // A key's name is the one scripts and the touch controls' data-key use.
  const KEYS = [
    { name: 'left', codes: ['ArrowLeft', 'Numpad4'] },
    { name: 'right', codes: ['ArrowRight', 'Numpad6'] },
    { name: 'up', codes: ['ArrowUp', 'Numpad8'] },
    { name: 'down', codes: ['ArrowDown', 'Numpad2'] },
    { name: 'space', codes: ['Space'] },
    { name: 'q', codes: ['KeyQ'] },
  ];
  const BIT = {};
  KEYS.forEach(function (key, i) { BIT[key.name] = 1 << i; });
  const WIDTH = 640;
  const HEIGHT = 400;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const line = document.getElementById('line');
  const room = document.getElementById('room');

  // Read by the tests and the benchmarks. wakeups counts the times the page
  // ran for the program: timer callbacks and key changes that end a sleep.
  const stats = { state: 'loading', runs: 0, exitStatus: null, wakeups: 0, frames: 0, firstFrameMs: null,
                  padPolls: 0, offline: 'none', paused: false };
  window.ochimono = stats;
  const recordings = window.ochimonoRecordings({
    stats: stats, run: run, stop: stop, showWords: showWords,
    module: function () { return module; },
    wake: function () { if (sleeper) resume(); },
  });

  // ---- The program ----------------------------------------------------------------

  let held = 0;          // bit i while KEYS[i] is down on any device
  let unseen = 0;        // pressed since the program took the keys: a tap over before it looks counts once
  let changed = false;   // held has changed since the program last read it
  let sleeper = null;    // resumes the sleeping program
  let timer = 0;
  let paused = false;    // the program's time stands still (the pause, below)
  let pausedAt = -1;     // when the sleep now waiting was paused, on performance.now()

  // The sleep ends with the moment a pause stopped it, or -1: the program
  // moves its tick schedule on by the pause.
  function resume() {
    clearTimeout(timer);
    timer = 0;
    const wakeUp = sleeper;
    const since = pausedAt;
    sleeper = null;
    pausedAt = -1;
    stats.wakeups++;
    wakeUp(since);
  }

  function setHeld(next) {
    if (next === held) return;
    if (!paused) unseen |= next & ~held;
    held = next;
    changed = true;
    if (sleeper && !paused) resume();
  }

  // A timer may fire a little before the deadline by performance.now();
  // then it waits for the rest instead of waking the program for nothing.
  function wakeAt(deadline) {
    timer = setTimeout(function () {
      timer = 0;
      if (performance.now() < deadline) {
        stats.wakeups++;
        wakeAt(deadline);
      } else {
        resume();
      }
    }, Math.max(0, Math.ceil(deadline - performance.now())));
  }

  // What page_library.js hands over to.
  const page = {
    sleepUntil(deadline, wakeUp) {
      if (paused) {
        sleeper = wakeUp;
        pausedAt = performance.now();
        return;
      }
      if (changed) {
        wakeUp(-1);
        return;
      }
      sleeper = wakeUp;
      wakeAt(deadline);
    },
    takeKeys() {
      changed = false;
      return held | unseen;
    },
    // The program has taken the keys it read: a tap that is over is spent,
    // and its release is a change of its own for the next read.
    spendKeys() {
      if (unseen & ~held) changed = true;
      unseen = 0;
    },
    prompt(shown) { recordings.prompt(shown); },
    showRows(bytes, firstRow, rowCount) {
      context.putImageData(new ImageData(bytes, WIDTH, rowCount), 0, firstRow);
      stats.frames++;
      if (stats.firstFrameMs === null) stats.firstFrameMs = performance.now();
    },
  };

  // The module's code is fetched and compiled once for every run.
  let compiled = null;
  function instantiateWasm(imports, receive) {
    if (!compiled) {
      compiled = fetch('ochimono.wasm')
        .then(function (response) {
          if (!response.ok) throw new Error('ochimono.wasm: ' + response.status + ' ' + response.statusText);
          return response.arrayBuffer();
        })
        .then(function (bytes) { return WebAssembly.compile(bytes); });
    }
    compiled
      .then(function (module) { return WebAssembly.instantiate(module, imports); })
      .then(function (instance) { receive(instance); }, fail);
    return {};
  }

  // Each run has its number: a run that was stopped never comes back.
  let runNumber = 0;
  let module = null;  // of the run going on

  function end(number, status) {
    if (number !== runNumber) return;
    stats.state = 'ended';
    stats.exitStatus = status;
    sleeper = null;
    recordings.ended(module, status);
    showWords();
  }

  // Stops the run going on where it is: its last screen stays.
  function stop() {
    runNumber++;
    clearTimeout(timer);
    timer = 0;
    sleeper = null;
    module = null;
    stats.state = 'ended';
    stats.exitStatus = null;
    showWords();
  }

  function fail(error) {
    stats.state = 'failed';
    sleeper = null;
    line.textContent = 'The program has stopped on an error: ' + error;
    console.error(error);
  }

  // A run plays, or with a recording's text replays it (recording.js).
  function run(recording) {
    const number = ++runNumber;
    stats.state = 'running';
    stats.runs++;
    stats.exitStatus = null;
    showWords();
    createOchimono({ page: page, instantiateWasm: instantiateWasm })
      .then(function (created) {
        if (number !== runNumber) return new Promise(function () {});
        module = created;
        recordings.load(module, recording);
        showWords();
        return module.ccall('ochimono_run', 'number', [], [], { async: true });
      })
      .then(function (status) { end(number, status); }, function (error) {
        // exit() inside the game ends the run with emscripten's ExitStatus.
        if (error && error.name === 'ExitStatus') end(number, error.status);
        else fail(error);
      });
  }

  // ---- Devices ---------------------------------------------------------------------
  // Each device sets and clears only its own bits; the program sees the union.
  // words: how to start and play with it, short enough for a phone's width.

  const devices = [];
  let lastDevice = null;
  stats.pressed = false;  // any key pressed on this page yet

  function device(words) {
    const d = { bits: 0, ignored: 0, words: words };
    devices.push(d);
    return d;
  }

  function setBits(d, bits) {
    const pressed = bits & ~d.bits;
    d.bits = bits;
    d.ignored &= bits;
    if (pressed) {
      stats.pressed = true;
      if (lastDevice !== d) {
        lastDevice = d;
        showWords();
      }
      // The Space that starts a new run is not held for it: the title waits
      // for a press of its own.
      if ((pressed & BIT.space) && stats.state === 'ended') {
        d.ignored |= BIT.space;
        run();
      }
    }
    let union = 0;
    for (const each of devices) union |= each.bits & ~each.ignored;
    setHeld(union);
  }

  function releaseAll() {
    for (const d of devices) {
      if (d.release) d.release();
      setBits(d, 0);
    }
  }
  addEventListener('blur', away);
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) away();
  });

  // The keyboard: the codes held, so that an arrow and its keypad twin
  // release the key only when both are up.
  const keyboard = device('Space: start · ← → ↓ move · ↑ turn · Q: end');
  const keyOfCode = {};
  KEYS.forEach(function (key) { key.codes.forEach(function (code) { keyOfCode[code] = key.name; }); });
  let codesDown = new Set();
  keyboard.release = function () { codesDown = new Set(); };
  function keyboardBits() {
    let bits = 0;
    codesDown.forEach(function (code) { bits |= BIT[keyOfCode[code]]; });
    return bits;
  }
  addEventListener('keydown', function (event) {
    if (!(event.code in keyOfCode)) return;
    // With a modifier the key is the browser's (Alt+Left goes back).
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    if (event.repeat) return;
    codesDown.add(event.code);
    setBits(keyboard, keyboardBits());
  });
  addEventListener('keyup', function (event) {
    if (!(event.code in keyOfCode)) return;
    event.preventDefault();
    codesDown.delete(event.code);
    setBits(keyboard, keyboardBits());
  });

  // The touch controls: a button for each key, held while a finger (or the
  // mouse, or a pen) is down on it. A pointer that slides onto another
  // control moves the hold; one that leaves every control releases it.
  const touch = device('Space: start, turn · ◀ ▶ ▼ move · Q: end');
  const keyButtons = Array.from(document.querySelectorAll('button[data-key]'));
  const pointers = new Map();  // pointerId -> the control under it, or null
  touch.release = function () { pointers.clear(); showTouch(); };
  function controlAt(x, y) {
    const element = document.elementFromPoint(x, y);
    const control = element && element.closest('button[data-key]');
    return control && BIT[control.dataset.key] ? control : null;
  }
  function showTouch() {
    let bits = 0;
    pointers.forEach(function (control) { if (control) bits |= BIT[control.dataset.key]; });
    for (const button of keyButtons) button.classList.toggle('held', !!(bits & BIT[button.dataset.key]));
    setBits(touch, bits);
  }
  function showControls() {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
    if (!lastDevice) lastDevice = touch;
    showWords();
  }
  if (matchMedia('(pointer: coarse)').matches) showControls();
  addEventListener('pointerdown', function (event) {
    if (event.pointerType === 'touch') showControls();
  }, true);
  for (const button of keyButtons) {
    button.addEventListener('pointerdown', function (event) {
      event.preventDefault();
      // Let the pointer's moves reach whatever control is under it.
      if (button.hasPointerCapture(event.pointerId)) button.releasePointerCapture(event.pointerId);
      pointers.set(event.pointerId, button);
      showTouch();
    });
  }
  addEventListener('pointermove', function (event) {
    if (!pointers.has(event.pointerId)) return;
    const control = controlAt(event.clientX, event.clientY);
    if (control === pointers.get(event.pointerId)) return;
    pointers.set(event.pointerId, control);
    showTouch();
  });
  function pointerGone(event) {
    if (!pointers.delete(event.pointerId)) return;
    showTouch();
  }
  addEventListener('pointerup', pointerGone);
  addEventListener('pointercancel', pointerGone);
  // Touches on the page do nothing of the browser's: no scroll, no zoom, no
  // selection, no menu. The page's own buttons still get their clicks.
  document.addEventListener('touchstart', function (event) {
    if (!event.target.closest('[data-action]')) event.preventDefault();
  }, { passive: false });
  document.addEventListener('touchmove', function (event) { event.preventDefault(); }, { passive: false });
  document.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  document.addEventListener('selectstart', function (event) { event.preventDefault(); });

  // Gamepads of the standard layout. They are read once a frame only while
  // one is connected and the page is shown; with none the page does not
  // wake for them at all.
  const pad = device('Start: start · stick move · A B turn · Back: end');
  const PAD_BUTTONS = [[14, BIT.left], [15, BIT.right], [13, BIT.down], [0, BIT.up], [1, BIT.up],
                       [9, BIT.space], [8, BIT.q]];
  const STICK = 0.5;
  let padFrame = 0;
  function padsNow() {
    const found = [];
    for (const p of navigator.getGamepads ? navigator.getGamepads() : []) {
      if (p && p.connected && p.mapping === 'standard') found.push(p);
    }
    return found;
  }
  function pollPads() {
    padFrame = 0;
    stats.padPolls++;
    const pads = padsNow();
    let bits = 0;
    for (const p of pads) {
      for (const [index, bit] of PAD_BUTTONS) {
        if (p.buttons[index] && p.buttons[index].pressed) bits |= bit;
      }
      if (p.axes[0] < -STICK) bits |= BIT.left;
      if (p.axes[0] > STICK) bits |= BIT.right;
      if (p.axes[1] > STICK) bits |= BIT.down;
    }
    setBits(pad, bits);
    if (pads.length && !document.hidden) padFrame = requestAnimationFrame(pollPads);
  }
  function watchPads() {
    if (padFrame || document.hidden || !padsNow().length) return;
    padFrame = requestAnimationFrame(pollPads);
  }
  pad.release = function () {
    cancelAnimationFrame(padFrame);
    padFrame = 0;
  };
  addEventListener('gamepadconnected', function () {
    lastDevice = pad;
    showWords();
    watchPads();
  });
  addEventListener('gamepaddisconnected', function () {
    if (!padsNow().length) setBits(pad, 0);
  });
  document.addEventListener('visibilitychange', function () {
    if (!document.hidden) watchPads();
  });
  addEventListener('focus', watchPads);

  // The line under the screen, in the words of the device last used.
  function showWords() {
    if (stats.state === 'failed') return;
    const words = recordings.words();
    if (words) {
      line.textContent = words;
      return;
    }
    const d = lastDevice || keyboard;
    if (stats.state === 'ended') line.textContent = 'The program has ended. Space plays again.';
    else line.textContent = d.words;
  }

  // ---- The pause ---------------------------------------------------------------------
  // P, Esc, the Pause key and the ‖ control toggle it; the six keys never end
  // it. Paused, the program's sleep does not end, so no tick and no key
  // change reaches it, and the page sets no timer for it. Being away (a
  // hidden page, a lost focus) pauses a running program; only the player
  // resumes it. The words go over the screen, never into it.

  const PAUSE_CODES = ['KeyP', 'Escape', 'Pause'];
  const pauseBox = document.getElementById('paused');

  function setPaused(on) {
    if (on === paused || (on && (stats.state !== 'running' || recordings.replaying()))) return;
    paused = on;
    stats.paused = on;
    if (on) {
      clearTimeout(timer);
      timer = 0;
      if (sleeper) pausedAt = performance.now();
      // As a lost focus does; a pad is still read while the page is shown.
      releaseAll();
      unseen = 0;
      watchPads();
    } else if (sleeper) {
      resume();
    }
    pauseBox.lastElementChild.textContent =
      document.body.classList.contains('touch') ? 'P, Esc or ‖ resumes' : 'P or Esc resumes';
    pauseBox.hidden = !on;
  }

  // Away, every key is let go even when no program runs to pause.
  function away() {
    setPaused(true);
    releaseAll();
  }

  addEventListener('keydown', function (event) {
    if (!PAUSE_CODES.includes(event.code) || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    if (!event.repeat) setPaused(!paused);
  });

  // ---- The screen's size -----------------------------------------------------------
  // The largest whole multiple of 640x400 device pixels that fits the room,
  // unless none fits or it would leave more than half the room's fill size
  // empty; otherwise, or in "fill", the largest size that fits. The room
  // comes from the layout alone, so a viewport gives the same size on every
  // load, and the canvas sits on whole device pixels.

  const FIT_KEY = 'ochimono.fit';
  let fitMode = 'whole';
  try { if (localStorage.getItem(FIT_KEY) === 'fill') fitMode = 'fill'; } catch (e) { /* no storage */ }
  const fitButton = document.querySelector('[data-action=fit]');

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const r = room.getBoundingClientRect();
    const left = Math.ceil(r.left * ratio);
    const top = Math.ceil(r.top * ratio);
    const w = Math.max(0, Math.floor(r.right * ratio) - left);
    const h = Math.max(0, Math.floor(r.bottom * ratio) - top);
    const whole = Math.floor(Math.min(w / WIDTH, h / HEIGHT));
    const fillWidth = Math.min(w, Math.floor(h * WIDTH / HEIGHT));
    let width, height;
    if (fitMode === 'whole' && whole >= 1 && 2 * (whole * WIDTH) ** 2 >= fillWidth ** 2) {
      width = whole * WIDTH;
      height = whole * HEIGHT;
    } else {
      width = fillWidth;
      height = Math.floor(fillWidth * HEIGHT / WIDTH);
    }
    canvas.style.left = (left + Math.floor((w - width) / 2)) / ratio + 'px';
    canvas.style.top = (top + Math.floor((h - height) / 2)) / ratio + 'px';
    canvas.style.width = width / ratio + 'px';
    canvas.style.height = height / ratio + 'px';
    fitButton.textContent = fitMode === 'whole' ? 'Fill' : 'Whole pixels';
  }
  new ResizeObserver(fit).observe(room);
  addEventListener('resize', fit);
  matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)').addEventListener('change', fit);

  // ---- The page's buttons ----------------------------------------------------------
  // One action for each button of the bar, by its data-action.

  const actions = {
    pause() { setPaused(!paused); },
    fit() {
      fitMode = fitMode === 'whole' ? 'fill' : 'whole';
      try { localStorage.setItem(FIT_KEY, fitMode); } catch (e) { /* no storage */ }
      fit();
    },
    fullscreen() {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(function () {});
    },
  };
  Object.assign(actions, recordings.actions);
  document.querySelector('[data-action=fullscreen]').hidden = !document.fullscreenEnabled;
  for (const button of document.querySelectorAll('button[data-action]')) {
    button.addEventListener('click', function () {
      actions[button.dataset.action](button);
      // Space must stay the game's, never press the button again.
      button.blur();
    });
  }

  // ---- Offline ---------------------------------------------------------------------
  // sw.js keeps every file of one build. A newer build found while nothing
  // has been pressed here takes over at once with a reload; otherwise it
  // waits for the page to be closed.

  function offline() {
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

  fit();
  showWords();
  watchPads();
  recordings.begin();
  if (document.hidden) away();
  addEventListener('load', offline);
})();
