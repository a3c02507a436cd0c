// The page module both windows load: the bridge to the native side and the key vocabulary,
// escaping and application badges that both pages draw with.
export {
  invokeCommand, listenEvent, assetUrl, previewMode, installKeyboardNavMarker,
} from './shared/bridge.js';
export {
  keyLabel, modifierKeys, capLegend, appleShortLabel, macSeenLabel, withoutPcName,
  modifierGlyphTable,
} from './shared/keys.js';
export { escapeHtml } from './shared/escape.js';
export { badgeColor, badgeLetter, badgeHash } from './shared/badge.js';
export {
  keyboardModels, modelLayouts, themeOf, hasGeometry, modelName,
} from './shared/keyboard-models.js';
export {
  drawKeyboard, drawLegendKey, fitLabel, drawIcon, letterIcon,
} from './shared/keyboard-draw.js';
export {
  pickKeyboard, autoModel, currentModel, calibrationKeyId, calibrationMap, storedCalibration,
  unswapCode, pcKeyFallback, modelSwitchForKey, modelHasKey,
} from './shared/keyboard-pick.js';
export {
  renderShortcutGroups, countShortcuts, fitColumns,
} from './shared/shortcuts.js';
