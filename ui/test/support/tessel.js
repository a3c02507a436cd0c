// Helpers for the end-to-end tests that run the real tessel.
import readline from 'node:readline';

// The settings-window URL that tessel prints on start; `onLine` sees every line of its output.
export function waitForUrl(proc, onLine = () => {}) {
  return new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).on('line', (line) => {
      onLine(line);
      const m = line.match(/^http:\/\/127\.0\.0\.1:\d+\/\?token=\S+$/);
      if (m) resolve(m[0]);
    });
    proc.on('exit', (code) => reject(new Error(`tessel ended early with ${code}`)));
  });
}

// Polls `check` until it gives a truthy value; `context` adds to the time-out message.
export async function waitFor(check, ms = 30_000, context = () => '') {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out${context()}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
