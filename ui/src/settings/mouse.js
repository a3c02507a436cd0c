// The page "鼠标": what the middle and side buttons do, and the scroll direction of the
// wheel and the trackpad with a live test fed by the native side's scroll reports.
import { escapeHtml, invokeCommand } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerMarker } from './page-hooks.js';
import { commitChange, showToast } from './shell.js';
import { startRecording } from './recorder.js';
import { scrollDirections, textOf } from './scenes-data.js';

const $ = (id) => document.getElementById(id);
const cfg = () => shell.workingConfig;

const buttons = [
  ['左键', ''], ['右键', ''], ['中键', '按下滚轮'], ['侧键（靠后）', '拇指旁边靠后的那个'], ['侧键（靠前）', '拇指旁边靠前的那个'],
];
const choices = [
  ['keep', '保持原样'], ['back', '后退'], ['forward', '前进'], ['mission', '调度中心（看所有窗口）'], ['desktop', '显示桌面'],
  ['copy', '复制（⌘C）'], ['paste', '粘贴（⌘V）'], ['key', '按一个键…'],
];
const nowTexts = {
  mouse: { classic: '滚轮往下滚，页面往下走', natural: '滚轮往下滚，页面往上走' },
  pad: { classic: '两指往上推，页面往上走', natural: '两指往上推，页面往下走（像推手机屏幕）' },
};
const gradients = ['#7FB0FF,#2F6BFF', '#8BE4F8,#2F9BFF', '#FFC98B,#F2862E', '#9BE7B8,#1FA971', '#C9B4FF,#7A5CF0', '#FFB1B8,#E5484D'];

const page = { tab: 'keys', asked: false, over: false, arrowTimer: null, tipTimer: null, viewReady: false };

// The web view numbers the middle button 1 and the right button 2; the system the other way.
const systemNumber = (b) => (b === 1 ? 2 : b === 2 ? 1 : b);

function mouseChoice(n) {
  const v = cfg().mouse?.[String(n)];
  return typeof v === 'string' ? v : 'keep';
}

function rowsMarkup(off) {
  const rows = buttons.map(([name, hint], n) => {
    let control = '<span class="muted">保持原样（不能改）</span>';
    if (n >= 2) {
      const current = mouseChoice(n);
      const opts = choices.map(([v, t]) => `<option value="${v}"${v === current ? ' selected' : ''}>${t}</option>`).join('');
      let key = '';
      if (current === 'key') {
        const label = cfg().mouseKey?.[String(n)]?.toLabel;
        key = `<button type="button" class="keybtn" data-mouse-key="${n}">${typeof label === 'string' && label ? escapeHtml(label) : '点这里录一个键'}</button>`;
      }
      // The choice and its key button wrap as one group, so a narrow row moves the key
      // button under the choice instead of squeezing the name.
      control = `<span class="mact"><select class="sel" aria-label="${name}改成" data-mouse-sel="${n}"${off ? ' tabindex="-1"' : ''}>${opts}</select>${key}</span>`;
    }
    return `<div class="rowi mrow" data-mrow="${n}"><span class="mnum">${n + 1}</span><span class="grow"><b>${name}</b>${hint ? `<span class="muted">${hint}</span>` : ''}</span>${control}</div>`;
  }).join('');
  const catcher = off ? '<div class="catcher" tabindex="0" role="button" aria-label="下面的设置要先打开上面的开关" data-mouse-catch></div>' : '';
  return `<div class="rows">${rows}</div><p class="muted mnote">左键和右键不能改，免得改错了没法点。</p>${catcher}`;
}

function segment(device) {
  const v = cfg().scroll?.[device];
  return `<span class="seg">${['classic', 'natural'].map((d) => `<button type="button" data-scroll-set="${device}:${d}"${v === d ? ' class="on"' : ''}>${scrollDirections[d]}</button>`).join('')}</span>`;
}

function scrollPanelMarkup() {
  const s = cfg().scroll ?? {};
  const on = cfg().scenes?.scroll === true;
  const now = (device) => textOf(nowTexts[device], s[device], '');
  return `<div class="set-row"><b class="grow">鼠标和触控板分开设方向</b><button type="button" class="switch" role="switch" aria-checked="${on}" aria-label="鼠标和触控板分开设方向" data-scene-sw="scroll"></button></div>`
    + '<div class="set-row scroll-row"><div class="grow"><div class="t">鼠标滚轮 <button type="button" class="help sm keep" aria-label="鼠标滚轮说明">?<span class="pop dn">「传统滚动」：滚轮往下滚，页面往下走，Windows 电脑一直是这样。<br>「自然滚动」：滚轮往下滚，页面往上走，和触控板、手机推屏幕一个感觉。'
    + `<label class="chk pop-chk"><input type="checkbox" data-scroll-smooth${s.smooth === true ? ' checked' : ''}>鼠标滚动更顺滑（不再一格一格地跳）</label><span class="pop-note">妙控鼠标（苹果鼠标）滚起来和触控板一样，按「触控板」那行算</span></span></button></div>`
    + `<div class="d">现在：${now('mouse')}</div></div>${segment('mouse')}</div>`
    + '<div class="set-row scroll-row"><div class="grow"><div class="t">触控板 <button type="button" class="help sm" aria-label="触控板说明">?<span class="pop dn">「自然滚动」：两指往上推，页面往下走，就像推手机屏幕，Mac 默认这样。<br>「传统滚动」：两指往上推，页面往上走，和 Windows 笔记本触控板一样。</span></button></div>'
    + `<div class="d">现在：${now('pad')}</div></div>${segment('pad')}</div>`;
}

export function renderMousePage() {
  if (!cfg()) return;
  const on = cfg().scenes?.mouse === true;
  const sw = $('mouseSw');
  sw.setAttribute('aria-checked', String(on));
  $('mouseRows').classList.toggle('off', !on);
  $('mouseRows').innerHTML = rowsMarkup(!on);
  $('scrollPanel').innerHTML = scrollPanelMarkup();
  if (on) hideTip();
}

// --- tabs and scroll testing ----------------------------------------------------------

export function placeInk() {
  const tab = document.querySelector(`#mouseTabs [data-mtab="${page.tab}"]`);
  const ink = $('mouseInk');
  if (!tab || !ink) return;
  ink.style.left = `${tab.offsetLeft}px`;
  ink.style.width = `${tab.offsetWidth}px`;
}

export function selectTab(tab) {
  page.tab = tab === 'scroll' ? 'scroll' : 'keys';
  for (const el of document.querySelectorAll('#mouseTabs [data-mtab]')) {
    const on = el.dataset.mtab === page.tab;
    el.classList.toggle('on', on);
    el.setAttribute('aria-selected', String(on));
  }
  $('mouseKeysPane').hidden = page.tab !== 'keys';
  $('mousePicCard').hidden = page.tab !== 'keys';
  $('scrollPane').hidden = page.tab !== 'scroll';
  $('scrollCard').hidden = page.tab !== 'scroll';
  placeInk();
  if (page.tab === 'scroll') prepareView();
  else hideTip();
  reevaluateScrollTest();
}

export function reevaluateScrollTest() {
  const wanted = shell.currentPage === 'mouse' && page.tab === 'scroll' && !document.hidden;
  if (wanted === page.asked) return;
  page.asked = wanted;
  invokeCommand('set_scroll_testing', { on: wanted }).catch(() => {});
}

const mountain = '<svg viewBox="0 0 40 30" aria-hidden="true"><path d="M4 25l10-11 7 7 5-5 10 9" fill="none" stroke="#fff" stroke-width="2" stroke-linejoin="round" stroke-linecap="round"/></svg>';

function prepareView() {
  const view = $('scrollView');
  if (!page.viewReady) {
    page.viewReady = true;
    view.innerHTML = Array.from({ length: 40 }, (_, i) => `<div class="sv-block"><span class="sv-pic" style="background:linear-gradient(135deg,${gradients[i % 6]})">${mountain}<b>${i + 1}</b></span><span class="sv-bars"><i></i><i></i><i></i></span></div>`).join('');
  }
  // A route may choose the tab before its page is shown, when the view has no height yet.
  if (view.clientHeight === 0) queueMicrotask(centreView);
  else centreView();
}

function centreView() {
  const view = $('scrollView');
  if (view.scrollTop === 0) view.scrollTop = (view.scrollHeight - view.clientHeight) / 2;
}

export function scrollCue(text) {
  const cue = $('scrollCue');
  cue.textContent = text;
  cue.classList.remove('fresh');
  void cue.offsetWidth;
  cue.classList.add('fresh');
  $('scrollResult').hidden = true;
}

export function onScrollTest(r) {
  if (shell.currentPage !== 'mouse' || page.tab !== 'scroll' || !page.over || !r) return;
  const pad = r.pad === true;
  const handUp = r.handUp === true;
  const pageDown = r.pageDown === true;
  const hand = pad ? (handUp ? '两指往上推' : '两指往下拉') : (handUp ? '滚轮往上滚' : '滚轮往下滚');
  const moved = pageDown ? '页面往下走' : '页面往上走';
  // SVG elements have no `hidden` property; the attribute itself is toggled.
  $('scrollPad').toggleAttribute('hidden', !pad);
  $('scrollWheel').toggleAttribute('hidden', pad);
  $('scrollWheel').classList.remove('idle-hint');
  $('lblPad').classList.toggle('on', pad);
  $('lblWheel').classList.toggle('on', !pad);
  const drawing = pad ? $('scrollPad') : $('scrollWheel');
  const [up, dn] = pad ? ['fg-up', 'fg-dn'] : ['wheel-up', 'wheel-dn'];
  drawing.classList.remove(up, dn);
  void drawing.getBoundingClientRect();
  drawing.classList.add(handUp ? up : dn);
  $('handArrow').hidden = false;
  $('handArrow').classList.toggle('up', handUp);
  $('pageArrow').hidden = false;
  $('pageArrow').classList.toggle('up', !pageDown);
  $('handText').textContent = hand;
  $('pageText').textContent = moved;
  clearTimeout(page.arrowTimer);
  page.arrowTimer = setTimeout(() => {
    $('handArrow').hidden = true;
    $('pageArrow').hidden = true;
  }, 1200);
  showResult(pad, handUp, pageDown, hand, moved, r.other === true);
}

function showResult(pad, handUp, pageDown, hand, moved, other) {
  const result = $('scrollResult');
  const warn = (html) => {
    result.innerHTML = `<svg class="tri" viewBox="0 0 20 20" aria-hidden="true"><use href="#i-warn"/></svg><span>${html}</span>`;
    result.classList.add('bad');
    result.hidden = false;
  };
  result.hidden = true;
  result.classList.remove('bad');
  if (cfg().scenes?.scroll !== true) return;
  if (other) {
    warn('Scroll Reverser 正在管滚动方向，这里的设置暂时不起作用。在它的菜单里关掉「反向」，或者退出它');
    return;
  }
  const chosen = cfg().scroll?.[pad ? 'pad' : 'mouse'];
  const matches = chosen === 'classic' ? pageDown === !handUp : pageDown === handUp;
  if (matches) return;
  const name = textOf(scrollDirections, chosen, '自然滚动');
  warn(`${hand}，${moved}，和你选的「${name}」<b>反了</b>。可能有别的软件也在改滚动方向`);
}

// --- the keys tab ---------------------------------------------------------------------

function hideTip() {
  clearTimeout(page.tipTimer);
  const tip = $('mouseTip');
  if (!tip) return;
  tip.hidden = true;
  tip.classList.remove('show');
}

function showTip(pointerY) {
  const card = $('mouseSwCard');
  card.classList.remove('nudge');
  void card.offsetWidth;
  card.classList.add('nudge');
  const panel = $('mouseKeysPane');
  const tip = $('mouseTip');
  let anchor = $('mouseRows').querySelector('.rows');
  if (pointerY !== null) {
    const row = [...$('mouseRows').querySelectorAll('.mrow')].find((r) => {
      const b = r.getBoundingClientRect();
      return pointerY >= b.top && pointerY <= b.bottom;
    });
    // The hint under a button's name is muted too; the anchor is the row's choice.
    if (row) anchor = row.querySelector('.mact > select, :scope > .muted') ?? row;
  }
  tip.hidden = false;
  tip.classList.add('show');
  const p = panel.getBoundingClientRect();
  const a = anchor.getBoundingClientRect();
  const w = tip.offsetWidth;
  const left = Math.min(Math.max(a.left - p.left, 0), Math.max(p.width - w, 0));
  tip.style.left = `${left}px`;
  tip.style.top = `${a.bottom - p.top + 10}px`;
  tip.style.setProperty('--arrow-x', `${Math.min(Math.max(a.left - p.left - left + 24, 14), w - 26)}px`);
  clearTimeout(page.tipTimer);
  page.tipTimer = setTimeout(hideTip, 4000);
}

function lightButton(webButton) {
  const n = systemNumber(webButton);
  const els = [document.querySelector(`#mousePic [data-zone="${webButton}"]`), document.querySelector(`#mouseRows [data-mrow="${n}"]`)];
  for (const el of els) el?.classList.add('hit');
  setTimeout(() => {
    for (const el of els) el?.classList.remove('hit');
  }, 500);
}

export function installMousePage() {
  pageHooks.renderMouse = renderMousePage;
  Object.assign(pageHooks.mouse, {
    selectTab, placeInk, onScrollTest, reevaluateScrollTest, scrollCue,
    forgetScrollTesting: () => { page.asked = false; },
  });
  registerMarker('[data-mtab]', (el) => selectTab(el.dataset.mtab));
  registerMarker('#mouseSw', () => {
    cfg().scenes.mouse = cfg().scenes?.mouse !== true;
    commitChange();
  });
  registerMarker('[data-mouse-catch]', (el, e) => showTip(e.detail === 0 ? null : e.clientY));
  registerMarker('[data-mouse-tip-on]', () => {
    cfg().scenes.mouse = true;
    hideTip();
    commitChange();
    showToast('已打开，侧键现在可以改了');
  });
  registerMarker('[data-mouse-key]', (el) => {
    const n = el.dataset.mouseKey;
    startRecording(el, 'combo', (key, mods, label) => {
      if (!cfg().mouseKey || typeof cfg().mouseKey !== 'object') cfg().mouseKey = {};
      cfg().mouseKey[n] = { to: key, toMods: mods, toLabel: label };
      commitChange();
    });
  });
  registerMarker('[data-scroll-set]', (el) => {
    const [device, value] = el.dataset.scrollSet.split(':');
    if (!cfg().scroll || typeof cfg().scroll !== 'object') cfg().scroll = {};
    cfg().scroll[device] = value;
    cfg().scenes.scroll = true;
    commitChange();
    scrollCue(device === 'mouse' ? '改好了，滚一下滚轮试试' : '改好了，两指推一下触控板试试');
  });
  const root = $('page-mouse');
  root.addEventListener('change', (e) => {
    const t = e.target;
    if (t.dataset?.mouseSel) {
      if (!cfg().mouse || typeof cfg().mouse !== 'object') cfg().mouse = {};
      cfg().mouse[t.dataset.mouseSel] = t.value;
      commitChange();
    } else if (t.hasAttribute?.('data-scroll-smooth')) {
      if (!cfg().scroll || typeof cfg().scroll !== 'object') cfg().scroll = {};
      cfg().scroll.smooth = t.checked;
      cfg().scenes.scroll = true;
      commitChange();
    }
  });
  root.addEventListener('keydown', (e) => {
    if ((e.key === 'Enter' || e.key === ' ') && e.target.matches?.('[data-mouse-catch]')) {
      e.preventDefault();
      showTip(null);
    }
  });
  document.addEventListener('click', (e) => {
    const tip = $('mouseTip');
    if (tip && !tip.hidden && e.target instanceof Element && !tip.contains(e.target) && !e.target.closest('[data-mouse-catch]')) hideTip();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') hideTip();
  });
  const pic = $('mousePicCard');
  pic.addEventListener('mousedown', (e) => {
    e.preventDefault();
    if (page.tab === 'scroll') selectTab('keys');
    lightButton(e.button);
  });
  pic.addEventListener('contextmenu', (e) => e.preventDefault());
  pic.addEventListener('mouseup', (e) => {
    if (e.button > 2) e.preventDefault();
  });
  const card = $('scrollCard');
  card.addEventListener('pointerenter', () => { page.over = true; });
  card.addEventListener('pointerleave', () => { page.over = false; });
  card.addEventListener('wheel', (e) => {
    const view = $('scrollView');
    if (view.contains(e.target)) return;
    e.preventDefault();
    view.scrollTop += e.deltaY;
  }, { passive: false });
}
