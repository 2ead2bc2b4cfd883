'use strict';
// The settings dialog as the markup makes it: modal, closed by "Fermer" and Escape only.

const { describe, before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openLauncher, STUB } = require('./harness');

describe('the settings dialog', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser?.close());

  async function openDialog(page) {
    await page.evaluate(() => {
      const dialog = document.getElementById('settings');
      dialog.returnValue = '';
      dialog.showModal();
    });
  }

  const isOpen = (page) => page.evaluate(() => document.getElementById('settings').open);

  test('the dialog opens modal, with the focus on "Fermer" and the page behind it out of reach', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      await page.evaluate(() => {
        window.gearClicks = 0;
        document.getElementById('settings-open').addEventListener('click', () => window.gearClicks++);
      });
      await openDialog(page);
      const state = await page.evaluate(() => {
        const dialog = document.getElementById('settings');
        return {
          modal: dialog.matches(':modal'),
          focused: [document.activeElement.textContent.trim(), document.activeElement.value],
          width: dialog.getBoundingClientRect().width,
          backdrop: getComputedStyle(dialog, '::backdrop').backgroundColor,
        };
      });
      assert.deepEqual(state, {
        modal: true,
        focused: ['Fermer', 'close'],
        width: 460,
        backdrop: 'rgba(2, 4, 10, 0.65)',
      });
      // a click on the gear behind the dialog lands on the backdrop, not on the button
      const gear = await page.locator('#settings-open').boundingBox();
      await page.mouse.click(gear.x + gear.width / 2, gear.y + gear.height / 2);
      assert.equal(await page.evaluate(() => window.gearClicks), 0);
      assert.equal(await isOpen(page), true, 'a click on the backdrop does not close it');
    } finally {
      await launcher.close();
    }
  });

  test('"Fermer" and Escape close the dialog; no other button of it does', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      await openDialog(page);
      for (const selector of ['#folder-change', '#folder-open', '#verify', '#logout']) {
        await page.click(selector);
        assert.equal(await isOpen(page), true, `${selector} leaves the dialog open`);
      }
      const closers = [
        ['"Fermer"', () => page.click('#settings button[type=submit]'), 'close'],
        ['Escape', () => page.keyboard.press('Escape'), ''],
        ['Enter on "Fermer"', () => page.keyboard.press('Enter'), 'close'],
      ];
      for (const [name, close, returnValue] of closers) {
        await openDialog(page);
        await close();
        await page.waitForFunction(() => !document.getElementById('settings').open, null, { timeout: 2000 });
        assert.equal(await page.evaluate(() => document.getElementById('settings').returnValue), returnValue, name);
      }
    } finally {
      await launcher.close();
    }
  });

  test('"Fermer" sits at the right end of the bottom row, with or without "Se déconnecter"', async (t) => {
    const rows = [
      { name: 'signed in', logoutHidden: false },
      { name: 'signed out', logoutHidden: true },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        const launcher = await openLauncher(browser, { script: STUB });
        const { page } = launcher;
        try {
          await page.evaluate((hidden) => (document.getElementById('logout').hidden = hidden), row.logoutHidden);
          await openDialog(page);
          const m = await page.evaluate(() => {
            const box = (el) => el.getBoundingClientRect();
            const bottom = box(document.querySelector('#settings .bottom'));
            const close = box(document.querySelector('#settings button[value=close]'));
            const logout = box(document.getElementById('logout'));
            return {
              closeAtRight: Math.abs(close.right - bottom.right) < 0.5,
              logoutAtLeft: logout.width > 0 ? Math.abs(logout.left - bottom.left) < 0.5 : null,
              oneLine: logout.width > 0 ? Math.abs(logout.top + logout.height / 2 - (close.top + close.height / 2)) < 1 : null,
            };
          });
          assert.deepEqual(m, {
            closeAtRight: true,
            logoutAtLeft: row.logoutHidden ? null : true,
            oneLine: row.logoutHidden ? null : true,
          });
          await launcher.screenshot(`dialog-${row.name.replace(' ', '-')}`);
        } finally {
          await launcher.close();
        }
      });
    }
  });

  test('a long install path wraps inside the dialog', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      await openDialog(page);
      const cases = [
        ['/home/joueur/' + 'dossier-sans-espace-'.repeat(12) + 'Velmora'],
        ['/mnt/disque de jeux/Bibliothèque/' + 'très long nom '.repeat(10)],
      ];
      const oneLine = await page.evaluate(() => {
        const el = document.getElementById('install-dir');
        el.textContent = '/home/joueur';
        return el.getBoundingClientRect().height;
      });
      for (const [text] of cases) {
        const box = await page.evaluate((t) => {
          const el = document.getElementById('install-dir');
          el.textContent = t;
          const dialog = document.getElementById('settings').getBoundingClientRect();
          const r = el.getBoundingClientRect();
          return {
            height: r.height,
            inside: r.left >= dialog.left && r.right <= dialog.right,
            overflow: el.scrollWidth - el.clientWidth,
            dialogWidth: dialog.width,
          };
        }, text);
        assert.ok(box.height > oneLine * 2, `wrapped (${box.height} vs ${oneLine})`);
        assert.equal(box.inside, true);
        assert.equal(box.overflow, 0);
        assert.equal(box.dialogWidth, 460);
      }
      const selectable = await page.evaluate(() => getComputedStyle(document.getElementById('install-dir')).userSelect);
      assert.equal(selectable, 'text');
    } finally {
      await launcher.close();
    }
  });
});
