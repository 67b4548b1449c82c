// Sets the palette before the first paint, so the window never flashes the wrong colours.
// The choice ("system", "light" or "dark") lives in localStorage under "theme"; "system"
// is the absence of the key. Runs as a classic script in the head, before the body exists.
(function () {
  'use strict';

  var KEY = 'theme';
  var root = document.documentElement;
  var dark = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  var choice = 'system';

  function storedChoice() {
    try {
      var value = window.localStorage.getItem(KEY);
      return value === 'light' || value === 'dark' ? value : 'system';
    } catch (refused) {
      return 'system';
    }
  }

  function store(value) {
    try {
      if (value === 'system') window.localStorage.removeItem(KEY);
      else window.localStorage.setItem(KEY, value);
    } catch (refused) {
      // Storage is off: the choice holds for this window only.
    }
  }

  function markPressed() {
    var buttons = document.querySelectorAll('[data-theme-set]');
    for (var i = 0; i < buttons.length; i++) {
      var pressed = buttons[i].getAttribute('data-theme-set') === choice;
      buttons[i].setAttribute('aria-pressed', pressed ? 'true' : 'false');
    }
  }

  function apply(value) {
    choice = value;
    var shown = value === 'system' ? (dark && dark.matches ? 'dark' : 'light') : value;
    root.setAttribute('data-theme-choice', value);
    root.setAttribute('data-theme', shown);
    markPressed();
  }

  apply(storedChoice());

  if (dark) {
    dark.addEventListener('change', function () {
      if (choice === 'system') apply('system');
    });
  }

  document.addEventListener('DOMContentLoaded', markPressed);

  document.addEventListener('click', function (event) {
    var target = event.target;
    var button = target && target.closest ? target.closest('[data-theme-set]') : null;
    if (!button) return;
    var value = button.getAttribute('data-theme-set');
    if (value !== 'light' && value !== 'dark') value = 'system';
    apply(value);
    store(value);
  });
})();
