// The development build's desktop-pinning element, loaded only when the status reports a
// development build. This first form shows the badge; choosing a desktop comes with the
// element's own dialog.

export function commandBackend(invoke) {
  return {
    getState: () => invoke('get_dev_window_space'),
    save: (spaceUuid) => invoke('set_dev_window_space', { spaceUuid }),
    identify: (displayId, label) => invoke('identify_displays', { displayId, label }),
  };
}

const style = `
:host { display: inline-flex; font: 600 11px/1 -apple-system, BlinkMacSystemFont, "PingFang SC", sans-serif; }
.badge { padding: 4px 8px; border-radius: 999px; background: #FFF1E0; color: #9A5B00; border: 1px solid #FFD59E; }
`;

export class DevSettingsEntry extends HTMLElement {
  constructor() {
    super();
    this.backend = null;
    const root = this.attachShadow({ mode: 'open' });
    root.innerHTML = `<style>${style}</style><span class="badge"></span>`;
  }

  connectedCallback() {
    this.shadowRoot.querySelector('.badge').textContent = this.getAttribute('label') || 'DEV 开发版';
  }
}

if (!customElements.get('dev-settings-entry')) {
  customElements.define('dev-settings-entry', DevSettingsEntry);
  globalThis.DevSettingsEntry = DevSettingsEntry;
}
