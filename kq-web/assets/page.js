// The page side of the window: applies the renderings the application pushes and reports the
// events bound in them. Loaded from the application's own scheme; the content security policy
// allows no other script.
//
// A rendering is the whole body markup, or patches of single elements of the rendering shown (see
// kq_web/diff.h). It is morphed into the live document so that the focused field keeps its node,
// focus, value and caret; a focused select keeps the option chosen while its options follow the
// rendering, and any other focused element (a clicked button) follows the rendering whole. The application owns every form value: after a
// morph the value, checked and selected properties of the other fields are set from the markup.
// The focused text field keeps what was typed while the renderings only repeat its last value or
// echo values it reported itself (the application lags behind fast typing); a rendering that
// gives it any other value (a form emptied after it was sent) sets it.
//
// Events are bound by data attributes carrying a handler id (data-kq-click, data-kq-input,
// data-kq-change, data-kq-submit). Each message names the event, the handler id, the element's
// value and the sequence number of the rendering shown. Links and forms never act on their own.
(() => {
  'use strict';

  let shown = 0;
  // Per text field: the value it was last rendered with, and the values its input events reported
  // that no rendering has echoed yet (oldest first; bounded, since nothing may ever echo them).
  const rendered = new WeakMap();
  const reported = new WeakMap();
  const kReportedMax = 64;
  // The value the rendering being applied gives the focused field, which the morph leaves alone.
  let focusedMarkup = null;

  function isTextField(el) {
    return (
      el instanceof HTMLTextAreaElement ||
      (el instanceof HTMLInputElement && !['checkbox', 'radio', 'file'].includes(el.type))
    );
  }

  function markupValue(el) {
    return el instanceof HTMLTextAreaElement ? el.defaultValue : (el.getAttribute('value') ?? '');
  }

  // Whether a new rendered value of the focused field replaces what the user typed.
  function overridesTyping(el, value) {
    const last = rendered.get(el);
    if (last === undefined || last === value) return false;
    const pending = reported.get(el) ?? [];
    const echoed = pending.indexOf(value);
    if (echoed >= 0) {
      pending.splice(0, echoed + 1);
      return false;
    }
    pending.length = 0;
    return true;
  }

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
    const fields = [...root.querySelectorAll('input, textarea, select')];
    // A patch may name a field itself.
    if (root.matches('input, textarea, select')) fields.unshift(root);
    for (const el of fields) {
      if (isTextField(el)) {
        if (el === active) {
          // The morph leaves the focused field's value attribute as it was: only what the
          // rendering was seen to give it counts.
          if (focusedMarkup === null || focusedMarkup.el !== el) continue;
          const value = focusedMarkup.value;
          if (overridesTyping(el, value)) {
            el.value = value;
            if (el instanceof HTMLInputElement) el.setAttribute('value', value);
          }
          rendered.set(el, value);
        } else {
          const value = markupValue(el);
          if (el.value !== value) el.value = value;
          rendered.set(el, value);
          reported.delete(el);
        }
      } else if (el instanceof HTMLInputElement) {
        if (el.type === 'checkbox' || el.type === 'radio') el.checked = el.hasAttribute('checked');
      } else if (el instanceof HTMLSelectElement) {
        if (el === active) continue;
        // A select names its choice by a value attribute (which the DOM itself ignores) or by
        // selected options.
        const value = el.getAttribute('value');
        if (value !== null) {
          if (el.value !== value) el.value = value;
        } else if (el.querySelector('option[selected]')) {
          for (const option of el.options) option.selected = option.hasAttribute('selected');
        }
      }
    }
  }

  function morph(target, html, style) {
    const before = new Set(target.querySelectorAll('[autofocus]'));
    const active = document.activeElement;
    // The option the user may be choosing in a focused select: its options follow the rendering,
    // the choice stays while an option still offers it.
    const choice = active instanceof HTMLSelectElement ? active.value : null;
    const remember = (from, to) => {
      if (from === active && isTextField(from) && to instanceof Element) {
        focusedMarkup = { el: from, value: markupValue(to) };
      }
      return true;
    };
    // Only the focused field's value is the user's; everything else in and around it, a focused
    // button's content included, follows the rendering.
    const keepValue = (name, el) => !(name === 'value' && el === active && isTextField(el));
    Idiomorph.morph(target, html, {
      morphStyle: style,
      callbacks: { beforeNodeMorphed: remember, beforeAttributeUpdated: keepValue },
    });
    if (choice !== null && active.isConnected && active.value !== choice) {
      if ([...active.options].some((option) => option.value === choice)) active.value = choice;
    }
    return before;
  }

  function settle(roots, before) {
    for (const root of roots) syncFormProperties(root);
    focusedMarkup = null;
    for (const root of roots) {
      for (const el of root.querySelectorAll('[autofocus]')) {
        if (!before.has(el)) {
          el.focus();
          return;
        }
      }
    }
  }

  // The first rendering tells the application once that it is on screen (start-up timing): a
  // timer set in the next animation frame runs after that frame has been painted.
  let paintReported = false;

  window.kqApply = (html, seq) => {
    const root = document.body;
    const before = morph(root, html, 'innerHTML');
    shown = seq;
    settle([root], before);
    if (!paintReported) {
      paintReported = true;
      requestAnimationFrame(() => setTimeout(() => post('painted', '', '')));
    }
  };

  // The element a patch path names (see kq_web/diff.h), or null.
  function locate(path) {
    let el = null;
    for (const step of path) {
      const kind = step.slice(0, 2);
      const name = step.slice(2);
      if (kind === 'i:' && el === null) {
        el = document.getElementById(name);
      } else if (kind === 'r:' && el === null) {
        el = document.body.firstElementChild;
      } else if (kind === 'k:') {
        const parent = el ?? document.body;
        el = null;
        for (const child of parent.children) {
          if (child.getAttribute('data-kq-key') === name) {
            el = child;
            break;
          }
        }
      } else {
        return null;
      }
      if (el === null) return null;
    }
    return el;
  }

  // The patches from their flat form: per patch the number of path steps, the steps, the tag and
  // the outer HTML, each written as its length, ':' and the text. Null when malformed.
  function unflatten(flat) {
    if (typeof flat !== 'string') return null;
    let at = 0;
    function field() {
      const colon = flat.indexOf(':', at);
      if (colon <= at || colon - at > 10) return null;
      const length = Number(flat.slice(at, colon));
      if (!Number.isInteger(length) || colon + 1 + length > flat.length) return null;
      at = colon + 1 + length;
      return flat.slice(colon + 1, at);
    }
    const patches = [];
    while (at < flat.length) {
      const steps = Number(field());
      if (!Number.isInteger(steps) || steps < 1) return null;
      const path = [];
      for (let i = 0; i < steps; ++i) path.push(field());
      const tag = field();
      const html = field();
      if (path.includes(null) || tag === null || html === null) return null;
      patches.push({ path, tag, html });
    }
    return patches.length > 0 ? patches : null;
  }

  // Applies the rendering `seq` as patches of the rendering `base`: each patch morphs one element
  // into its new outer HTML. Applies nothing and answers false when the page does not show `base`
  // or a patch names no element of its tag; the host then sends the whole rendering.
  window.kqPatch = (flat, seq, base) => {
    const patches = unflatten(flat);
    if (shown !== base || patches === null) return false;
    const targets = [];
    for (const patch of patches) {
      const el = locate(patch.path);
      if (el === null || el.localName !== patch.tag) return false;
      targets.push(el);
    }
    const before = new Set();
    for (let i = 0; i < targets.length; ++i) {
      for (const el of morph(targets[i], patches[i].html, 'outerHTML')) before.add(el);
    }
    shown = seq;
    // A morph keeps the element's node whenever the tag matches, which the check above ensures.
    settle(targets.filter((el) => el.isConnected), before);
    return true;
  };

  function bound(event, kind) {
    const start = event.target instanceof Element ? event.target : event.target.parentElement;
    return start ? start.closest(`[data-kq-${kind}]`) : null;
  }

  document.addEventListener('click', (event) => {
    const start = event.target instanceof Element ? event.target : event.target.parentElement;
    if (start && start.closest('a')) event.preventDefault();
    const el = bound(event, 'click');
    // A disabled control takes no clicks, neither on itself nor on what it holds (an icon).
    if (el && !el.matches(':disabled')) post('click', el.getAttribute('data-kq-click'), '');
  });

  // A middle click on a link would ask for a new window.
  document.addEventListener('auxclick', (event) => {
    const start = event.target instanceof Element ? event.target : event.target.parentElement;
    if (start && start.closest('a')) event.preventDefault();
  });

  for (const kind of ['input', 'change']) {
    document.addEventListener(kind, (event) => {
      const el = bound(event, kind);
      if (!el) return;
      post(kind, el.getAttribute(`data-kq-${kind}`), valueOf(el));
      if (kind === 'input' && isTextField(el)) {
        const pending = reported.get(el) ?? [];
        pending.push(el.value);
        if (pending.length > kReportedMax) pending.shift();
        reported.set(el, pending);
      }
    });
  }

  document.addEventListener('submit', (event) => {
    event.preventDefault();
    const el = bound(event, 'submit');
    if (el) post('submit', el.getAttribute('data-kq-submit'), '');
  });
})();
