// The bar of offers under the screen: the page's own (the screen's size,
// full screen, opening a recording) and those of recording.js (download,
// share, copy the link, watch again, a replay's speeds). Each button does the
// action its data-action names; every part of the page brings its actions.
'use strict';
(window.ochimonoPage = window.ochimonoPage || {}).offers = function (page, actions) {
  const bar = document.getElementById('bar');
  const fullscreen = bar.querySelector('[data-action=fullscreen]');
  actions = Object.assign({
    fullscreen() {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(function () {});
    },
  }, actions);
  fullscreen.hidden = !document.fullscreenEnabled;
  for (const button of document.querySelectorAll('button[data-action]')) {
    button.addEventListener('click', function () {
      actions[button.dataset.action](button);
      // Space must stay the game's, never press the button again.
      button.blur();
    });
  }
  return {};
};
