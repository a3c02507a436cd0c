// One dialog or drawer at a time, each inside its own darkened mask.
import { invokeCommand } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks } from './page-hooks.js';
import { cancelRecording } from './recorder.js';

let returnFocus = null;

const layerEl = () => document.getElementById('layer');

// `markup` is built by the page that opens the layer, with every value escaped.
export function openLayer(kind, markup) {
  if (!shell.layerKind) returnFocus = document.activeElement;
  shell.layerKind = kind;
  layerEl().innerHTML = markup;
  pageHooks.kbtest.reevaluateGuard();
  setTimeout(() => {
    if (shell.layerKind !== kind) return;
    const layer = layerEl();
    const target = layer.querySelector('[autofocus]') ?? layer.querySelector('[role="dialog"]');
    if (!target) return;
    if (!target.hasAttribute('autofocus') && !target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
    target.focus();
  }, 30);
}

export function closeLayer() {
  if (shell.layerKind === 'cal') invokeCommand('set_testing', { on: false }).catch(() => {});
  cancelRecording(true);
  layerEl().replaceChildren();
  shell.layerKind = null;
  pageHooks.appPicker.close();
  const back = returnFocus;
  returnFocus = null;
  if (back && back.isConnected && typeof back.focus === 'function') back.focus();
  pageHooks.kbtest.reevaluateGuard();
}

// A click on the darkened mask itself closes the drawers and the tutorial dialog; the
// keyboard dialogs close only through their buttons.
export function isMaskClickThatCloses(target) {
  if (!target.classList?.contains('mask') && !target.classList?.contains('drawer-mask')) return false;
  return shell.layerKind === 'drawer' || shell.layerKind === 'tut';
}
