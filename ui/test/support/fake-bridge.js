// The fake native side, installed into the page before any script of the page runs (an
// init script), under the same global the page host provides. It records every command,
// answers or rejects it as the test says (or holds it until the test releases it), reads
// `save_config` like the native side does, and delivers events to the listeners.
export function fakeBridge({ answers, defaults, configProblemSource, globalName }) {
  const configProblem = new Function(`return (${configProblemSource})`)();
  const table = new Map(Object.entries({ ...defaults, ...answers }));
  const calls = [];
  const callbacks = new Map();
  const listeners = [];
  const held = [];
  let nextId = 1;

  function settle(spec) {
    if (spec && 'reject' in spec) return Promise.reject(spec.reject);
    return Promise.resolve(spec ? structuredClone(spec.value) : null);
  }

  window.__fake = {
    calls,
    names: () => calls.map((c) => c.name),
    answer: (name, spec) => table.set(name, spec),
    emit(event, payload) {
      for (const l of listeners.filter((x) => x.event === event)) {
        callbacks.get(l.callbackId)?.({ event, id: l.listenerId, payload });
      }
    },
    listenedEvents: () => listeners.map((l) => l.event),
    heldNames: () => held.map((h) => h.name),
    // Answers the oldest held call of that name with `spec` ({value} or {reject}).
    release(name, spec) {
      const i = held.findIndex((h) => h.name === name);
      if (i < 0) throw new Error(`no held call ${name}`);
      const [h] = held.splice(i, 1);
      settle(spec).then(h.resolve, h.reject);
    },
  };

  window[globalName] = {
    invoke(name, args, options) {
      const copy = JSON.parse(JSON.stringify(args ?? {}));
      calls.push({ name, args: copy, options, at: Date.now() });
      if (name === 'save_config') {
        const problem = configProblem(copy.cfg);
        if (problem) return Promise.reject(`参数无效：${problem}`);
      }
      const spec = table.get(name);
      if (spec && spec.hold) {
        return new Promise((resolve, reject) => held.push({ name, resolve, reject }));
      }
      return settle(spec);
    },
    registerCallback(fn) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    listen(event, target, callbackId) {
      const listenerId = nextId++;
      listeners.push({ event, target, callbackId, listenerId });
      return Promise.resolve(listenerId);
    },
    unlisten(event, listenerId) {
      const i = listeners.findIndex((l) => l.listenerId === listenerId);
      if (i >= 0) listeners.splice(i, 1);
      return Promise.resolve();
    },
    fileUrl(path, protocol = 'asset') {
      return `http://${protocol}.localhost/${encodeURIComponent(path)}`;
    },
  };
}

// Headless pages are always visible; tests switch the document's visibility themselves.
export function visibilitySwitch() {
  let hidden = false;
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(Document.prototype, 'visibilityState', {
    configurable: true,
    get: () => (hidden ? 'hidden' : 'visible'),
  });
  window.__setHidden = (value) => {
    hidden = value;
    document.dispatchEvent(new Event('visibilitychange'));
  };
}
