// Drawing the keyboard models as SVG markup: the large picture the pages click on, the
// thumbnails of the model picker and the sample keys of the legend. Every text that
// reaches the markup is escaped; key names may come from an edited settings file.
import { modelLayouts, themeOf, themes, hasGeometry } from './keyboard-models.js';
import { capLegend, keyLabel, macSeenLabel } from './keys.js';
import { escapeHtml } from './escape.js';
import { badgeColor, badgeLetter } from './badge.js';

const U = 54;
const r2 = (n) => Math.round(n * 100) / 100;

let measureContext;

// Where no document exists (unit tests), every character counts as one size wide.
function textWidth(text, size, face) {
  if (measureContext === undefined) {
    measureContext = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d');
  }
  if (!measureContext) return Array.from(text).length * size;
  measureContext.font = `bold ${size}px ${face}`;
  return measureContext.measureText(text).width;
}

export function fitLabel(text, size, maxWidth, face) {
  const chars = Array.from(String(text ?? ''));
  if (textWidth(chars.join(''), size, face) <= maxWidth) return chars.join('');
  let n = chars.length - 1;
  while (n > 1 && textWidth(`${chars.slice(0, n).join('')}…`, size, face) > maxWidth) n -= 1;
  return `${chars.slice(0, Math.max(n, 1)).join('')}…`;
}

function text(content, x, y, size, fill, extra = '') {
  return `<text x="${r2(x)}" y="${r2(y)}" font-size="${r2(size)}" fill="${fill}"${extra}>${escapeHtml(content)}</text>`;
}
const centred = (content, x, y, size, fill, bold = false) =>
  text(content, x, y, size, fill, ` text-anchor="middle"${bold ? ' font-weight="700"' : ''}`);

function rect(x, y, w, h, rx, fill, extra = '') {
  return `<rect x="${r2(x)}" y="${r2(y)}" width="${r2(Math.max(w, 0))}" height="${r2(Math.max(h, 0))}" rx="${rx}" fill="${fill}"${extra}/>`;
}

// An icon is an image address ({src}) or a letter badge ({letter, color}).
export function drawIcon(icon, cx, cy, size) {
  if (icon.src) {
    return `<image href="${escapeHtml(icon.src)}" x="${r2(cx - size / 2)}" y="${r2(cy - size / 2)}" width="${r2(size)}" height="${r2(size)}" preserveAspectRatio="xMidYMid meet"/>`;
  }
  return rect(cx - size / 2, cy - size / 2, size, size, r2(size / 4), escapeHtml(icon.color ?? badgeColor('')), ' stroke="#fff" stroke-width="1.2"')
    + centred(icon.letter ?? '', cx, cy + 0.2 * size, 0.55 * size, '#fff', true);
}

export function letterIcon(name) {
  return { letter: badgeLetter(name), color: badgeColor(name) };
}

function keyColours(theme, mark, calibrated) {
  if (mark) {
    return mark.scoped
      ? { top: '#7FA4FF', side: '#5F86E8', text: '#FFFFFF', sub: 'rgba(255,255,255,.78)' }
      : { top: '#2F6BFF', side: '#1F4FCC', text: '#FFFFFF', sub: 'rgba(255,255,255,.78)' };
  }
  if (calibrated) return { top: '#FFF3E0', side: '#E9C79A', text: theme.text, sub: theme.sub };
  return { top: theme.top, side: theme.side, text: theme.text, sub: theme.sub };
}

const lastLine = (legendText) => legendText.split('\n').pop();
const bigGlyph = /^[A-Z0-9←↑↓→/*\-+.=]$/;
const arrowGlyph = /^[◀▲▼▶]$/;

function markContent(box, mark, c, tname, theme, legendText) {
  const { x, y, w, h } = box;
  const cx = x + w / 2;
  const maxW = w - (tname === 'mech' ? 12 : 8);
  const label = () => fitLabel(mark.label, 0.213 * U, maxW, theme.face);
  if (h > 0.6 * U) {
    const legendLine = lastLine(legendText) || '空格';
    const head = centred(legendLine, cx, y + 0.34 * h, 0.19 * U, c.sub);
    if (mark.icon) return head + drawIcon(mark.icon, cx, y + 0.64 * h, 0.37 * U);
    return head + centred(label(), cx, y + 0.76 * h, 0.213 * U, c.text, true);
  }
  if (mark.icon) return drawIcon(mark.icon, cx, y + h / 2, 0.7 * h);
  return centred(fitLabel(mark.label, 0.2 * U, maxW, theme.face), cx, y + 0.72 * h, 0.2 * U, c.text, true);
}

function calibratedContent(box, face, mark, c, tname, theme, legendText, reported) {
  const cx = box.x + box.w / 2;
  const printed = legendText.replace('\n', ' ');
  if (mark) {
    const maxW = box.w - (tname === 'mech' ? 12 : 8);
    let out = centred(printed, cx, face.y + 0.27 * face.h, 0.155 * U, c.sub)
      + centred(`Mac ${macSeenLabel(reported)}`, cx, face.y + 0.54 * face.h, 0.155 * U, c.sub);
    if (mark.icon) out += drawIcon(mark.icon, cx, face.y + 0.8 * face.h, 0.26 * U);
    else out += centred(fitLabel(mark.label, 0.213 * U, maxW, theme.face), cx, face.y + 0.87 * face.h, 0.213 * U, c.text, true);
    return out;
  }
  return centred(printed, cx, face.y + 0.33 * face.h, 0.165 * U, '#9A7B55')
    + centred(macSeenLabel(reported), cx, face.y + 0.8 * face.h, 0.225 * U, '#B45F06', true);
}

function mechLegend(box, face, lg, c) {
  const cx = box.x + box.w / 2;
  const mid = face.y + face.h / 2;
  if (lg.text.includes('\n')) {
    const [upper, lower] = lg.text.split('\n');
    return centred(upper, cx, mid - 0.1 * face.h, 0.24 * U, c.text) + centred(lower, cx, mid + 0.36 * face.h, 0.24 * U, c.text);
  }
  if (bigGlyph.test(lg.text)) return centred(lg.text, cx, mid + 0.14 * U, 0.4 * U, c.text);
  const size = Math.min(0.2 * U, ((box.w - 10) / Array.from(lg.text).length) * 1.7);
  return centred(lg.text, cx, mid + 0.36 * size, size, c.text);
}

function appleLegend(box, lg, c) {
  const { x, y, w, h } = box;
  const cx = x + w / 2;
  const bottom = y + h - 0.14 * U;
  if (lg.fn) return centred(lg.text, cx, bottom, 0.15 * U, c.sub);
  if (lg.word) {
    const size = Array.from(lg.text).length > 5 ? 0.16 * U : 0.17 * U;
    const word = lg.right
      ? text(lg.text, x + w - 0.12 * U, bottom, size, c.sub, ' text-anchor="end"')
      : text(lg.text, x + 0.12 * U, bottom, size, c.sub);
    if (!lg.symbol) return word;
    const symbol = lg.right
      ? text(lg.symbol, x + 0.14 * U, y + 0.3 * U, 0.2 * U, c.sub)
      : text(lg.symbol, x + w - 0.14 * U, y + 0.3 * U, 0.2 * U, c.sub, ' text-anchor="end"');
    return word + symbol;
  }
  if (lg.text.includes('\n')) {
    const [upper, lower] = lg.text.split('\n');
    return centred(upper, cx, y + 0.4 * h, 0.2 * U, c.text) + centred(lower, cx, y + 0.78 * h, 0.24 * U, c.text);
  }
  if (arrowGlyph.test(lg.text)) return centred(lg.text, cx, y + h / 2 + 0.05 * U, 0.13 * U, c.sub);
  return centred(lg.text, cx, y + h / 2 + 0.12 * U, 0.34 * U, c.text);
}

function keyShapes(tname, box, c) {
  const { x, y, w, h } = box;
  if (tname === 'mech') {
    return rect(x, y, w, h, 7, c.side, ' class="sd"') + rect(x + 4, y + 2, w - 8, h - 9, 6, c.top, ' class="tp"');
  }
  return rect(x, y + 1.5, w, h, 6, c.side, ' class="sd"') + rect(x, y, w, h, 6, c.top, ' class="tp"');
}

function ownEntry(map, key) {
  if (!map || typeof map !== 'object' || !Object.hasOwn(map, key)) return undefined;
  return map[key];
}

function drawBigKey(key, tname, theme, marks, cal) {
  const box = { x: key.x * U + 3, y: key.y * U + 3, w: key.w * U - 6, h: key.h * U - 6 };
  if (key.kind === 'led') {
    return `<circle cx="${r2(box.x + box.w / 2)}" cy="${r2(box.y + box.h / 2)}" r="${r2(0.09 * U)}" fill="#CBD4E3"/>`;
  }
  const pos = key.code;
  const entry = tname === 'mech' ? ownEntry(cal, pos) : undefined;
  const reported = typeof entry === 'string' && entry !== '' ? entry : pos;
  const calibrated = reported !== pos;
  const mark = ownEntry(marks, reported) ?? null;
  const c = keyColours(theme, mark, calibrated);
  const face = { y: box.y + 2, h: box.h - 9 };
  const lg = capLegend(pos, tname);
  let content = '';
  if (key.kind === 'touch') {
    content = `<circle cx="${r2(box.x + box.w / 2)}" cy="${r2(box.y + box.h / 2)}" r="${r2(0.3 * Math.min(box.w, box.h))}" fill="none" stroke="${theme.sub}" stroke-width="1.2" opacity="0.7"/>`;
  } else if (calibrated) {
    content = calibratedContent(box, face, mark, c, tname, theme, lg.text, reported);
  } else if (mark) {
    content = markContent(box, mark, c, tname, theme, lg.text);
  } else if (lg.text !== '') {
    content = tname === 'mech' ? mechLegend(box, face, lg, c) : appleLegend(box, lg, c);
  }
  let tip = keyLabel(pos);
  if (calibrated) tip += `（Mac 认成${keyLabel(reported)}）`;
  if (mark?.full) tip += ` → ${mark.full}`;
  const cls = key.kind === 'touch' ? 'k' : 'k click';
  return `<g class="${cls}" data-code="${escapeHtml(reported)}" data-pos="${escapeHtml(pos)}"><title>${escapeHtml(tip)}</title>${keyShapes(tname, box, c)}${content}</g>`;
}

function drawBig(id, marks, cal) {
  const g = modelLayouts[id]();
  const tname = themeOf(id);
  const theme = themes[tname];
  const M = tname === 'mech' ? 18 : 14;
  const W = g.width * U + 2 * M;
  const H = g.height * U + 2 * M;
  const body = g.laptop
    ? rect(0, 0, W, H, 22, theme.body, ` stroke="${theme.outline}"`)
    : rect(0.5, 0.5, W - 1, H - 1, tname === 'apple' ? 20 : 16, theme.body, ` stroke="${theme.outline}"`);
  const keys = g.keys.map((k) => drawBigKey(k, tname, theme, marks, cal)).join('');
  return `<svg class="kb-svg kb-${tname}" viewBox="0 0 ${r2(W)} ${r2(H)}" font-family="${escapeHtml(theme.face)}" xmlns="http://www.w3.org/2000/svg">`
    + `${body}<g transform="translate(${M},${M})">${keys}</g></svg>`;
}

function drawMiniKey(k, laptop) {
  const x = 10 + k.x * 20 + 1.2;
  const y = 10 + k.y * 20 + 1.2;
  const w = k.w * 20 - 2.4;
  const h = k.h * 20 - 2.4;
  if (k.kind === 'led') return `<circle cx="${r2(x + w / 2)}" cy="${r2(y + h / 2)}" r="2" fill="#CBD4E3"/>`;
  if (k.kind === 'touch') {
    return rect(x, y, w, h, 3, '#2A2D33')
      + `<circle cx="${r2(x + w / 2)}" cy="${r2(y + h / 2)}" r="${r2(0.32 * h)}" fill="none" stroke="#8C93A0"/>`;
  }
  if (laptop) return rect(x, y, w, h, 3, '#24272D');
  return rect(x, y, w, h, 3.5, '#fff', ' stroke="#B8C2D2" stroke-width="1.2"');
}

function drawMini(id) {
  const g = modelLayouts[id]();
  const W = g.width * 20 + 20;
  const A = g.height * 20 + 20;
  const H = g.laptop ? A + 64 : A;
  const body = g.laptop
    ? rect(0, 0, W, H, 14, '#D9DDE3', ' stroke="#C3C8D0"')
      + rect(0.3 * W, A + 6, 0.4 * W, 50, 8, '#CDD2D9', ' stroke="#BEC4CC"')
    : rect(0.5, 0.5, W - 1, H - 1, 12, '#EEF1F6', ' stroke="#D3D9E3"');
  const keys = g.keys.map((k) => drawMiniKey(k, g.laptop)).join('');
  const width = r2(Math.min(100, (W / 470) * 100));
  return `<svg class="kb-mini" viewBox="0 0 ${r2(W)} ${r2(H)}" style="width:${width}%;height:auto" aria-hidden="true" xmlns="http://www.w3.org/2000/svg">${body}${keys}</svg>`;
}

export function drawKeyboard(id, mode, marks = {}, cal = {}) {
  if (!hasGeometry(id)) return '';
  return mode === 'mini' ? drawMini(id) : drawBig(id, marks ?? {}, cal ?? {});
}

const legendKinds = {
  b: { upper: 'F2', lower: '回车', top: '#2F6BFF', side: '#1F4FCC', upperFill: 'rgba(255,255,255,.78)', lowerFill: '#FFFFFF' },
  s: { upper: 'F5', lower: '微信', top: '#7FA4FF', side: '#5F86E8', upperFill: 'rgba(255,255,255,.78)', lowerFill: '#FFFFFF' },
  o: { upper: 'Ctrl', lower: '⌘ Cmd', top: '#FFF3E0', side: '#E9C79A', upperFill: '#9A7B55', lowerFill: '#B45F06' },
};

export function drawLegendKey(id, kind) {
  const k = legendKinds[kind] ?? legendKinds.b;
  const tname = themeOf(id);
  const face = themes[tname].face;
  const mech = tname === 'mech';
  const shapes = mech
    ? rect(0, 0, 48, 48, 7, k.side) + rect(4, 2, 40, 39, 6, k.top)
    : rect(0, 1.5, 48, 48, 6, k.side) + rect(0, 0, 48, 48, 6, k.top);
  const texts = mech && kind === 'o'
    ? centred(k.upper, 24, 2 + 0.33 * 39, 0.165 * U, k.upperFill) + centred(k.lower, 24, 2 + 0.8 * 39, 0.225 * U, k.lowerFill, true)
    : centred(k.upper, 24, 0.34 * 48, 0.19 * U, k.upperFill) + centred(k.lower, 24, 0.76 * 48, 0.213 * U, k.lowerFill, true);
  return `<svg class="kb-legend-key" viewBox="0 0 48 ${mech ? 48 : 49.5}" aria-hidden="true" font-family="${escapeHtml(face)}" xmlns="http://www.w3.org/2000/svg">${shapes}${texts}</svg>`;
}
