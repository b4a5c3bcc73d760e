// The screen's size. The largest whole multiple of the screen in device
// pixels that fits the room, unless none fits or it would leave more than
// half the room's fill size empty; otherwise, or in "fill", the largest size
// that fits. The room comes from the layout alone, so a viewport gives the
// same size on every load, and the screen sits on whole device pixels.
// Where the room is smaller than the old machine's 640x400 and the screen's
// border (two rows on top, one below, eight columns each side) is blank, as
// it is in a game, only the rest is shown, larger. Where whole pixels and
// fill would give the same picture, the choice is not offered.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).fit = function (page) {
  const WIDTH = 640;
  const HEIGHT = 400;
  const WHOLE = { x: 0, y: 0, w: WIDTH, h: HEIGHT };
  const INNER = { x: 64, y: 32, w: 512, h: 352 };  // the screen without its border
  const FIT_KEY = 'ochimono.fit';
  const frame = document.getElementById('frame');
  const canvas = document.getElementById('screen');
  const room = document.getElementById('room');
  const button = document.querySelector('[data-action=fit]');
  let mode = 'whole';
  try { if (localStorage.getItem(FIT_KEY) === 'fill') mode = 'fill'; } catch (e) { /* no storage */ }

  // Each pixel row of the screen: whether its part in the border is lit.
  const borderLit = new Uint8Array(HEIGHT);
  let litRows = 0;

  function px(n, ratio) { return n / ratio + 'px'; }

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const r = room.getBoundingClientRect();
    const left = Math.ceil(r.left * ratio);
    const top = Math.ceil(r.top * ratio);
    const w = Math.max(0, Math.floor(r.right * ratio) - left);
    const h = Math.max(0, Math.floor(r.bottom * ratio) - top);
    const part = litRows === 0 && (r.width < WIDTH || r.height < HEIGHT) ? INNER : WHOLE;
    const fill = Math.min(w / part.w, h / part.h);
    const whole = Math.floor(fill);
    const wholeFits = whole >= 1 && 2 * whole * whole >= fill * fill;
    const scale = mode === 'whole' && wholeFits ? whole : fill;
    const width = Math.floor(part.w * scale);
    const height = Math.floor(part.h * scale);
    frame.style.left = px(left + Math.floor((w - width) / 2), ratio);
    frame.style.top = px(top + Math.floor((h - height) / 2), ratio);
    frame.style.width = px(width, ratio);
    frame.style.height = px(height, ratio);
    canvas.style.left = px(-Math.round(part.x * scale), ratio);
    canvas.style.top = px(-Math.round(part.y * scale), ratio);
    canvas.style.width = px(part === WHOLE ? width : WIDTH * scale, ratio);
    canvas.style.height = px(part === WHOLE ? height : HEIGHT * scale, ratio);
    button.textContent = mode === 'whole' ? 'Fill' : 'Whole pixels';
    const same = !wholeFits || whole === fill;
    if (button.hidden !== same) button.hidden = same;
  }

  new ResizeObserver(fit).observe(room);
  addEventListener('resize', fit);
  matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)').addEventListener('change', fit);
  fit();

  return {
    actions: {
      fit() {
        mode = mode === 'whole' ? 'fill' : 'whole';
        try { localStorage.setItem(FIT_KEY, mode); } catch (e) { /* no storage */ }
        fit();
      },
    },

    // Rows of the screen drawn (program.js): the border's part of each is
    // read, and the size changes when the border comes or goes.
    rowsShown(bytes, firstRow, rowCount) {
      const before = litRows;
      for (let y = 0; y < rowCount; y++) {
        const row = firstRow + y;
        const all = row < INNER.y || row >= INNER.y + INNER.h;
        let lit = 0;
        for (let x = 0; x < WIDTH && !lit; x++) {
          if (!all && x === INNER.x) x = INNER.x + INNER.w;
          const i = (y * WIDTH + x) * 4;
          if (bytes[i] | bytes[i + 1] | bytes[i + 2]) lit = 1;
        }
        litRows += lit - borderLit[row];
        borderLit[row] = lit;
      }
      if ((before === 0) !== (litRows === 0)) fit();
    },
  };
};
