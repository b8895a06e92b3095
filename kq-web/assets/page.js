// The page side of the window: applies the renderings the application pushes and reports the
// events bound in them. Loaded from the application's own scheme; the content security policy
// allows no other script.
//
// A rendering is the whole body markup. It is morphed into the live document so that the focused
// field keeps its node, focus, value and caret. The application owns every form value: after a
// morph the value, checked and selected properties of the other fields are set from the markup.
//
// Events are bound by data attributes carrying a handler id (data-kq-click, data-kq-input,
// data-kq-change, data-kq-submit). Each message names the event, the handler id, the element's
// value and the sequence number of the rendering shown. Links and forms never act on their own.
(() => {
  'use strict';

  let shown = 0;

  function post(kind, id, value) {
    window.webkit.messageHandlers.kq.postMessage({ kind, id, value, seq: shown });
  }

  function valueOf(el) {
    if (el instanceof HTMLInputElement && (el.type === 'checkbox' || el.type === 'radio')) {
      return el.checked ? 'true' : 'false';
    }
    return typeof el.value === 'string' ? el.value : '';
  }

  function syncFormProperties(root) {
    const active = document.activeElement;
    for (const el of root.querySelectorAll('input, textarea, select')) {
      if (el instanceof HTMLInputElement) {
        if (el.type === 'checkbox' || el.type === 'radio') {
          el.checked = el.hasAttribute('checked');
        } else if (el !== active && el.type !== 'file') {
          const value = el.getAttribute('value') ?? '';
          if (el.value !== value) el.value = value;
        }
      } else if (el instanceof HTMLTextAreaElement) {
        if (el !== active && el.value !== el.defaultValue) el.value = el.defaultValue;
      } else if (el instanceof HTMLSelectElement) {
        if (el === active || !el.querySelector('option[selected]')) continue;
        for (const option of el.options) option.selected = option.hasAttribute('selected');
      }
    }
  }

  window.kqApply = (html, seq) => {
    const root = document.body;
    const before = new Set(root.querySelectorAll('[autofocus]'));
    Idiomorph.morph(root, html, { morphStyle: 'innerHTML', ignoreActiveValue: true });
    shown = seq;
    syncFormProperties(root);
    for (const el of root.querySelectorAll('[autofocus]')) {
      if (!before.has(el)) {
        el.focus();
        break;
      }
    }
  };

  function bound(event, kind) {
    const start = event.target instanceof Element ? event.target : event.target.parentElement;
    return start ? start.closest(`[data-kq-${kind}]`) : null;
  }

  document.addEventListener('click', (event) => {
    const start = event.target instanceof Element ? event.target : event.target.parentElement;
    if (start && start.closest('a')) event.preventDefault();
    const el = bound(event, 'click');
    if (el) post('click', el.getAttribute('data-kq-click'), '');
  });

  // A middle click on a link would ask for a new window.
  document.addEventListener('auxclick', (event) => {
    const start = event.target instanceof Element ? event.target : event.target.parentElement;
    if (start && start.closest('a')) event.preventDefault();
  });

  for (const kind of ['input', 'change']) {
    document.addEventListener(kind, (event) => {
      const el = bound(event, kind);
      if (el) post(kind, el.getAttribute(`data-kq-${kind}`), valueOf(el));
    });
  }

  document.addEventListener('submit', (event) => {
    event.preventDefault();
    const el = bound(event, 'submit');
    if (el) post('submit', el.getAttribute('data-kq-submit'), '');
  });
})();
