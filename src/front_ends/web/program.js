// The program's side of the page: the bridge that page_library.js hands
// over to (the sleep between the program's steps, the held keys, the rows
// of the screen, the GAME OVER prompt), and the program's runs, each in a
// fresh instance of the module so that Space after the end starts the whole
// program again from its title. While the program's time stands still (the
// pause, pause.js), its sleep does not end and no key change reaches it.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).program = function (page) {
  const WIDTH = 640;
  const stats = page.stats;
  const canvas = document.getElementById('screen');
  // Desynchronized: a drawing goes out on its own, without a frame of the
  // whole page, which costs the browser a third less in a fall.
  const context = canvas.getContext('2d', { desynchronized: true });
  const line = document.getElementById('line');

  let held = 0;          // the keys' bits down on any device (devices.js)
  let unseen = 0;        // pressed since the program took the keys: a tap over before it looks counts once
  let changed = false;   // held has changed since the program last read it
  let sleeper = null;    // resumes the sleeping program
  let timer = 0;
  let standing = false;  // the program's time stands still
  let stoodAt = -1;      // when the sleep now waiting was stopped, on performance.now()

  // The sleep ends with the moment a pause stopped it, or -1: the program
  // moves its tick schedule on by the pause.
  function resume() {
    clearTimeout(timer);
    timer = 0;
    const wakeUp = sleeper;
    const since = stoodAt;
    sleeper = null;
    stoodAt = -1;
    stats.wakeups++;
    wakeUp(since);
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
  const bridge = {
    sleepUntil(deadline, wakeUp) {
      if (standing) {
        sleeper = wakeUp;
        stoodAt = performance.now();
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
    prompt(shown) {
      page.recordings.prompt(shown);
      page.daily.prompt();
      page.devices.listenForPads();
    },
    pauseAfterStop() { page.pause.afterStop(); },
    showRows(bytes, firstRow, rowCount) {
      context.putImageData(new ImageData(bytes, WIDTH, rowCount), 0, firstRow);
      page.fit.rowsShown(bytes, firstRow, rowCount);
      page.devices.listenForPads();
      stats.frames++;
      if (stats.firstFrameMs === null) stats.firstFrameMs = performance.now();
    },
  };

  // The module's code as it comes, read a piece at a time so that a slow
  // link shows a bar and the bytes come so far (of how many, where the
  // server says it without compressing them).
  const loading = document.getElementById('loading');
  const meter = loading.querySelector('progress');
  const KB = 1024;
  async function download(response) {
    if (!response.ok) throw new Error('ochimono.wasm: ' + response.status + ' ' + response.statusText);
    const total = response.headers.get('Content-Encoding') ? 0 : Number(response.headers.get('Content-Length')) || 0;
    if (!response.body) return response.arrayBuffer();
    const reader = response.body.getReader();
    const pieces = [];
    let got = 0;
    for (;;) {
      const next = await reader.read();
      if (next.done) break;
      pieces.push(next.value);
      got += next.value.length;
      if (total) meter.value = got / total;
      loading.lastElementChild.textContent = 'Loading the game: ' + Math.round(got / KB) + ' kB' +
        (total ? ' of ' + Math.round(total / KB) + ' kB' : '');
    }
    const bytes = new Uint8Array(got);
    let at = 0;
    for (const piece of pieces) {
      bytes.set(piece, at);
      at += piece.length;
    }
    return bytes;
  }

  // The module's code is fetched and compiled once for every run.
  let compiled = null;
  function instantiateWasm(imports, receive) {
    if (!compiled) {
      compiled = fetch('ochimono.wasm')
        .then(download)
        .then(function (bytes) { return WebAssembly.compile(bytes); });
      compiled.then(function () { loading.hidden = true; }, function () { loading.hidden = true; });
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
    page.recordings.ended(module, status);
    page.daily.ended();
    page.showWords();
    page.offline.leftGame();
    page.devices.listenForPads();
  }

  function fail(error) {
    stats.state = 'failed';
    sleeper = null;
    line.textContent = 'The program has stopped on an error: ' + error;
    console.error(error);
  }

  return {
    // The held keys changed (devices.js).
    setHeld(next) {
      if (next === held) return;
      if (!standing) unseen |= next & ~held;
      held = next;
      changed = true;
      if (sleeper && !standing) resume();
    },

    // The program's time stops (true) or goes on; a sleep stopped ends now.
    standStill(on) {
      if (on === standing) return;
      standing = on;
      if (on) {
        clearTimeout(timer);
        timer = 0;
        if (sleeper) stoodAt = performance.now();
        unseen = 0;
      } else if (sleeper) {
        resume();
      }
    },

    // A sleep ends now (a replay's speed has changed).
    wake() { if (sleeper) resume(); },

    module() { return module; },

    // Settles once the module's code is here (or could not be had).
    loaded() { return compiled ? compiled.then(function () {}, function () {}) : Promise.resolve(); },

    // A run plays, or with a recording's text replays it (recording.js).
    run(recording) {
      const number = ++runNumber;
      stats.state = 'running';
      stats.pressedInRun = false;
      stats.runs++;
      stats.exitStatus = null;
      page.showWords();
      createOchimono({ page: bridge, instantiateWasm: instantiateWasm })
        .then(function (created) {
          if (number !== runNumber) return new Promise(function () {});
          module = created;
          page.recordings.load(module, recording);
          page.daily.load(module, recording !== undefined);
          page.showWords();
          return module.ccall('ochimono_run', 'number', [], [], { async: true });
        })
        // Every end of a run returns its status (the program never exits).
        .then(function (status) { end(number, status); }, fail);
    },

    // Stops the run going on where it is: its last screen stays.
    stop() {
      runNumber++;
      clearTimeout(timer);
      timer = 0;
      sleeper = null;
      module = null;
      stats.state = 'ended';
      stats.exitStatus = null;
      page.showWords();
      page.devices.listenForPads();
    },
  };
};
