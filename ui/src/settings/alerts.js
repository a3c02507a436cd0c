// What the permission button and the alerts show for a status record and the settings.
import { escapeHtml } from '../cheatsheet.js';

function secureText(secure) {
  const app = escapeHtml(secure.app);
  const title = escapeHtml(secure.title);
  switch (secure.mode) {
    case 'fixing':
      return `「${app}」后台窗口里的「${title}」停在了密码框上，正在自动恢复…`;
    case 'front':
      return `你正在「${app}」的密码框里输入，输完就自动恢复`;
    default:
      return '有软件停在了密码框上，没认出是哪个。把刚输过密码的窗口点一下密码框外面就能恢复';
  }
}

export function alertModel(status, config) {
  const missing = [status?.accessibility, status?.inputMonitoring].filter((v) => v !== true).length;
  const granted = missing === 0;
  const secure = granted && status.secure && typeof status.secure === 'object' ? status.secure : null;
  // The label in its words: the narrow side bar may break it between them, never inside one.
  let permWords;
  if (!granted) permWords = [`还差 ${missing} 项`, '权限'];
  else permWords = secure ? ['改键', '暂停中'] : ['权限', '已开启'];
  const paused = config?.paused === true;
  return {
    permText: permWords.join(''),
    permHtml: permWords.join('<wbr>'),
    permBad: !granted,
    permBlocked: Boolean(secure),
    showPerm: !granted,
    showSecure: Boolean(secure),
    secureHtml: secure ? `<b>改键暂停中</b>\u3000${secureText(secure)}` : '',
    showSpinner: secure?.mode === 'fixing',
    showPause: paused,
    pauseButtonText: paused ? '全部恢复' : '全部暂停',
  };
}
