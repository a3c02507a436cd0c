// Lists of keyboard shortcuts as group cards, shared by the overlay and the settings
// window: filtering by a search text, counting, and balanced columns that follow the
// container's width.
import { escapeHtml } from './escape.js';

function searchTerms(query) {
  return String(query ?? '').trim().toLowerCase().split(/\s+/).filter(Boolean);
}

function itemMatches(group, item, terms) {
  if (terms.length === 0) return true;
  const keys = String(item.keys ?? '');
  const text = [group.name ?? '', item.title ?? '', keys, keys.replace(/ /g, '')].join(' ').toLowerCase();
  return terms.every((t) => text.includes(t));
}

function capsMarkup(keys) {
  return String(keys ?? '').split(' ').filter(Boolean).map((k) => `<span class="kc sm">${escapeHtml(k)}</span>`).join('');
}

function rowMarkup(item) {
  const off = item.on === false;
  return `<div class="sk${off ? ' off' : ''}"><span class="t">${escapeHtml(item.title ?? '')}</span>`
    + `${off ? '<span class="offtag">已关闭</span>' : ''}<span class="k">${capsMarkup(item.keys)}</span></div>`;
}

const itemsOf = (group) => (Array.isArray(group?.items) ? group.items.filter((i) => i && typeof i === 'object') : []);
const groupsOf = (groups) => (Array.isArray(groups) ? groups.filter((g) => g && typeof g === 'object') : []);

export function renderShortcutGroups(groups, query = '') {
  const terms = searchTerms(query);
  return groupsOf(groups).map((group) => {
    const rows = itemsOf(group).filter((item) => itemMatches(group, item, terms)).map(rowMarkup);
    if (rows.length === 0) return '';
    return `<div class="gcard"><h3>${escapeHtml(group.name ?? '')}</h3>${rows.join('')}</div>`;
  }).join('');
}

export function countShortcuts(groups) {
  return groupsOf(groups).reduce((n, g) => n + itemsOf(g).length, 0);
}

// --- balanced columns -------------------------------------------------------------------

const registered = new Set();
// Each card's place in its list. A fitted container holds the cards column by column, so a
// re-fit must not take that order for the list's own.
const listOrder = new WeakMap();
let observer = null;
let windowHooked = false;

function innerWidth(container) {
  const style = getComputedStyle(container);
  const pad = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  return Math.max(0, container.clientWidth - pad);
}

function numberOr(text, fallback) {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : fallback;
}

// Where the columns go: at most Cn, each at least Cw wide, G apart.
export function columnCount(width, minWidth, maxCount, gap) {
  if (!minWidth) return maxCount;
  return Math.max(1, Math.min(maxCount, Math.floor((width + gap) / (minWidth + gap))));
}

// Each card goes to the lowest column so far, the leftmost of equal ones.
function lowestColumn(totals) {
  let best = 0;
  for (let c = 1; c < totals.length; c += 1) if (totals[c] < totals[best]) best = c;
  return best;
}

export function distribute(heights, columns) {
  const totals = new Array(columns).fill(0);
  return heights.map((h) => {
    const best = lowestColumn(totals);
    totals[best] += h;
    return best;
  });
}

function refitIfWider(container) {
  const w = innerWidth(container);
  if (w !== 0 && String(w) !== container.dataset.w) fitColumns(container);
}

function register(container) {
  if (registered.has(container)) return;
  registered.add(container);
  if (!observer && typeof ResizeObserver === 'function') {
    observer = new ResizeObserver((entries) => {
      for (const e of entries) if (registered.has(e.target)) refitIfWider(e.target);
    });
  }
  observer?.observe(container);
  if (!windowHooked) {
    windowHooked = true;
    window.addEventListener('resize', () => { for (const c of registered) refitIfWider(c); });
  }
}

// Cards not seen before are new markup, whose document order is the list's.
function cardsInListOrder(container) {
  const cards = [...container.querySelectorAll('.gcard')];
  if (cards.some((card) => !listOrder.has(card))) cards.forEach((card, i) => listOrder.set(card, i));
  return cards.sort((a, b) => listOrder.get(a) - listOrder.get(b));
}

export function fitColumns(container) {
  if (!container) return;
  const cards = cardsInListOrder(container);
  const w = innerWidth(container);
  // The gap a previous fit set inline would hide the stylesheet's gap, which a class change
  // (the overlay's dense form) may have changed since.
  container.style.gap = '';
  if (cards.length === 0 || w === 0) {
    container.classList.remove('stacked');
    return;
  }
  const style = getComputedStyle(container);
  const cw = style.columnWidth === 'auto' ? 0 : numberOr(style.columnWidth, 0);
  const cn = style.columnCount === 'auto' ? 99 : numberOr(style.columnCount, 99);
  const gap = style.columnGap === 'normal' ? 0 : numberOr(style.columnGap, 0);
  const n = columnCount(w, cw, cn, gap);
  const columns = Array.from({ length: n }, () => {
    const col = document.createElement('div');
    col.className = 'col-stack';
    return col;
  });
  container.replaceChildren(...columns);
  container.classList.add('stacked');
  container.style.gap = `${gap}px`;
  const totals = new Array(n).fill(0);
  for (const card of cards) {
    const best = lowestColumn(totals);
    columns[best].append(card);
    const margin = parseFloat(getComputedStyle(card).marginBottom) || 0;
    totals[best] += card.getBoundingClientRect().height + margin;
  }
  container.dataset.w = String(w);
  register(container);
}
