// SPDX-License-Identifier: GPL-2.0-or-later
// The page in headless Firefox, driven over WebDriver BiDi: it loads without a console error,
// a click on the picture takes the keys and Shift-Tab leaves them, the typed form is offered
// as the very file the headless host writes, and Ctrl-C at the notice says the file was complete.
//   node web_page_firefox.mjs --page DIR --headless-file PROGRAM --server serve.py [--firefox PATH]
// Exit status 77 (skipped) when the web build is switched off.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import {
  Checks, FORM_KEYS, FORM_READY_MS, launch, option, pageAndPuppeteer, startServer, waitFor,
} from './browser.mjs';

function headlessFile(keys) {
  const dir = mkdtempSync(join(tmpdir(), 'expected-'));
  try {
    execFileSync(resolve(option('headless-file')), [keys], { cwd: dir });
    return readFileSync(join(dir, '-ZANT.APP'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const { page, puppeteer, status } = await pageAndPuppeteer();
  if (!page) return status;
  const expected = headlessFile(FORM_KEYS.map((v) => v + '\r').join(''));
  const { server, address } = await startServer(option('server'), page);
  const browser = await launch(puppeteer, 'firefox');
  const checks = new Checks();
  const check = (ok, what) => checks.check(ok, what);
  try {
    const tab = await browser.newPage();
    const errors = [];
    tab.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    tab.on('pageerror', (e) => errors.push(String(e)));
    await tab.setViewport({ width: 1280, height: 800 });
    await tab.goto(`${address}#appform`);
    await waitFor('the form', () => tab.evaluate((ms) => window.pageStats && window.pageStats.emulatedMs >= ms, FORM_READY_MS), 120000);

    // A click on the picture gives the keys to the program.
    await tab.evaluate(() => document.activeElement && document.activeElement.blur());
    await tab.click('#stage');
    check(await tab.evaluate(() => document.activeElement.id) === 'keys', 'a click on the picture focuses the input element');
    // No keyboard trap: Shift-Tab leaves the running program for the page's buttons.
    await tab.keyboard.down('Shift');
    await tab.keyboard.press('Tab');
    await tab.keyboard.up('Shift');
    const left = await tab.evaluate(() => document.activeElement.textContent);
    check(left === 'Roster', `Shift-Tab reaches the page's buttons (${left})`);
    await tab.click('#stage');
    for (const value of FORM_KEYS) {
      await tab.keyboard.type(value);
      if (value === FORM_KEYS[0]) {
        // The input element carries the field's text, for a screen reader to review.
        const shown = await waitFor('the field\'s text', () => tab.evaluate((v) =>
          document.getElementById('keys').value === v && v, value), 10000).catch(() => '');
        check(shown === value, `the input element holds the field's text (${shown})`);
      }
      await tab.keyboard.press('Enter');
    }
    await waitFor('the download link', () => tab.evaluate(() => !document.getElementById('download').hidden));
    const bytes = await tab.evaluate(async () =>
      Array.from(new Uint8Array(await (await fetch(document.getElementById('download').href)).arrayBuffer())));
    check(Buffer.from(bytes).equals(expected), `the download is the headless host's file (${bytes.length} bytes, ${expected.length} expected)`);
    const name = await tab.evaluate(() => document.getElementById('download').getAttribute('download'));
    check(name === '-ZANT.APP', `the download is named -ZANT.APP (${name})`);
    const notice = await waitFor('the notice', () => tab.evaluate(() =>
      [...document.querySelectorAll('#mirror > div')].some((e) => e.textContent.includes('Ok now you have to UL your app to the WHQ'))), 30000)
      .catch(() => false);
    check(notice, 'the notice is in the screen\'s text');
    // A phone's size on its side: the picture, the status line and the file all in view.
    await tab.setViewport({ width: 844, height: 390 });
    // Laid out for the new size: the boxes two animation frames apart agree.
    const boxes = ['viewport', 'bar', 'download', 'notice-help'];
    await waitFor('the sideways layout', () => tab.evaluate((ids) => new Promise((done) => {
      if (innerWidth !== 844 || innerHeight !== 390) return done(false);
      const rects = () => JSON.stringify(ids.map((id) => document.getElementById(id).getBoundingClientRect()));
      const before = rects();
      requestAnimationFrame(() => requestAnimationFrame(() => done(rects() === before)));
    }), boxes), 30000);
    const outside = await tab.evaluate(() => ['viewport', 'bar', 'download', 'notice-help'].filter((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return !(r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5);
    }));
    check(outside.length === 0, `sideways, all in view (outside: ${outside})`);
    // Ctrl-C at the notice, the modifier as the program's table names it: the run is broken off
    // and the line under the picture says the file was complete.
    await tab.keyboard.down('Control');
    await tab.keyboard.press('KeyC');
    await tab.keyboard.up('Control');
    const said = await waitFor('the end of the run', () => tab.evaluate(() =>
      document.getElementById('status').textContent || null), 30000).catch(() => '');
    check(said === 'Ctrl-C: the program was broken off; your file -ZANT.APP was complete (exit code 255).',
      `the end says the file was complete (${said})`);
    check(errors.length === 0, `no console errors ${JSON.stringify(errors)}`);
  } finally {
    await browser.close();
    server.kill();
  }
  return checks.end();
}

main().then((code) => process.exit(code), (e) => {
  console.error(e);
  process.exit(1);
});
