// The only road from a page to the native side. Inside the program the host puts the
// bridge global in front of every document; a page opened in an ordinary browser has no
// such global and answers itself from the preview's sample data.
import { previewAnswer, sampleConfig, sampleStatus } from './preview.js';

export const bridgeGlobalName = '__TESSEL_BRIDGE__';

const bridge = globalThis[bridgeGlobalName];

export const previewMode = !bridge;

const previewHandlers = new Map();

if (previewMode && typeof window !== 'undefined') {
  window.__mockEmit = (name, payload) => {
    for (const handler of previewHandlers.get(name) ?? []) handler({ payload });
  };
  window.__mock = {
    status: (partial) => Object.assign(sampleStatus, partial),
    config: (partial) => Object.assign(sampleConfig, partial),
  };
}

export function invokeCommand(name, args = {}, options) {
  if (previewMode) return Promise.resolve(previewAnswer(name, args));
  try {
    return Promise.resolve(bridge.invoke(name, args, options));
  } catch (err) {
    return Promise.reject(err);
  }
}

// `options.target`: a window label, or a target object passed on unchanged; every window
// when absent. Resolves to an operation that stops the delivery again.
export async function listenEvent(name, handler, options) {
  if (previewMode) {
    if (!previewHandlers.has(name)) previewHandlers.set(name, []);
    previewHandlers.get(name).push(handler);
    return () => {};
  }
  const callbackId = bridge.registerCallback((event) => handler(event));
  const target = options?.target ?? null;
  let listenerId;
  try {
    listenerId = await bridge.listen(name, target, callbackId);
  } catch (err) {
    bridge.unregisterCallback(callbackId);
    throw err;
  }
  return async () => {
    bridge.unregisterCallback(callbackId);
    await bridge.unlisten(name, listenerId);
  };
}

export function assetUrl(path, protocol = 'asset') {
  if (previewMode) return path;
  return bridge.fileUrl(path, protocol);
}

// Focus rings show only while the user moves with Tab; any mouse press hides them before
// the click is handled.
export function installKeyboardNavMarker(doc = document) {
  const root = doc.documentElement;
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'Tab') root.classList.add('kbd-nav');
  }, true);
  doc.addEventListener('mousedown', () => root.classList.remove('kbd-nav'), true);
}
