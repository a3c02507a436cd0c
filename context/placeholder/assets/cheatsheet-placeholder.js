// Stand-in for the shared page module until the pages are built.
const bridge = globalThis.__TESSEL_BRIDGE__;
export const previewMode = !bridge;
export function invokeCommand(name, args = {}) {
  return previewMode ? Promise.resolve(null) : bridge.invoke(name, args);
}
