// One toast for the whole window; a new one replaces the current one.
let hideTimer = null;
let undoAction = null;

const el = (id) => document.getElementById(id);

export function hideToast() {
  clearTimeout(hideTimer);
  hideTimer = null;
  undoAction = null;
  el('toast').classList.remove('show');
}

export function showToast(text, undo) {
  const toast = el('toast');
  el('toastText').textContent = String(text ?? '');
  undoAction = typeof undo === 'function' ? undo : null;
  el('toastAct').hidden = !undoAction;
  toast.classList.add('show');
  clearTimeout(hideTimer);
  hideTimer = setTimeout(hideToast, undoAction ? 5000 : 2200);
}

export function installToast() {
  el('toastAct').addEventListener('click', () => {
    const action = undoAction;
    hideToast();
    if (action) action();
  });
}
