// The development build's desktop-pinning element, loaded only when the status reports a
// development build: a badge beside the brand that opens a dialog listing the screens and
// their desktops, marks where the window is now, and saves on which desktop the settings
// window shows up after the next restart.
import { escapeMarkup } from './shared/escape.js';

export function commandBackend(invoke) {
  return {
    getState: () => invoke('get_dev_window_space'),
    save: (spaceUuid) => invoke('set_dev_window_space', { spaceUuid }),
    identify: (displayId, label) => invoke('identify_displays', { displayId, label }),
  };
}

const POLL_MS = 1500;
const TOAST_MS = 2200;

const svg = (body) => `<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`;
const ICON = {
  gear: svg('<circle cx="8" cy="8" r="2.2"/><path d="M8 1.8v1.6M8 12.6v1.6M1.8 8h1.6M12.6 8h1.6M3.6 3.6l1.1 1.1M11.3 11.3l1.1 1.1M3.6 12.4l1.1-1.1M11.3 4.7l1.1-1.1"/>'),
  close: svg('<path d="M4 4l8 8M12 4l-8 8"/>'),
  refresh: svg('<path d="M13 8a5 5 0 1 1-1.5-3.6"/><path d="M13 2.5v3h-3"/>'),
  target: svg('<circle cx="8" cy="8" r="5"/><circle cx="8" cy="8" r="1.6"/>'),
  window: svg('<rect x="2" y="3" width="12" height="10" rx="1.5"/><path d="M2 6h12"/>'),
  check: svg('<path d="M3.5 8.5l3 3 6-7"/>'),
  alert: svg('<circle cx="8" cy="8" r="6"/><path d="M8 4.8v3.6M8 11h0"/>'),
  monitor: svg('<rect x="1.8" y="2.5" width="12.4" height="8.5" rx="1.2"/><path d="M6 14h4M8 11v3"/>'),
};

// Options grouped by screen number, groups in order of first appearance.
export function groupByScreen(options) {
  const groups = new Map();
  for (const option of options) {
    if (!groups.has(option.screen_number)) groups.set(option.screen_number, []);
    groups.get(option.screen_number).push(option);
  }
  return [...groups.values()];
}

const place = (o) => `屏幕 ${o.screen_number} · 桌面 ${o.desktop_number}`;

// The status call-out under the list: the first that applies, or null.
export function pickCallout(state, draft) {
  const options = state.options;
  if (draft !== null && !options.some((o) => o.space_uuid === draft)) {
    return { kind: 'warn', html: escapeMarkup('找不到已保存的桌面（可能删掉了或屏幕没接），下次重启会放在当前桌面、不抢焦点。可以重新选一个。') };
  }
  const here = options.filter((o) => o.window_here);
  if (here.length === 1 && here[0].space_uuid === draft) {
    return { kind: 'ok', html: `这个窗口现在就在所选位置：<b>${escapeMarkup(place(here[0]))}</b>` };
  }
  if (here.length === 1) {
    return { kind: 'info', html: `这个窗口现在在：<b>${escapeMarkup(place(here[0]))}</b>`, adopt: here[0].space_uuid };
  }
  if (here.length > 1) {
    const screens = new Set(here.map((o) => o.screen_number));
    if (screens.size === 1) {
      return { kind: 'info', html: `这个窗口在<b>屏幕 ${escapeMarkup(here[0].screen_number)} 的所有桌面</b>都显示，直接点上面的桌面来固定` };
    }
    return { kind: 'info', html: '这个窗口在多个桌面都显示，直接点上面的桌面来固定' };
  }
  return null;
}

const STYLE = `
:host {
  all: initial; display: inline-flex; vertical-align: middle;
  font: 400 13px/1.45 -apple-system, BlinkMacSystemFont, "PingFang SC", "Noto Sans CJK SC", sans-serif;
  color: var(--text); letter-spacing: normal; text-transform: none; white-space: normal;
  --accent: #3659eb; --accent-tint: #eef2fe; --accent-line: #c3cffa;
  --text: #1a1a2e; --muted: #667085; --line: #e4e7ec; --line-strong: #c9ced6;
  --bg: #fff; --bg-soft: #f7f8fa;
  --ok-bg: #ecfdf3; --ok-line: #abefc6; --ok-text: #067647;
  --warn-bg: #fffaeb; --warn-line: #fedf89; --warn-text: #7a2e0e;
  --err-bg: #fef3f2; --err-line: #fecdca; --err-text: #b42318;
}
@media (prefers-color-scheme: dark) {
  :host(:not([theme="light"])) {
    --accent: #7b93ff; --accent-tint: #1e2748; --accent-line: #34457f;
    --text: #eceef3; --muted: #98a2b3; --line: #2e3340; --line-strong: #454c5c;
    --bg: #1b1e26; --bg-soft: #232733;
    --ok-bg: #0f2b1d; --ok-line: #1f5c3c; --ok-text: #6ce9a6;
    --warn-bg: #2e2410; --warn-line: #6b5014; --warn-text: #fec84b;
    --err-bg: #35160f; --err-line: #7a2a1f; --err-text: #fda29b;
  }
}
:host([theme="dark"]) {
  --accent: #7b93ff; --accent-tint: #1e2748; --accent-line: #34457f;
  --text: #eceef3; --muted: #98a2b3; --line: #2e3340; --line-strong: #454c5c;
  --bg: #1b1e26; --bg-soft: #232733;
  --ok-bg: #0f2b1d; --ok-line: #1f5c3c; --ok-text: #6ce9a6;
  --warn-bg: #2e2410; --warn-line: #6b5014; --warn-text: #fec84b;
  --err-bg: #35160f; --err-line: #7a2a1f; --err-text: #fda29b;
}
* { box-sizing: border-box; }
button { font: inherit; color: inherit; cursor: pointer; }
button:disabled { cursor: default; opacity: .5; }
:focus { outline: none; }
:host([kbd]) :focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; }
.badge {
  display: inline-flex; align-items: center; gap: 5px; padding: 3px 8px; border-radius: 999px;
  background: #fef3c7; border: 1px solid #fcd34d; color: #b45309; font-size: 11px; font-weight: 600;
  line-height: 16px; white-space: nowrap;
}
dialog {
  padding: 0; border: 1px solid var(--line); border-radius: 14px; background: var(--bg); color: var(--text);
  width: min(560px, calc(100vw - 32px)); max-height: calc(100vh - 32px);
  box-shadow: 0 24px 60px rgba(16, 24, 40, .22);
}
dialog::backdrop { background: rgba(16, 24, 40, .35); }
.frame { display: flex; flex-direction: column; max-height: calc(100vh - 34px); }
.head { display: flex; align-items: flex-start; gap: 12px; padding: 16px 18px 12px; border-bottom: 1px solid var(--line); }
.head h2 { margin: 0; font-size: 15px; font-weight: 600; }
.head p { margin: 2px 0 0; color: var(--muted); font-size: 12px; }
.head .x { margin-left: auto; }
.icon-btn {
  display: inline-grid; place-items: center; width: 28px; height: 28px; border-radius: 8px;
  border: 1px solid transparent; background: transparent; color: var(--muted);
}
.icon-btn:hover:not(:disabled) { background: var(--bg-soft); color: var(--text); }
.body { padding: 14px 18px; overflow: auto; }
.sec-head { display: flex; align-items: flex-start; gap: 12px; margin-bottom: 10px; }
.sec-head h3 { margin: 0; font-size: 13px; font-weight: 600; }
.sec-head p { margin: 2px 0 0; color: var(--muted); font-size: 12px; }
.tools { margin-left: auto; display: flex; gap: 6px; flex: none; }
.tool {
  display: inline-flex; align-items: center; gap: 4px; padding: 4px 9px; border-radius: 8px;
  border: 1px solid var(--line-strong); background: var(--bg); font-size: 12px;
}
.tool:hover:not(:disabled) { border-color: var(--accent); color: var(--accent); }
.ph {
  height: 44px; border-radius: 10px; margin-bottom: 8px;
  background: linear-gradient(90deg, var(--bg-soft) 25%, var(--line) 50%, var(--bg-soft) 75%);
  background-size: 200% 100%; animation: shimmer 1.2s linear infinite;
}
@keyframes shimmer { to { background-position: -200% 0; } }
.list { border: 1px solid var(--line); border-radius: 10px; overflow: hidden; }
.row { display: flex; align-items: center; gap: 12px; padding: 10px 12px; }
.row + .row { border-top: 1px solid var(--line); }
.screen { min-width: 108px; flex: none; }
.screen .name { display: block; color: var(--muted); font-size: 12px; max-width: 160px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.tag { margin-left: 4px; padding: 0 5px; border-radius: 5px; background: var(--accent-tint); color: var(--accent); font-size: 11px; }
.choices { display: flex; flex-wrap: wrap; gap: 6px; flex: 1; }
.choice {
  position: relative; display: inline-flex; align-items: center; gap: 6px; padding: 5px 10px;
  border: 1px solid var(--line-strong); border-radius: 8px; background: var(--bg); cursor: pointer;
}
.choice input { position: absolute; opacity: 0; pointer-events: none; }
.choice:has(input:checked) { border-color: var(--accent); background: var(--accent-tint); color: var(--accent); }
:host([kbd]) .choice:has(input:focus-visible) { outline: 2px solid var(--accent); outline-offset: 2px; }
.dot { width: 7px; height: 7px; border-radius: 50%; background: #12b76a; box-shadow: 0 0 0 2px #d1fadf; }
.legend { margin: 8px 2px 0; color: var(--muted); font-size: 12px; display: flex; align-items: center; gap: 6px; }
.callout {
  display: flex; align-items: flex-start; gap: 8px; margin-top: 12px; padding: 9px 12px;
  border: 1px solid; border-radius: 10px; font-size: 12.5px;
}
.callout svg { flex: none; margin-top: 2px; }
.callout .go { margin-left: auto; flex: none; }
.callout.info { background: var(--accent-tint); border-color: var(--accent-line); color: var(--accent); }
.callout.ok { background: var(--ok-bg); border-color: var(--ok-line); color: var(--ok-text); }
.callout.warn { background: var(--warn-bg); border-color: var(--warn-line); color: var(--warn-text); }
.callout.err { background: var(--err-bg); border-color: var(--err-line); color: var(--err-text); }
.foot { display: flex; align-items: center; gap: 8px; padding: 12px 18px 16px; border-top: 1px solid var(--line); }
.foot .hint { color: var(--muted); font-size: 12px; margin-right: auto; }
.foot.guard { background: var(--warn-bg); color: var(--warn-text); }
.btn { padding: 6px 14px; border-radius: 8px; border: 1px solid var(--line-strong); background: var(--bg); }
.btn.primary { background: var(--accent); border-color: var(--accent); color: #fff; }
.toast {
  position: fixed; top: 16px; left: 50%; z-index: 10; display: flex; align-items: center; gap: 6px;
  padding: 8px 14px; border-radius: 10px; border: 1px solid; font-size: 12.5px;
  transform: translate(-50%, -160%); opacity: 0; transition: transform .2s ease, opacity .2s ease; pointer-events: none;
}
.toast.ok { background: var(--ok-bg); border-color: var(--ok-line); color: var(--ok-text); }
.toast.err { background: var(--err-bg); border-color: var(--err-line); color: var(--err-text); }
.toast.show { transform: translate(-50%, 0); opacity: 1; }
@media (max-width: 800px) {
  .badge { padding: 2px 5px; gap: 3px; font-size: 10px; }
}
@media (max-width: 600px) {
  .row { flex-wrap: wrap; }
  .screen { min-width: 0; width: 100%; }
}
`;

export class DevSettingsEntry extends HTMLElement {
  static commandBackend(invoke) {
    return commandBackend(invoke);
  }

  constructor() {
    super();
    this._backend = null;
    this._state = null;
    this._draft = null;
    this._status = 'idle';
    this._saving = false;
    this._guard = false;
    this._timer = 0;
    this._toastTimer = 0;
    // Reads started before the last save answer what was stored before it; they are dropped.
    this._reads = 0;
    this._readsBeforeSave = 0;
    this._onKey = (e) => { if (e.key === 'Tab') this.setAttribute('kbd', ''); };
    this._onMouse = () => this.removeAttribute('kbd');
    this._onVisible = () => { if (!document.hidden && this.isOpen) this._load('poll'); };
  }

  get backend() { return this._backend; }
  set backend(value) { this._backend = value || null; }
  get isOpen() { return Boolean(this._dialog?.open); }

  connectedCallback() {
    // Installed on every connection, so that a moved element keeps its keyboard rings.
    document.addEventListener('keydown', this._onKey, true);
    document.addEventListener('mousedown', this._onMouse, true);
    document.addEventListener('visibilitychange', this._onVisible);
    if (this.shadowRoot) return;
    this.setAttribute('data-drag-region', 'false');
    const root = this.attachShadow({ mode: 'open' });
    const label = this.getAttribute('label') || 'DEV 开发版';
    root.innerHTML = `<style>${STYLE}</style>
<button class="badge" type="button" aria-haspopup="dialog" aria-label="${escapeMarkup(label)}：打开开发版设置">${escapeMarkup(label)}${ICON.gear}</button>
<dialog aria-labelledby="devTitle" data-drag-region="false"><div class="frame">
  <div class="head"><div><h2 id="devTitle">开发版设置</h2><p>只在开发版里出现，正式版没有这些设置</p></div>
    <button class="icon-btn x" type="button" data-act="close" aria-label="关闭" title="关闭">${ICON.close}</button></div>
  <div class="body"></div>
  <div class="status" role="status" aria-live="polite"></div>
  <div class="foot"></div>
</div></dialog>
<div class="toast" role="status" aria-live="polite" data-drag-region="false"></div>`;
    this._badge = root.querySelector('.badge');
    this._dialog = root.querySelector('dialog');
    this._body = root.querySelector('.body');
    this._foot = root.querySelector('.foot');
    this._toast = root.querySelector('.toast');
    this._badge.addEventListener('click', () => this.open());
    this._dialog.addEventListener('cancel', (e) => {
      e.preventDefault();
      this.requestClose();
    });
    this._dialog.addEventListener('click', (e) => this._onClick(e));
    this._dialog.addEventListener('change', (e) => {
      const input = e.target.closest('input[type="radio"]');
      if (input) this._choose(input.dataset.uuid || null, true);
    });
  }

  disconnectedCallback() {
    this._stopPoll();
    document.removeEventListener('keydown', this._onKey, true);
    document.removeEventListener('mousedown', this._onMouse, true);
    document.removeEventListener('visibilitychange', this._onVisible);
  }

  async open() {
    if (!this._dialog) return;
    this._guard = false;
    if (!this._dialog.open) this._dialog.showModal();
    this._dialog.appendChild(this._toast);
    this._dialog.focus();
    this._toggled(true);
    this._render();
    await this._load('open');
    this._stopPoll();
    if (!this.isOpen) return;
    this._timer = setInterval(() => {
      if (!document.hidden) this._load('poll');
    }, POLL_MS);
  }

  requestClose() {
    if (this._dirty() && !this._guard) {
      this._guard = true;
      this._renderFoot();
      this._foot.querySelector('[data-act="keep"]')?.focus();
      return;
    }
    this._close();
  }

  _close() {
    this._stopPoll();
    this._guard = false;
    if (this._dialog.open) this._dialog.close();
    this.shadowRoot.appendChild(this._toast);
    this._toggled(false);
    this._badge.focus();
  }

  _stopPoll() {
    if (this._timer) clearInterval(this._timer);
    this._timer = 0;
  }

  _toggled(open) {
    this.dispatchEvent(new CustomEvent('dev-settings-toggle', { detail: { open }, bubbles: true, composed: true }));
  }

  _dirty() {
    return this._state !== null && this._draft !== (this._state.selected ?? null);
  }

  async _load(mode) {
    if (!this._backend) {
      this._status = 'failed';
      this._render();
      return;
    }
    if (mode !== 'poll') {
      this._status = 'loading';
      this._render();
    }
    const read = ++this._reads;
    try {
      const answer = await this._backend.getState();
      if (read <= this._readsBeforeSave) return;
      const previous = this._status;
      const changed = JSON.stringify(answer) !== JSON.stringify(this._state);
      const clean = this._state === null || this._draft === (this._state.selected ?? null);
      this._state = answer;
      if (mode === 'open' || clean) this._draft = answer.selected ?? null;
      this._status = 'ready';
      if (!(mode === 'poll' && !changed && previous !== 'failed')) this._render();
    } catch (err) {
      if (mode === 'poll') return;
      console.error('[开发版设置] 读取失败', err);
      this._status = 'failed';
      this._render();
    }
  }

  _onClick(e) {
    if (e.target === this._dialog) {
      this.requestClose();
      return;
    }
    const button = e.target.closest('button');
    if (!button || button.disabled) return;
    const act = button.dataset.act;
    if (act === 'close' || act === 'cancel') this.requestClose();
    else if (act === 'discard') this._close();
    else if (act === 'keep') {
      this._guard = false;
      this._renderFoot();
    } else if (act === 'refresh') this._load('refresh');
    else if (act === 'identify-all') this._identify(null, null, false);
    else if (act === 'identify') this._identify(button.dataset.display, button.dataset.label, false);
    else if (act === 'adopt') this._choose(button.dataset.uuid, false);
    else if (act === 'save') this._save();
  }

  _choose(uuid, fromRadio) {
    this._draft = uuid;
    this._guard = false;
    this._render();
    if (fromRadio) {
      const selector = uuid === null ? 'input[data-uuid=""]' : `input[data-uuid="${CSS.escape(uuid)}"]`;
      this._body.querySelector(selector)?.focus();
    }
    const option = this._state?.options?.find((o) => o.space_uuid === uuid);
    if (option) this._identify(option.display_id, place(option), true);
  }

  async _identify(displayId, label, quiet) {
    if (!this._backend) return;
    try {
      await this._backend.identify(displayId, label);
    } catch (err) {
      console.error('[开发版设置] 识别屏幕失败', err);
      if (!quiet) this._showToast('err', '无法显示屏幕编号，请重试');
    }
  }

  async _save() {
    this._saving = true;
    this._renderFoot();
    const draft = this._draft;
    this._readsBeforeSave = this._reads;
    try {
      await this._backend.save(draft);
      if (this._state) this._state.selected = draft;
      this._close();
      this._showToast('ok', '已保存，下次重启生效');
    } catch (err) {
      console.error('[开发版设置] 保存失败', err);
      this._showToast('err', '保存失败，请重试');
    } finally {
      this._saving = false;
      if (this.isOpen) this._renderFoot();
    }
  }

  _showToast(kind, text) {
    clearTimeout(this._toastTimer);
    const toast = this._toast;
    toast.className = `toast ${kind}`;
    toast.innerHTML = `${kind === 'ok' ? ICON.check : ICON.alert}<span>${escapeMarkup(text)}</span>`;
    requestAnimationFrame(() => toast.classList.add('show'));
    this._toastTimer = setTimeout(() => toast.classList.remove('show'), TOAST_MS);
  }

  _render() {
    if (!this._body) return;
    this._body.innerHTML = this._bodyHtml();
    this._renderFoot();
  }

  _bodyHtml() {
    const ready = this._status === 'ready';
    const unsupported = ready && !this._state?.supported;
    const tools = unsupported ? '' : `<div class="tools">
      <button class="tool" type="button" data-act="identify-all" ${ready ? '' : 'disabled'}>${ICON.target}识别屏幕</button>
      <button class="tool" type="button" data-act="refresh">${ICON.refresh}刷新</button></div>`;
    const head = `<div class="sec-head"><div><h3>重启后窗口出现在</h3>
      <p>改完代码自动重启后窗口只放到这里，不抢焦点；保存后下次重启生效</p></div>${tools}</div>`;
    let content;
    if (this._status === 'idle' || this._status === 'loading') {
      content = '<div class="ph"></div><div class="ph"></div>';
    } else if (this._status === 'failed') {
      content = callout('err', escapeMarkup('读取桌面列表失败，请点右上角刷新重试。已保存的选择不会被清空。'));
    } else if (unsupported) {
      content = callout('warn', escapeMarkup('当前系统不支持这项设置（目前只支持 macOS）。'));
    } else {
      content = this._listHtml();
    }
    return `<section>${head}${content}</section>`;
  }

  _listHtml() {
    const draft = this._draft;
    const options = this._state.options || [];
    const rows = [`<div class="row"><div class="screen">不固定</div><div class="choices">
      <label class="choice"><input type="radio" name="space" data-uuid="" ${draft === null ? 'checked' : ''}>和原来一样，弹在当前桌面</label></div></div>`];
    for (const group of groupByScreen(options)) {
      const first = group[0];
      const n = escapeMarkup(first.screen_number);
      const name = first.screen_name ? `<span class="name">${escapeMarkup(first.screen_name)}</span>` : '';
      const choices = group.map((o) => `<label class="choice"><input type="radio" name="space" data-uuid="${escapeMarkup(o.space_uuid)}" ${o.space_uuid === draft ? 'checked' : ''}>桌面 ${escapeMarkup(o.desktop_number)}${o.window_here ? '<span class="dot" role="img" aria-label="窗口在这" title="这个窗口现在在这里"></span>' : ''}</label>`).join('');
      rows.push(`<div class="row"><div class="screen">屏幕 ${n}${first.is_primary_screen ? '<span class="tag">主屏</span>' : ''}${name}</div>
        <div class="choices" role="radiogroup" aria-label="屏幕 ${n} 的桌面">${choices}</div>
        <button class="icon-btn" type="button" data-act="identify" data-display="${escapeMarkup(first.display_id)}" data-label="屏幕 ${n}" title="在屏幕 ${n} 上显示红框和编号" aria-label="在屏幕 ${n} 上标出">${ICON.monitor}</button></div>`);
    }
    let html = `<div class="list">${rows.join('')}</div>`;
    if (options.some((o) => o.window_here)) {
      html += '<p class="legend"><span class="dot"></span>绿点 = 这个窗口现在所在的桌面</p>';
    }
    const picked = pickCallout({ options }, draft);
    if (picked) {
      const adopt = picked.adopt ? `<button class="tool go" type="button" data-act="adopt" data-uuid="${escapeMarkup(picked.adopt)}">${ICON.window}设为这个位置</button>` : '';
      html += callout(picked.kind, picked.html, adopt);
    }
    return html;
  }

  _renderFoot() {
    if (!this._foot) return;
    if (this._guard) {
      this._foot.className = 'foot guard';
      this._foot.innerHTML = `<span class="hint">有还没保存的修改，确定放弃吗？</span>
        <button class="btn" type="button" data-act="discard">放弃修改</button>
        <button class="btn primary" type="button" data-act="keep">继续编辑</button>`;
      return;
    }
    const dirty = this._dirty();
    const canSave = this._status === 'ready' && dirty && !this._saving;
    this._foot.className = 'foot';
    this._foot.innerHTML = `<span class="hint">${dirty ? '已修改，保存后下次重启生效' : ''}</span>
      <button class="btn" type="button" data-act="cancel">取消</button>
      <button class="btn primary" type="button" data-act="save" ${canSave ? '' : 'disabled'}>${this._saving ? '保存中…' : '保存'}</button>`;
  }
}

function callout(kind, html, extra = '') {
  const icon = kind === 'ok' ? ICON.check : kind === 'info' ? ICON.window : ICON.alert;
  return `<div class="callout ${kind}">${icon}<span>${html}</span>${extra}</div>`;
}

if (!customElements.get('dev-settings-entry')) {
  customElements.define('dev-settings-entry', DevSettingsEntry);
  globalThis.DevSettingsEntry = DevSettingsEntry;
}
