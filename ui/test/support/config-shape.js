// Reads a settings record the way the native side does and answers what makes it
// unreadable, or null. Self-contained: it is also sent into the page as the fake bridge's
// check of `save_config`.
export function configProblem(cfg) {
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const isUint = (v) => typeof v === 'number' && Number.isInteger(v) && v >= 0;
  const kinds = {
    bool: (v) => typeof v === 'boolean',
    text: (v) => typeof v === 'string',
    uint: isUint,
    texts: (v) => Array.isArray(v) && v.every((x) => typeof x === 'string'),
  };
  const records = {
    Scenes: { win: 'bool', caps: 'bool', mouse: 'bool', fkeys: 'bool', launch: 'bool', guard: 'bool', habit: 'bool', fill: 'bool', scroll: 'bool', lock: 'bool', shot: 'bool' },
    Guard: { cmdQ: 'bool', f11: 'bool', insert: 'bool' },
    Habit: { ctrlCopy: 'bool', homeEnd: 'bool', cutFile: 'bool', enterOpen: 'bool' },
    Scroll: { mouse: 'text', pad: 'text', smooth: 'bool' },
    Lock: { code: 'text', act: 'text' },
    Shot: { code: 'text', act: 'text' },
    Rule: { id: 'uint', from: 'text', how: 'text', keep: 'bool', kind: 'text', to: 'text', toMods: 'texts', toLabel: 'text', app: 'text', appPath: 'text', scope: 'text', apps: 'texts', on: 'bool' },
    AppEntry: { bundle: 'text', name: 'text', path: 'text', paused: 'bool' },
    CapsApp: { bundle: 'text', name: 'text', path: 'text', lang: 'text' },
    MouseKey: { to: 'text', toMods: 'texts', toLabel: 'text' },
    LaunchRule: { code: 'text', app: 'text', path: 'text' },
  };
  const top = {
    scenes: 'Scenes', winKbsOff: 'texts', winMode: 'text', capsHold: 'bool', launch: '[LaunchRule]',
    guard: 'Guard', mouse: '{text}', mouseKey: '{MouseKey}', mine: '[Rule]', apps: '[AppEntry]',
    kb: 'text', kbManual: 'bool', layoutDetail: 'text', paused: 'bool', seq: 'uint',
    autostartAsked: 'bool', habit: 'Habit', fill: '{bool}', scroll: 'Scroll', lock: 'Lock',
    shot: 'Shot', capsAuto: 'bool', capsApps: '[CapsApp]', cheatPop: 'bool', cheatTrig: 'text',
    cheatHoldMs: 'uint',
  };
  function check(value, type, where) {
    if (kinds[type]) return kinds[type](value) ? null : `${where} 类型不对`;
    if (type.startsWith('[')) {
      if (!Array.isArray(value)) return `${where} 应是列表`;
      for (let i = 0; i < value.length; i += 1) {
        const p = check(value[i], type.slice(1, -1), `${where}[${i}]`);
        if (p) return p;
      }
      return null;
    }
    if (type.startsWith('{')) {
      if (!isObj(value)) return `${where} 应是对象`;
      for (const [k, v] of Object.entries(value)) {
        const p = check(v, type.slice(1, -1), `${where}.${k}`);
        if (p) return p;
      }
      return null;
    }
    if (!isObj(value)) return `${where} 应是对象`;
    for (const [k, t] of Object.entries(records[type])) {
      if (!(k in value)) continue;
      const p = check(value[k], t, `${where}.${k}`);
      if (p) return p;
    }
    return null;
  }
  if (!isObj(cfg)) return 'cfg 应是对象';
  for (const [k, t] of Object.entries(top)) {
    if (!(k in cfg)) continue;
    const p = check(cfg[k], t, k);
    if (p) return p;
  }
  return null;
}
