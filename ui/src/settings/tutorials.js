// The page "教程中心": the video cards with their dialog, and the best practices.
import { assetUrl, escapeHtml, previewMode } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerAction } from './page-hooks.js';
import { openLayer, closeLayer } from './shell.js';
import { tutorialCatalogue, tutorialDurations, tutorialTips, formatDuration, tutorialById } from './tutorials-data.js';

const $ = (id) => document.getElementById(id);
const goDelayMs = 50;
let openId = null;

// The folder comes from the native side, so the address is escaped where it is used.
export function tutorialFileUrl(id, ext) {
  if (previewMode) return `/tutorials/${id}.${ext}`;
  return assetUrl(`${shell.tutorialFolder}/${id}.${ext}`);
}

function cardMarkup(t) {
  const duration = formatDuration(tutorialDurations[t.id]);
  return `<button type="button" class="tut-card" data-tut="${t.id}">`
    + `<span class="tut-thumb"><img src="${escapeHtml(tutorialFileUrl(t.id, 'jpg'))}" alt="" loading="lazy"><span class="tut-play" aria-hidden="true"></span>`
    + `${duration ? `<span class="tut-dur">${duration}</span>` : ''}</span>`
    + `<span class="tut-text"><h3>${t.title}</h3><p>${t.desc}</p></span></button>`;
}

// The cards change only with the tutorials folder; rebuilding them on every redraw would
// load the posters again.
let drawnCards = null;

export function renderTutorials() {
  const cards = tutorialCatalogue.map(cardMarkup).join('');
  if (cards === drawnCards) return;
  drawnCards = cards;
  $('tutGrid').innerHTML = cards;
  $('tutTips').innerHTML = tutorialTips
    .map(([title, text], i) => `<div class="rowi tut-tip"><span class="tut-no">${i + 1}</span><span class="grow"><b>${title}</b><span class="muted">${text}</span></span></div>`)
    .join('');
}

function dialogMarkup(t) {
  const video = escapeHtml(tutorialFileUrl(t.id, 'mp4'));
  const poster = escapeHtml(tutorialFileUrl(t.id, 'jpg'));
  const steps = t.steps.map((s) => `<li>${s}</li>`).join('');
  const tip = t.tip ? `<p class="warnline">小提示：${t.tip}</p>` : '';
  return `<div class="mask"><div class="modal tut-modal" role="dialog" aria-modal="true" aria-labelledby="tutTitle">`
    + `<div class="modal-head"><div class="grow"><h2 id="tutTitle">${t.title}</h2><p class="muted">${t.desc}</p></div>`
    + '<button type="button" class="x" data-action="closeLayer" aria-label="关闭">×</button></div>'
    + `<div class="modal-body tut-body"><video src="${video}" poster="${poster}" controls autoplay muted loop playsinline></video>`
    + `<div class="tut-steps"><h3>跟着做</h3><ol>${steps}</ol>${tip}</div></div>`
    + '<div class="modal-foot"><button type="button" class="btn btn-ghost" data-action="closeLayer">关闭</button>'
    + '<button type="button" class="btn btn-primary" data-action="tutGo">去试一试</button></div></div></div>';
}

export function openTutorial(id) {
  const t = tutorialById(id);
  if (!t) return;
  openId = id;
  openLayer('tut', dialogMarkup(t));
}

function goTry() {
  const t = tutorialById(openId);
  closeLayer();
  if (!t) return;
  setTimeout(() => {
    location.hash = t.go.hash;
    if (t.go.key) pageHooks.openKeyEditor({ from: t.go.key });
  }, goDelayMs);
}

export function installTutorialsPage() {
  pageHooks.renderTutorials = renderTutorials;
  pageHooks.openTutorial = openTutorial;
  registerAction('tutGo', () => goTry());
  // A missing poster leaves the play sign and the duration alone on the card.
  $('tutGrid').addEventListener('error', (e) => {
    if (e.target instanceof HTMLImageElement) e.target.remove();
  }, true);
}
