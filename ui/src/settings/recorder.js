// The key recorder: lets the user pick a key by pressing it. While a recording runs the
// engine lets every key pass unchanged, so the page sees the physical key and not what
// it is remapped to.
import { invokeCommand, keyLabel } from '../cheatsheet.js';
import { newRecording, step } from './recorder-core.js';

let recording = null; // {element, done, savedNodes, core}

export function isRecording() {
  return recording !== null;
}

export function recordingElement() {
  return recording?.element ?? null;
}

export function startRecording(element, mode, done) {
  cancelRecording(true);
  recording = { element, done, savedNodes: [...element.childNodes], core: newRecording(mode) };
  element.classList.add('rec');
  element.textContent = '请按下一个键…';
  invokeCommand('set_recording', { on: true }).catch(() => {});
}

export function cancelRecording(restore) {
  if (!recording) return;
  const { element, savedNodes } = recording;
  recording = null;
  element.classList.remove('rec');
  if (restore) element.replaceChildren(...savedNodes);
  invokeCommand('set_recording', { on: false }).catch(() => {});
}

function finish({ key, mods, label }) {
  const { done } = recording;
  cancelRecording(false);
  done(key, mods, label);
}

// Another program took the key before the window could see it, so that key is what the
// user meant.
export function finishWithTakenKey(code) {
  if (!recording) return false;
  finish({ key: code, mods: [], label: keyLabel(code) });
  return true;
}

// Installed first, on the window in the capture phase, so that no other handler of the
// page sees a key while a recording runs.
export function installRecorder(win = window) {
  const onKey = (e) => {
    if (!recording) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const result = step(recording.core, e);
    recording.core = result.state;
    if (result.finish) finish(result.finish);
  };
  win.addEventListener('keydown', onKey, true);
  win.addEventListener('keyup', onKey, true);
  win.addEventListener('mousedown', (e) => {
    if (recording && !recording.element.contains(e.target)) cancelRecording(true);
  }, true);
  win.addEventListener('blur', () => cancelRecording(true));
}
