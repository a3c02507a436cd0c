// The page "设置": launch at login, the two permissions with the guide, the version.
import { invokeCommand } from '../cheatsheet.js';
import { shell } from './state.js';
import { pageHooks, registerMarker } from './page-hooks.js';
import { showToast } from './shell.js';

const $ = (id) => document.getElementById(id);
const permissions = { ax: 'accessibility', im: 'inputMonitoring' };

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

export function renderSettingsStatus() {
  const status = shell.statusRecord ?? {};
  const version = typeof status.version === 'string' ? status.version : '';
  $('brandVer').textContent = version ? `v${version}` : '';
  $('ver').textContent = version;
  for (const el of document.querySelectorAll('.permState')) {
    const on = status[permissions[el.dataset.perm]] === true;
    el.classList.toggle('ok-text', on);
    el.classList.toggle('bad-text', !on);
    el.textContent = on ? '✓ 已开启' : '未开启';
  }
  $('axTitle').textContent = Number(status.osMajor) >= 27 ? '设备控制和数据访问' : '辅助功能';
  $('autostartSw').setAttribute('aria-checked', String(status.autostart === true));
}

let switching = false;

async function toggleAutostart() {
  if (switching) return;
  switching = true;
  const on = shell.statusRecord.autostart !== true;
  try {
    await invokeCommand('set_autostart', { on });
    shell.statusRecord.autostart = on;
    renderSettingsStatus();
    showToast(on ? '开机会自动打开' : '开机不再自动打开');
  } catch (err) {
    showToast(errorText(err));
  } finally {
    switching = false;
  }
}

export function installSettingsPage() {
  pageHooks.renderSettingsStatus = renderSettingsStatus;
  registerMarker('#autostartSw', () => toggleAutostart());
}
