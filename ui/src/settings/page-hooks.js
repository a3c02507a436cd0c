// What the pages contribute to the window shell. Each page replaces its entries when it
// is built; the defaults keep the shell whole while a page is still a placeholder.
import { shell } from './state.js';

const nothing = () => {};

export const pageHooks = {
  renderMine: nothing,
  renderMouse: nothing,
  renderApps: nothing,
  renderTutorials: nothing,
  renderCheat: nothing,
  renderKbtestKeyboard: nothing,
  renderSettingsStatus() {
    const version = shell.statusRecord.version;
    document.getElementById('brandVer').textContent = version ? `v${version}` : '';
  },
  activeCount() {
    const cfg = shell.workingConfig;
    if (cfg.paused) return 0;
    const rules = (cfg.mine ?? []).filter((r) => r.on).length;
    const scenes = Object.values(cfg.scenes ?? {}).filter((v) => v === true).length;
    return rules + scenes;
  },
  keyEditor: { isOpen: () => false, isOpenFor: () => false, sourceKey: () => null, render: nothing, close: nothing },
  // null: a new rule; {from}: the rules of that key; {group, how}: one rule group's press kind.
  openKeyEditor: nothing,
  appPicker: { isOpen: () => false, close: nothing, keepsOpenFor: () => false },
  mouse: { selectTab: nothing, placeInk: nothing, onScrollTest: nothing, reevaluateScrollTest: nothing, forgetScrollTesting: nothing },
  kbtest: {
    onKeyTest: nothing, markTaken: nothing, reevaluateTesting: nothing, reevaluateGuard: nothing,
    forgetTesting: nothing, clearHeld: nothing, placeInk: nothing,
  },
  cheat: { enter: nothing, fitColumns: nothing, onFrontChanged: nothing },
  calibration: { feed: nothing },
  openTutorial: nothing,
  // Document-level keys other than Escape (page "mine", page "mouse", calibration).
  onKeydown: nothing,
};

// Click markers: an attribute selector and what a click on the nearest element carrying
// it does. The shell registers its own; each page adds its markers.
export const clickMarkers = [];

export function registerMarker(selector, handler) {
  clickMarkers.push({ selector, handler });
}

// Actions named by the `data-action` marker.
export const actionHandlers = new Map();

export function registerAction(name, handler) {
  actionHandlers.set(name, handler);
}
