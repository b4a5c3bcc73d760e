// The devices that hold the six keys: the keyboard, the touch controls and
// gamepads. Each device sets and clears only its own bits; the program sees
// the union, as true held state (program.js). A device's words say how to
// start and play with it, short enough for a phone's width.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).devices = function (page) {
  // Bit i of the held keys is KEYS[i], in the script order of key_codec.h that
  // the program reads them in (port.cpp); keys.js is written from the key
  // table (src/shared/key_bindings.h). A key's name is the one scripts and the
  // touch controls' data-key use.
  const KEYS = window.ochimonoPage.KEYS;
  const BIT = {};
  KEYS.forEach(function (key, i) { BIT[key.name] = 1 << i; });
  const stats = page.stats;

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
        page.showWords();
      }
      // The Space that starts a new run is not held for it: the title waits
      // for a press of its own.
      if ((pressed & BIT.space) && stats.state === 'ended') {
        d.ignored |= BIT.space;
        page.program.run();
      } else if (stats.state === 'running') {
        stats.pressedInRun = true;
      }
    }
    let union = 0;
    for (const each of devices) union |= each.bits & ~each.ignored;
    page.program.setHeld(union);
  }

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
    page.showWords();
    if (page.offers) page.offers.layOut();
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
  // One rule for touches: the game's keys keep theirs (no click, scroll,
  // zoom, selection or menu comes of them, wherever the finger slides);
  // every other touch is the browser's, so that each offer works by touch
  // as by mouse, keyboard or pen, and a pinch zooms the page.
  function onKeys(event) { return !!(event.target.closest && event.target.closest('.keys')); }
  for (const type of ['touchstart', 'touchmove']) {
    document.addEventListener(type, function (event) { if (onKeys(event)) event.preventDefault(); }, { passive: false });
  }
  document.addEventListener('contextmenu', function (event) {
    if (onKeys(event) || event.target.id === 'screen') event.preventDefault();
  });
  document.addEventListener('selectstart', function (event) {
    if (!event.target.closest || !event.target.closest('#bar input')) event.preventDefault();
  });

  // Gamepads of the standard layout. They are read once a frame only while
  // one is connected and the page is shown; with none the page does not
  // wake for them at all. Listening for one costs too: while the page
  // listens (or has asked for the pads), the browser polls the system's pads
  // some 250 times a second. So a page that has seen no pad listens only
  // where a pad's Start has something to start, not in a game in play; once
  // it has seen one, it always listens.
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
  let padSeen = false;
  let listening = false;
  function watchPads() {
    if (padFrame || document.hidden || !listening || !padsNow().length) return;
    padFrame = requestAnimationFrame(pollPads);
  }
  pad.release = function () {
    cancelAnimationFrame(padFrame);
    padFrame = 0;
  };
  function padConnected() {
    padSeen = true;
    lastDevice = pad;
    page.showWords();
    watchPads();
  }
  function padGone() {
    if (!padsNow().length) setBits(pad, 0);
  }
  function listenForPads() {
    const on = padSeen || !page.recordings.inPlay();
    if (on === listening) return;
    listening = on;
    const change = on ? addEventListener : removeEventListener;
    change('gamepadconnected', padConnected);
    change('gamepaddisconnected', padGone);
    watchPads();
  }
  document.addEventListener('visibilitychange', function () {
    if (!document.hidden) watchPads();
  });
  addEventListener('focus', watchPads);
  listenForPads();

  return {
    // Every key let go, on every device.
    releaseAll() {
      for (const d of devices) {
        if (d.release) d.release();
        setBits(d, 0);
      }
    },
    watchPads: watchPads,
    // The screen, the prompt or the run has changed (program.js): a game
    // may have begun or ended.
    listenForPads: listenForPads,
    // How to play with the device last used.
    words() { return (lastDevice || keyboard).words; },
  };
};
