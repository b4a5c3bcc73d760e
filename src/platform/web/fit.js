// The screen's size. The largest whole multiple of 640x400 device pixels
// that fits the room, unless none fits or it would leave more than half the
// room's fill size empty; otherwise, or in "fill", the largest size that
// fits. The room comes from the layout alone, so a viewport gives the same
// size on every load, and the canvas sits on whole device pixels.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).fit = function () {
  const WIDTH = 640;
  const HEIGHT = 400;
  const FIT_KEY = 'ochimono.fit';
  const canvas = document.getElementById('screen');
  const room = document.getElementById('room');
  const button = document.querySelector('[data-action=fit]');
  let mode = 'whole';
  try { if (localStorage.getItem(FIT_KEY) === 'fill') mode = 'fill'; } catch (e) { /* no storage */ }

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
    if (mode === 'whole' && whole >= 1 && 2 * (whole * WIDTH) ** 2 >= fillWidth ** 2) {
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
    button.textContent = mode === 'whole' ? 'Fill' : 'Whole pixels';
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
  };
};
