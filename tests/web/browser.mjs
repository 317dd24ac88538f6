// SPDX-License-Identifier: GPL-2.0-or-later
// What the node scripts that drive the page share: their options, the page's server on
// 127.0.0.1, a browser through puppeteer-core from tests/web/node_modules (Debian's Chromium over
// CDP, Firefox ESR over WebDriver BiDi), and waiting for a condition.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const SKIP = 77;
export const FORM_READY_MS = 5000;  // emulated time by which the title's fades are over
export const FORM_KEYS = ['Ann Example', 'ANNEX', 'Harbour Lane', 'VGA', 'Six', 'Two', '5551234567'];

export function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

// Serves `folder` on a free port; resolves to { server, address }.
export function startServer(serverScript, folder) {
  const server = spawn('python3', [serverScript, folder, '0', '--quiet'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    createInterface({ input: server.stdout }).once('line', (line) => {
      if (line.startsWith('http://')) resolve({ server, address: line.trim() });
      else reject(new Error(`the page server did not start: ${line}`));
    });
    server.once('exit', () => reject(new Error('the page server ended')));
  });
}

// The first true value of `condition()` (a promise or a value); an exception counts as not yet,
// as a page being replaced throws for a moment.
export async function waitFor(what, condition, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await Promise.resolve().then(condition).catch(() => null);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The page's folder (--page) and puppeteer-core, or the exit status after saying why not: SKIP
// when the web build is switched off.
export async function pageAndPuppeteer() {
  const page = option('page', '');
  if (!page) {
    console.log('skipped: the web build is switched off (WEB=off), so there is no page to test');
    return { status: SKIP };
  }
  if (!existsSync(join(page, 'index.html'))) {
    console.log(`no page at ${page}: build it with ./dev build (the web build)`);
    return { status: 1 };
  }
  const puppeteer = await loadPuppeteer();
  return puppeteer ? { page, puppeteer } : { status: 1 };
}

// puppeteer-core, or null after saying why it is missing.
export async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch (e) {
    console.log(`puppeteer-core is not installed in tests/web (./dev build installs it): ${e.message}`);
    return null;
  }
}

// `name` 'chromium' or 'firefox', headless, from the paths Debian installs them at.
export function launch(puppeteer, name) {
  if (name === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox', protocol: 'webDriverBiDi', headless: true,
      executablePath: option('firefox', '/usr/bin/firefox-esr'),
      extraPrefsFirefox: { 'media.autoplay.default': 0 },
    });
  }
  return puppeteer.launch({
    executablePath: option('chromium', '/usr/bin/chromium'), headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
}

// Counts checks as they are made, says each, and gives the exit status at the end.
export class Checks {
  constructor() {
    this.passed = 0;
    this.failures = [];
  }

  check(ok, what) {
    console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
    if (ok) ++this.passed; else this.failures.push(what);
  }

  end() {
    console.log(`${this.passed} passed, ${this.failures.length} failed`);
    return this.failures.length ? 1 : 0;
  }
}
