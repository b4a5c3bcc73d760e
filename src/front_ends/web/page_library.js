// The imports of page.h. Each hands over to the page object that page.js
// gives the module as Module.page.
mergeInto(LibraryManager.library, {
  page_sleep_until: function (deadline_ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['page'].sleepUntil(deadline_ms, wakeUp);
    });
  },

  page_held_keys: function () {
    return Module['page'].takeKeys();
  },

  page_spend_keys: function () {
    Module['page'].spendKeys();
  },

  page_prompt: function (shown) {
    Module['page'].prompt(!!shown);
  },

  page_pause_after_stop: function () {
    Module['page'].pauseAfterStop();
  },

  page_show_rows: function (pixels, first_row, row_count) {
    var width = 640;
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels + first_row * width * 4, row_count * width * 4);
    Module['page'].showRows(bytes, first_row, row_count);
  },
});
