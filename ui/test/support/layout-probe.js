// A probe put in front of a page (page.addInitScript): `window.__layoutFaults({ scope, mainSel })`
// waits until the layout has settled at the window's size and lists what a person would find
// wrong in the parts `scope` selects: text laid one or two characters per line, a text column
// under 120px, a title, heading or button label broken inside a word, a shortcut name or model
// description that leaves a character alone on a line, a quick card's title cut, a box that
// runs sideways out of the room its parent gives it, controls out of reach or on top of one
// another, and `mainSel` or the window scrolling sideways. Lines are measured character by
// character with Ranges; `text: false` leaves those checks out where only boxes matter.
import path from 'node:path';

export function installLayoutProbe() {
  const frame = () => new Promise((r) => requestAnimationFrame(r));

  // At the top, where the page head stands in full rather than over the scrolled content, and
  // after the transitions a resize starts (the key editor's width) have ended. Two frames let
  // the resize event and the resize observers of the first one take effect.
  async function settle(mainSel) {
    document.querySelector(mainSel).scrollTo(0, 0);
    window.scrollTo(0, 0);
    await frame();
    await frame();
    const moving = document.getAnimations().filter((a) => a instanceof CSSTransition);
    if (moving.length === 0) return;
    await Promise.race([Promise.all(moving.map((a) => a.finished.catch(() => {}))), new Promise((r) => setTimeout(r, 600))]);
    await frame();
  }

  const visible = (el) => el.checkVisibility({ visibilityProperty: true })
    && !el.closest('[hidden], .pop, .kp-wtip') && el.getBoundingClientRect().width > 0;

  const describe = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}`
    + `${el.classList.length ? `.${[...el.classList].join('.')}` : ''} "${el.textContent.trim().replace(/\s+/g, ' ').slice(0, 24)}"`;

  function textNodes(el, deep) {
    if (!deep) return [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE);
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const list = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) list.push(n);
    return list;
  }

  // The text as drawn, line by line, spaces left out (`deep`: with the text of the element's
  // children). `open` tells for each break whether the text offers one there (a space, a <wbr>
  // or a closing punctuation mark before it), that is whether it falls between words.
  const range = document.createRange();
  function drawnLines(el, deep) {
    const lines = [];
    const open = [];
    let lineTop = null;
    let gap = false;
    for (const node of textNodes(el, deep)) {
      if (node.previousSibling?.nodeName === 'WBR') gap = true;
      for (let i = 0; i < node.data.length; i++) {
        if (/\s/.test(node.data[i])) {
          gap = true;
          continue;
        }
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const box = range.getClientRects()[0];
        if (!box) continue;
        if (lineTop === null || box.top > lineTop + box.height / 2) {
          if (lineTop !== null) open.push(gap);
          lines.push('');
          lineTop = box.top;
        }
        gap = /[，、。；：！？）」』]/.test(node.data[i]);
        lines[lines.length - 1] += node.data[i];
      }
    }
    return { lines, open };
  }

  const blockOf = (el) => {
    for (let e = el; e; e = e.parentElement) if (getComputedStyle(e).display !== 'inline') return e;
    return el;
  };

  // Text laid one or two characters per line, and text columns too narrow to read. The
  // letters drawn inside icons are pictures, not text.
  function squeezedText(all) {
    const faults = [];
    for (const el of all) {
      if (el.closest('.qs-ico, .appicon') || !textNodes(el, false).some((n) => n.data.trim())) continue;
      const { lines } = drawnLines(el, false);
      if (lines.length < 2) continue;
      const text = lines.join('|');
      if (lines.every((l) => l.length <= 2)) faults.push(`${describe(el)} one or two characters per line: ${text}`);
      const width = blockOf(el).getBoundingClientRect().width;
      if (width < 120) faults.push(`${describe(el)} in a text column ${Math.round(width)}px wide: ${text}`);
    }
    return faults;
  }

  const wholeWords = 'h1, h2, h3, .alert > b, .cs-title, .kt-mtitle, .btn, .keybtn, .seg button, .mtabs button, '
    + '.kp-cell, .qs-t b, .kb-card b, .kb-card .muted, #ovlHead > span';

  // Titles, headings, button labels and the model cards' descriptions stand on one line or
  // break between words; shortcut names and the descriptions leave no character alone on a
  // line; a quick card shows its whole title.
  function brokenWords(all) {
    const faults = [];
    for (const el of all.filter((e) => e.matches(wholeWords))) {
      const { lines, open } = drawnLines(el, true);
      if (open.some((o) => !o)) faults.push(`${describe(el)} broken inside a word: ${lines.join('|')}`);
    }
    for (const el of all.filter((e) => e.matches('.sk .t, .kb-card .muted'))) {
      const { lines } = drawnLines(el, true);
      if (lines.length > 1 && lines.some((l) => l.length === 1)) faults.push(`${describe(el)} leaves a character alone: ${lines.join('|')}`);
    }
    for (const el of all.filter((e) => e.matches('.qs-t b'))) {
      if (el.scrollWidth > el.clientWidth + 1) faults.push(`${describe(el)} cut (${el.clientWidth} of ${el.scrollWidth}px)`);
    }
    return faults;
  }

  // The part of a control that shows, within every box that clips it, and whether all of it
  // can be reached: inside the window, beside (not under) a key editor that shares the row,
  // and inside every clipping box that cannot be scrolled that way.
  function placeOf(el, limit) {
    const r = el.getBoundingClientRect();
    const box = { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    let reach = r.left >= -1 && r.right <= limit + 1;
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      if (!/auto|scroll/.test(s.overflowX) && (r.left < c.left - 1 || r.right > c.right + 1)) reach = false;
      if (!/auto|scroll/.test(s.overflowY) && (r.top < c.top - 1 || r.bottom > c.bottom + 1)) reach = false;
      Object.assign(box, {
        left: Math.max(box.left, c.left), right: Math.min(box.right, c.right),
        top: Math.max(box.top, c.top), bottom: Math.min(box.bottom, c.bottom),
      });
    }
    return { box, reach, rect: r };
  }

  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1
    && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;

  // Controls out of reach or on top of one another. A key editor that floats over the page
  // (narrow windows) covers it by design.
  function misplacedControls(all) {
    const kp = document.querySelector('.kp.open');
    const kpBeside = kp && getComputedStyle(kp).position !== 'fixed';
    const pageLimit = kpBeside ? kp.getBoundingClientRect().left : innerWidth;
    const controls = all.filter((el) => el.matches('button, a[href], input, select, textarea, [role="switch"], [role="tab"], .qs-card'));
    const faults = [];
    const shown = [];
    for (const el of controls) {
      const inKp = Boolean(kp?.contains(el));
      const { box, reach, rect } = placeOf(el, inKp ? innerWidth : pageLimit);
      if (!reach) faults.push(`${describe(el)} out of reach (${Math.round(rect.left)}–${Math.round(rect.right)} × ${Math.round(rect.top)}–${Math.round(rect.bottom)})`);
      if (box.right - box.left > 1 && box.bottom - box.top > 1) shown.push({ el, box, inKp });
    }
    for (const [i, a] of shown.entries()) {
      for (const b of shown.slice(i + 1)) {
        if (a.el.contains(b.el) || b.el.contains(a.el) || (a.inKp !== b.inKp && !kpBeside)) continue;
        if (overlap(a.box, b.box)) faults.push(`${describe(a.el)} overlaps ${describe(b.el)}`);
      }
    }
    return faults;
  }

  // A box that runs out of its parent's content box sideways, into its padding or past it:
  // columns that no longer fit. Bands pulled out with negative margins do so on purpose, and a
  // parent that clips or scrolls keeps what runs out within reach.
  function boxesOut(all) {
    const inScope = new Set(all);
    const faults = [];
    for (const el of all) {
      const parent = el.parentElement;
      if (!inScope.has(parent)) continue;
      const s = getComputedStyle(el);
      const p = getComputedStyle(parent);
      if (/absolute|fixed/.test(s.position) || p.overflowX !== 'visible') continue;
      if (parseFloat(s.marginLeft) < 0 || parseFloat(s.marginRight) < 0) continue;
      const r = el.getBoundingClientRect();
      const c = parent.getBoundingClientRect();
      const left = c.left + parseFloat(p.borderLeftWidth) + parseFloat(p.paddingLeft);
      const right = c.right - parseFloat(p.borderRightWidth) - parseFloat(p.paddingRight);
      if (r.left < left - 1 || r.right > right + 1) {
        faults.push(`${describe(el)} runs out of ${describe(parent)} (${Math.round(r.left)}–${Math.round(r.right)} in ${Math.round(left)}–${Math.round(right)})`);
      }
    }
    return faults;
  }

  function sidewaysScroll(mainSel) {
    const main = document.querySelector(mainSel);
    const faults = [];
    if (main.scrollWidth > main.clientWidth + 1) faults.push(`${mainSel} scrolls sideways (${main.scrollWidth} > ${main.clientWidth})`);
    if (document.documentElement.scrollWidth > innerWidth + 1) faults.push('the window scrolls sideways');
    return faults;
  }

  window.__layoutFaults = async ({ scope, mainSel, text = true }) => {
    await settle(mainSel);
    const roots = [...document.querySelectorAll(scope)].filter(visible);
    const all = roots.flatMap((r) => [r, ...r.querySelectorAll('*')]).filter((el) => !el.closest('svg') && visible(el));
    const textFaults = text ? [...squeezedText(all), ...brokenWords(all)] : [];
    return [...new Set([...textFaults, ...boxesOut(all), ...misplacedControls(all), ...sidewaysScroll(mainSel)])];
  };
}

// Walks one loaded page over the sizes; faults are collected with the state and the size they
// show at, and a screenshot is written at each size named in `shotsAt`.
export async function walkSizes(page, state, sizes, { shotsAt = [], shotsDir, ...probe }) {
  const faults = [];
  for (const size of sizes) {
    await page.setViewportSize(size);
    const name = `${size.width}x${size.height}`;
    for (const f of await page.evaluate((o) => window.__layoutFaults(o), probe)) faults.push(`${state} at ${name}: ${f}`);
    if (shotsAt.includes(name)) await page.screenshot({ path: path.join(shotsDir, `${state.replace(/[^\w\u4e00-\u9fff]+/g, '-')}-${name}.png`) });
  }
  return faults;
}
