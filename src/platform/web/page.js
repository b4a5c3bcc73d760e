// The page around the program: the canvas at the largest integer scale that
// fits, the six keys' true held state, the sleep between the program's
// steps, and the program's runs, each in a fresh instance of the module so
// that Space after the end starts the whole program again from its title.
'use strict';
(function () {
  // Bit i of the held keys is PAGE_KEYS[i]; keys.cpp reads them in this order.
  const PAGE_KEYS = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Space', 'KeyQ'];
  const WIDTH = 640;
  const HEIGHT = 400;
  const KEYS_LINE = '← → move  ·  ↓ push down  ·  ↑ or Space turn  ·  Q end';
  const AGAIN_LINE = 'The program has ended. Space plays again.';

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const line = document.getElementById('line');

  // Read by the tests and the benchmarks. wakeups counts the times the page
  // ran for the program: timer callbacks and key changes that end a sleep.
  const stats = { state: 'loading', runs: 0, exitStatus: null, wakeups: 0, frames: 0, firstFrameMs: null };
  window.ochimono = stats;

  let held = 0;          // bit i while PAGE_KEYS[i] is down
  let changed = false;   // held has changed since the program last read it
  let sleeper = null;    // resumes the sleeping program
  let timer = 0;

  function resume() {
    clearTimeout(timer);
    timer = 0;
    const wakeUp = sleeper;
    sleeper = null;
    stats.wakeups++;
    wakeUp();
  }

  function setHeld(next) {
    if (next === held) return;
    held = next;
    changed = true;
    if (sleeper) resume();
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
      if (changed) {
        wakeUp();
        return;
      }
      sleeper = wakeUp;
      wakeAt(deadline);
    },
    takeKeys() {
      changed = false;
      return held;
    },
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

  function end(status) {
    stats.state = 'ended';
    stats.exitStatus = status;
    sleeper = null;
    line.textContent = AGAIN_LINE;
  }

  function fail(error) {
    stats.state = 'failed';
    sleeper = null;
    line.textContent = 'The program has stopped on an error: ' + error;
    console.error(error);
  }

  function run() {
    stats.state = 'running';
    stats.runs++;
    stats.exitStatus = null;
    line.textContent = KEYS_LINE;
    createOchimono({ page: page, instantiateWasm: instantiateWasm })
      .then(function (module) { return module.ccall('ochimono_run', 'number', [], [], { async: true }); })
      .then(end, function (error) {
        // exit() inside the game ends the run with emscripten's ExitStatus.
        if (error && error.name === 'ExitStatus') end(error.status);
        else fail(error);
      });
  }

  function keyBit(event) {
    const i = PAGE_KEYS.indexOf(event.code);
    return i < 0 ? 0 : 1 << i;
  }

  addEventListener('keydown', function (event) {
    const bit = keyBit(event);
    // With a modifier the key is the browser's (Alt+Left goes back).
    if (!bit || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    if (event.repeat) return;
    // The Space that starts a new run is not held for it: the title waits
    // for a press of its own.
    if (stats.state === 'ended' && event.code === 'Space') {
      run();
      return;
    }
    setHeld(held | bit);
  });
  addEventListener('keyup', function (event) {
    const bit = keyBit(event);
    if (!bit) return;
    event.preventDefault();
    setHeld(held & ~bit);
  });
  addEventListener('blur', function () { setHeld(0); });
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) setHeld(0);
  });

  // Scaled in device pixels, so that every pixel of the screen is a whole
  // square of the display's.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = line.getBoundingClientRect().height + 24;
    const scale = Math.max(1, Math.floor(Math.min(innerWidth * ratio / WIDTH, (innerHeight - room) * ratio / HEIGHT)));
    canvas.style.width = WIDTH * scale / ratio + 'px';
    canvas.style.height = HEIGHT * scale / ratio + 'px';
  }
  addEventListener('resize', fit);
  fit();
  run();
})();
