// Helpers for the end-to-end tests that run the real tessel.
import fs from 'node:fs/promises';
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

// Ends a run: the browser, every tessel still running (asked to quit, then waited for), and the
// temporary home folder.
export async function endRun({ browser, children = [], home }) {
  await browser?.close();
  for (const child of children) {
    if (child && child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    }
  }
  if (home) await fs.rm(home, { recursive: true, force: true });
}
