// The frame around the settings window's pages: start-up, status polling, the native
// events, routing by location hash, saving every edit, alerts and the shared click and
// key handling.
import { invokeCommand, listenEvent, previewMode, escapeHtml } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, clickMarkers, actionHandlers, registerAction, registerMarker } from './page-hooks.js';
import { parseRoute, pageNames } from './route.js';
import { alertModel } from './alerts.js';
import { createSaver } from './saver.js';
import { showToast } from './toast.js';
import { openLayer, closeLayer, isMaskClickThatCloses } from './layer.js';
import { isRecording, cancelRecording, finishWithTakenKey } from './recorder.js';

export { showToast, openLayer, closeLayer };

const $ = (id) => document.getElementById(id);
const statusPollMs = 2000;

// Set when start-up failed: the pages' content has given way to the error, so nothing may
// draw, route or react to clicks any more.
let startFailed = false;

// The pages can be drawn and used: the settings have arrived and start-up has not failed.
function pagesReady() {
  return shell.workingConfig !== null && !startFailed;
}

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// --- drawing --------------------------------------------------------------------------

export function renderAll() {
  if (!pagesReady()) return;
  pageHooks.renderMine();
  pageHooks.renderMouse();
  pageHooks.renderApps();
  pageHooks.renderTutorials();
  pageHooks.renderCheat();
  pageHooks.renderKbtestKeyboard();
  pageHooks.renderSettingsStatus();
  renderAlerts();
  if (pageHooks.keyEditor.isOpen()) pageHooks.keyEditor.render();
}

export function renderAlerts() {
  if (!pagesReady()) return;
  const m = alertModel(shell.statusRecord, shell.workingConfig);
  const perm = $('permBtn');
  perm.classList.toggle('bad', m.permBad);
  perm.classList.toggle('blocked', m.permBlocked);
  $('permText').innerHTML = m.permHtml;
  $('permAlert').hidden = !m.showPerm;
  $('secAlert').hidden = !m.showSecure;
  $('secText').innerHTML = m.secureHtml;
  $('secSpin').hidden = !m.showSpinner;
  document.querySelector('.app').classList.toggle('sec-on', m.showSecure);
  $('pauseAlert').hidden = !m.showPause;
  const count = String(pageHooks.activeCount());
  for (const el of document.querySelectorAll('.activeCount')) el.textContent = count;
  for (const el of document.querySelectorAll('.pauseBtn')) el.textContent = m.pauseButtonText;
}

// --- saving ---------------------------------------------------------------------------

const saver = createSaver({
  save: () => invokeCommand('save_config', { cfg: shell.workingConfig }),
  onError: (err) => showToast(errorText(err)),
});

// Edits counted, so that a settings read that was answered after an edit is not taken
// over that edit.
let editCount = 0;

// One save of the whole record 150 ms after the last change of a burst.
export function scheduleSave() {
  saver.schedule();
}

export function commitChange() {
  editCount += 1;
  renderAll();
  scheduleSave();
}

// Another writer changed the settings. An edit still waiting to be saved goes first, so
// it is not lost; then the settings are read again.
let reloading = null;
let reloadAgain = false;

async function reloadConfig() {
  if (reloading) {
    reloadAgain = true;
    return reloading;
  }
  reloading = (async () => {
    do {
      reloadAgain = false;
      await saver.flush();
      const before = editCount;
      let cfg;
      try {
        cfg = await invokeCommand('get_config');
      } catch {
        continue;
      }
      if (editCount !== before || saver.waiting) {
        reloadAgain = true;
        continue;
      }
      shell.workingConfig = cfg;
      renderAll();
    } while (reloadAgain);
  })();
  try {
    await reloading;
  } finally {
    reloading = null;
  }
}

// --- status ---------------------------------------------------------------------------

export async function refreshStatus() {
  let status;
  try {
    status = await invokeCommand('get_status');
  } catch {
    return;
  }
  shell.statusRecord = status && typeof status === 'object' ? status : {};
  renderAlerts();
  pageHooks.renderSettingsStatus();
}

function granted() {
  return shell.statusRecord.accessibility === true && shell.statusRecord.inputMonitoring === true;
}

export async function openPermissionGuide() {
  try {
    const answer = await invokeCommand('open_permission_guide');
    if (answer === 'granted') showToast('权限都已开启');
  } catch (err) {
    showToast(errorText(err));
  }
  refreshStatus();
}

// --- captures -------------------------------------------------------------------------

export function endCaptures() {
  cancelRecording(true);
  if (shell.layerKind === 'cal') closeLayer();
}

// --- routing --------------------------------------------------------------------------

export function applyRoute() {
  if (!pagesReady()) return;
  const route = parseRoute(location.hash);
  if (!route) return;
  if (route.replace) {
    location.replace(route.replace);
    return;
  }
  const { page, sub } = route;
  shell.currentPage = page;
  if (shell.layerKind) closeLayer();
  if (page !== 'mine' && page !== 'apps') pageHooks.keyEditor.close();
  if (page === 'mouse' && (sub === 'scroll' || sub === 'keys')) pageHooks.mouse.selectTab(sub);
  for (const name of pageNames) $(`page-${name}`).classList.toggle('on', name === page);
  for (const a of document.querySelectorAll('a[data-page]')) a.classList.toggle('on', a.dataset.page === page);
  if (page === 'mouse') pageHooks.mouse.placeInk();
  pageHooks.mouse.reevaluateScrollTest();
  pageHooks.kbtest.reevaluateTesting();
  if (page === 'kbtest') {
    pageHooks.renderKbtestKeyboard();
    pageHooks.kbtest.placeInk();
    document.activeElement?.blur?.();
  }
  if (page === 'cheat') {
    pageHooks.cheat.enter();
    pageHooks.cheat.fitColumns();
  }
}

// --- clicks and keys ------------------------------------------------------------------

registerMarker('[data-action]', (el, e) => {
  const handler = actionHandlers.get(el.dataset.action);
  if (handler) handler(el, e);
});
registerMarker('#permBtn', () => {
  if (granted()) location.hash = '#settings';
  else openPermissionGuide();
});
registerMarker('[data-tut]', (el) => pageHooks.openTutorial(el.dataset.tut));

registerAction('pause', () => {
  shell.workingConfig.paused = !shell.workingConfig.paused;
  commitChange();
  showToast(shell.workingConfig.paused ? '已暂停全部改键，键盘鼠标恢复原样' : '已恢复全部改键');
});
registerAction('guide', () => openPermissionGuide());
registerAction('test', () => {
  location.hash = '#kbtest';
});

function onClick(e) {
  if (!pagesReady()) return;
  const target = e.target instanceof Element ? e.target : e.target.parentElement;
  if (!target) return;
  if (!pageHooks.appPicker.keepsOpenFor(target)) pageHooks.appPicker.close();
  if ($('kp').contains(target)) return;
  if ($('layer').contains(target) && isMaskClickThatCloses(target)) {
    closeLayer();
    return;
  }
  const selector = clickMarkers.map((m) => m.selector).join(',');
  const marked = target.closest(selector);
  if (!marked) return;
  const marker = clickMarkers.find((m) => marked.matches(m.selector));
  marker.handler(marked, e);
}

function onKeydown(e) {
  if (isRecording() || !pagesReady()) return;
  if (e.key === 'Escape') {
    if (pageHooks.appPicker.isOpen()) pageHooks.appPicker.close();
    else if (shell.layerKind) closeLayer();
    else if (pageHooks.keyEditor.isOpen()) pageHooks.keyEditor.close();
    return;
  }
  pageHooks.onKeydown(e);
}

// --- events ---------------------------------------------------------------------------

const eventReactions = {
  'config-changed': () => reloadConfig(),
  'permission-guide': () => refreshStatus(),
  'front-changed': (payload) => {
    if (shell.currentPage === 'cheat') pageHooks.cheat.onFrontChanged(payload);
  },
  'keyboards-changed': async () => {
    try {
      shell.keyboardList = await invokeCommand('list_keyboards');
    } catch {
      return;
    }
    renderAll();
  },
  'main-hidden': () => {
    endCaptures();
    pageHooks.mouse.forgetScrollTesting();
    pageHooks.kbtest.forgetTesting();
    pageHooks.kbtest.clearHeld();
  },
  'scroll-test': (payload) => pageHooks.mouse.onScrollTest(payload),
  'secure-input': (payload) => {
    shell.statusRecord.secure = payload ?? null;
    renderAlerts();
  },
  'secure-fixed': (payload) => showToast(payload),
  'key-taken': (payload) => {
    const { code, apps, taken } = payload ?? {};
    if (typeof code !== 'string') return;
    if (taken) shell.takenKeys[code] = Array.isArray(apps) ? apps : [];
    else delete shell.takenKeys[code];
    if (taken && shell.currentPage === 'kbtest') pageHooks.kbtest.markTaken(code);
    if (taken && finishWithTakenKey(code)) return;
    pageHooks.renderMine();
    if (pageHooks.keyEditor.isOpenFor(code)) pageHooks.keyEditor.render();
  },
  'key-test': (payload) => {
    if (shell.layerKind === 'cal') {
      if (payload && !payload.up) pageHooks.calibration.feed(payload);
      return;
    }
    if (shell.currentPage === 'kbtest') pageHooks.kbtest.onKeyTest(payload);
  },
};

function registerEventHandlers() {
  for (const [name, react] of Object.entries(eventReactions)) {
    listenEvent(name, (event) => react(event?.payload ?? null)).catch(() => {});
  }
  document.addEventListener('visibilitychange', () => pageHooks.mouse.reevaluateScrollTest());
  window.addEventListener('focus', () => pageHooks.mouse.reevaluateScrollTest());
}

// --- start-up -------------------------------------------------------------------------

function showStartFailure(err) {
  startFailed = true;
  const loading = document.createElement('div');
  loading.className = 'loading';
  loading.innerHTML = `打开失败：${escapeHtml(errorText(err))}`;
  document.querySelector('.wrap')?.replaceWith(loading);
}

async function loadDevElement() {
  const brandUse = $('brandLogo').querySelector('use');
  brandUse.setAttribute('href', '#logo-dev');
  $('brand').classList.add('dev');
  const dev = await import('../dev-settings-entry.js');
  const el = document.createElement('dev-settings-entry');
  el.setAttribute('theme', 'light');
  el.backend = dev.commandBackend(invokeCommand);
  $('devSlot').replaceChildren(el);
}

export async function startSettingsWindow() {
  try {
    const [cfg, status, keyboards, folder] = await Promise.all([
      invokeCommand('get_config'),
      invokeCommand('get_status'),
      invokeCommand('list_keyboards'),
      previewMode ? '/tutorials' : invokeCommand('tutorial_dir'),
    ]);
    shell.workingConfig = cfg;
    shell.statusRecord = status && typeof status === 'object' ? status : {};
    shell.keyboardList = Array.isArray(keyboards) ? keyboards : [];
    shell.tutorialFolder = folder;
  } catch (err) {
    showStartFailure(err);
    return;
  }
  renderAll();
  applyRoute();
  invokeCommand('list_apps').then((apps) => {
    shell.installedAppList = Array.isArray(apps) ? apps : [];
    renderAll();
  }, () => {});
  if (shell.statusRecord.dev === true) {
    try {
      await loadDevElement();
    } catch (err) {
      showStartFailure(err);
      return;
    }
  }
  if (shell.statusRecord.accessibility === false || shell.statusRecord.inputMonitoring === false) {
    invokeCommand('permission_guide_autostart').catch(() => {});
  }
  setInterval(() => {
    if (!document.hidden) refreshStatus();
  }, statusPollMs);
  registerEventHandlers();
}

export function installShellListeners() {
  document.addEventListener('click', onClick);
  document.addEventListener('keydown', onKeydown);
  window.addEventListener('hashchange', applyRoute);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) endCaptures();
  });
  const main = document.querySelector('.main');
  main.addEventListener('scroll', () => main.classList.toggle('scrolled', main.scrollTop > 8), { passive: true });
}
