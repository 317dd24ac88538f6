// SPDX-License-Identifier: GPL-2.0-or-later
// A reload asks first only while the form holds typed answers and no complete file: not before
// the first key, and not once the file is complete. Driven through puppeteer-core, whose
// browsers show the question (Selenium's chromedriver answers it unseen).
//   node web_page_unload.mjs --page DIR --server serve.py [--browser chromium|firefox]
// Exit status 77 (skipped) when the web build is switched off.
import {
  Checks, FORM_KEYS, FORM_READY_MS, launch, option, pageAndPuppeteer, startServer, waitFor,
} from './browser.mjs';

async function main() {
  const { page, puppeteer, status } = await pageAndPuppeteer();
  if (!page) return status;
  const browserName = option('browser', 'chromium');
  const { server, address } = await startServer(option('server'), page);
  const browser = await launch(puppeteer, browserName);
  const checks = new Checks();
  try {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1280, height: 800 });
    const errors = [];
    tab.on('pageerror', (e) => errors.push(String(e)));
    let asked = 0;
    tab.on('dialog', (dialog) => {
      if (dialog.type() === 'beforeunload') ++asked;
      dialog.dismiss().catch(() => {});  // stay on the page
    });
    const formReady = () => waitFor('the form', () => tab.evaluate((ms) =>
      window.pageStats && window.pageStats.emulatedMs >= ms, FORM_READY_MS), 120000);
    const onScreen = (text) => waitFor(`${text} on the screen`, () => tab.evaluate((t) =>
      [...document.querySelectorAll('#mirror > div')].some((e) => e.textContent.includes(t)), text));
    // A reload, and what came of it: 'asked' (the question came, and was declined) or 'reloaded'.
    const reload = async () => {
      const before = asked;
      await tab.evaluate(() => {
        window.notReloaded = true;
        setTimeout(() => location.reload());
      });
      return waitFor('the reload or its question', async () => {
        if (asked > before) return 'asked';
        return (await tab.evaluate(() => !window.notReloaded && window.pageStats.pictures > 0)) ? 'reloaded' : null;
      });
    };

    await tab.goto(`${address}#appform`);
    await formReady();
    // Browsers ask only on a page that has been used: a click on the picture, nothing typed.
    await tab.click('#stage');
    checks.check(await reload() === 'reloaded', 'before the first key, a reload does not ask');

    await formReady();
    await tab.click('#stage');
    for (const value of FORM_KEYS) await tab.keyboard.type(`${value}\r`);
    await waitFor('the download link', () => tab.evaluate(() => !document.getElementById('download').hidden));
    checks.check(await reload() === 'reloaded', 'once the file is complete, a reload does not ask');

    // Last, as Firefox carries out no reload from the page's script once one was declined.
    await formReady();
    await tab.click('#stage');
    await tab.keyboard.type('Ann');
    await onScreen('Real Name:  Ann');
    checks.check(await reload() === 'asked', 'with an answer typed, a reload asks first');
    const stayed = await tab.evaluate(() => window.notReloaded === true);
    checks.check(stayed, 'declined, the page stays as it was');
    await tab.keyboard.type(`${FORM_KEYS[0].slice(3)}\r`);
    await onScreen('Alias:');
    checks.check(await reload() === 'asked', 'after a field is ended, a reload still asks');
    checks.check(errors.length === 0, `no errors on the page ${JSON.stringify(errors)}`);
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
