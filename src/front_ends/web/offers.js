// The bar of offers under the screen: those of recording.js (share,
// download, watch again, copy the link, a replay's speeds), the page's own
// (opening a recording, the screen's size, full screen) and any other part
// brings (the board's). Each button does the action its data-action names;
// the parts bring their actions. The bar takes the rows it may; the offers
// that do not fit fold, the last first, into a sheet behind More…, so that
// every offer shown is whole, thumb-sized on a touch screen and in view.
// An offer marked data-stays (the board's, a replay's Stop) never folds. On
// a touch screen the page's own offers (class own) have a row of their own,
// so the game's fold first, and the page's own only if their row is short.
// Focus stays on a button once used; the game's keys never press it.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).offers = function (page, actions) {
  const bar = document.getElementById('bar');
  const more = bar.querySelector('[data-action=more]');

  function setOpen(on) {
    bar.classList.toggle('open', on);
    more.textContent = on ? 'Close' : 'More…';
    more.setAttribute('aria-expanded', String(on));
  }

  actions = Object.assign({
    fullscreen() {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(function () {});
    },
    more() { setOpen(!bar.classList.contains('open')); },
  }, actions);
  bar.querySelector('[data-action=fullscreen]').hidden = !document.fullscreenEnabled;
  document.addEventListener('click', function (event) {
    const button = event.target.closest && event.target.closest('button[data-action]');
    if (!button) return;
    const action = actions[button.dataset.action];
    if (action) action(button);
    // An offer taken from the sheet closes it; the focus goes back to More….
    if (button !== more && bar.contains(button) && bar.classList.contains('open')) {
      setOpen(false);
      if (button.classList.contains('away')) more.focus();
    }
  });
  // A form sent from the sheet closes it too: its answer is said under the screen.
  bar.addEventListener('submit', function () { if (bar.classList.contains('open')) setOpen(false); });

  function overflows() { return bar.scrollHeight > bar.clientHeight + 1 || bar.scrollWidth > bar.clientWidth + 1; }

  // Every offer in the bar, then as many folded from the last as it takes.
  function layOut() {
    if (bar.classList.contains('open')) return;
    const offers = Array.from(bar.children).filter(function (e) { return e !== more; });
    for (const e of offers) e.classList.remove('away');
    bar.classList.remove('folded');
    if (!overflows()) return;
    bar.classList.add('folded');
    let shown = offers.filter(function (e) { return e.getClientRects().length > 0 && !('stays' in e.dataset); });
    if (document.body.classList.contains('touch')) {
      const own = function (e) { return e.classList.contains('own'); };
      shown = shown.filter(own).concat(shown.filter(function (e) { return !own(e); }));
    }
    for (let i = shown.length - 1; i >= 0 && overflows(); i--) shown[i].classList.add('away');
    if (!bar.querySelector('.away')) bar.classList.remove('folded');
  }
  new MutationObserver(layOut).observe(bar, { subtree: true, childList: true, characterData: true,
                                              attributes: true, attributeFilter: ['hidden'] });
  addEventListener('resize', layOut);
  layOut();

  return {
    // For a part that changes the bar in a way not seen above.
    layOut: layOut,
  };
};
