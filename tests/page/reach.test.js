'use strict';
// Every control stays reachable at 1100 x 680 when the screens are at their fullest: the notice
// bar, a two-line error, the caps-lock hint, the HTTPS warning, a 20-character name, a 60-character
// name from the site. The left column then scrolls inside itself and never runs under the dock.
// The real page script brings each state about; screenshots go to artifacts/reach-*.png.

const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, fail, WINDOW } = require('./harness');
const { progress, withLauncher, started } = require('./behaviour_support');
const { reachControls } = require('./reach');

let browser;
test.before(async () => {
  browser = await launchBrowser();
});
test.after(() => browser?.close());

const UNREACHABLE = { kind: 'unreachable', message: 'Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez.' };
const NOTICE = { latest: '0.3.0', download: 'https://velmora.example/lanceur.html', required: false };
const LONG_NAME = 'M'.repeat(20); // the widest capitals, no place to break: the worst the field allows
// The site's own name for the account is not bound by the field: the chip must give way.
const SITE_NAME = 'M'.repeat(60);

const overview = (phase, insecure) => ({
  update: progress({ phase, version: phase === 'ready' ? '1.4.2' : null, launcher: NOTICE }),
  installDir: '/home/joueur/.local/share/Velmora',
  version: '0.2.2',
  insecure,
});

// How many lines the element's text takes.
const lines = (launcher, id) =>
  launcher.page.evaluate((i) => {
    const el = document.getElementById(i);
    return Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight));
  }, id);

const rows = [
  {
    name: 'sign-in: notice, two-line error, caps-lock hint, HTTPS warning',
    shot: 'reach-sign-in',
    panel: '#login-screen',
    answers: { overview: overview('checking', true), restore: fail(UNREACHABLE) },
    async dress(launcher) {
      await launcher.page.focus('#password');
      await launcher.page.evaluate(() =>
        document.getElementById('password').dispatchEvent(new KeyboardEvent('keydown', { key: 'a', modifierCapsLock: true })),
      );
    },
    shown: ['launcher-notice', 'login-message', 'caps', 'insecure'],
    twoLines: 'login-message',
  },
  {
    name: 'home: notice, 20-character name',
    shot: 'reach-home',
    panel: '#home-screen',
    answers: { overview: overview('ready', false), restore: { username: LONG_NAME, eclats: 250000 } },
    async dress() {},
    shown: ['launcher-notice'],
  },
  {
    name: 'home: notice, 60-character name from the site',
    shot: 'reach-home-site-name',
    panel: '#home-screen',
    answers: { overview: overview('ready', false), restore: { username: SITE_NAME, eclats: 1234567 } },
    async dress() {},
    shown: ['launcher-notice'],
  },
  {
    name: 'home: notice, 20-character name, two-line error',
    shot: 'reach-home-error',
    panel: '#home-screen',
    answers: { overview: overview('ready', false), restore: { username: LONG_NAME, eclats: 250000 }, play: fail(UNREACHABLE) },
    async dress(launcher) {
      await launcher.page.click('#play');
      await launcher.page.waitForFunction(() => document.getElementById('home-message').classList.contains('error'));
    },
    shown: ['launcher-notice', 'home-message'],
    twoLines: 'home-message',
  },
];

test('at its fullest every control of a screen is reachable and the left panel stays above the dock', async (t) => {
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: row.answers }, async (launcher) => {
        await started(launcher);
        await row.dress(launcher);
        await launcher.settled();
        const shown = await launcher.page.evaluate((ids) => ids.filter((id) => !document.getElementById(id).hidden), row.shown);
        assert.deepEqual(shown, row.shown, 'the state is the one meant');
        if (row.twoLines) assert.equal(await lines(launcher, row.twoLines), 2, `${row.twoLines} on two lines`);
        await launcher.screenshot(row.shot);

        const reach = await launcher.page.evaluate(reachControls, ['.top', '#launcher-notice', row.panel, '.news', '.dock']);
        assert.deepEqual(reach.missed, [], 'controls whose centre is covered');
        assert.deepEqual(reach.under, [], 'regions under the dock');
        assert.deepEqual(reach.page, [0, 0], 'the page itself never scrolls');
        assert.equal(reach.regions[row.panel].sideways, false, 'nothing sticks out sideways');
        if (row.name.startsWith('sign-in')) {
          assert.equal(reach.regions[row.panel].scrolls, true, 'the crowded form scrolls inside its panel');
        }
        const still = await launcher.page.evaluate(() => !document.getElementById('caps').hidden);
        assert.equal(still, row.shown.includes('caps'), 'the caps-lock hint stays while the password keeps the focus');
      });
    });
  }
});

test('the wheel scrolls the crowded sign-in panel, not the page', async () => {
  const answers = { overview: overview('checking', true), restore: fail(UNREACHABLE) };
  await withLauncher(browser, { answers }, async (launcher) => {
    const { page } = launcher;
    await started(launcher);
    await launcher.settled();
    const box = async (selector) => page.locator(selector).boundingBox();
    const dock = await box('.dock');
    const panel = await box('#login-screen');
    assert.ok(panel.y + panel.height <= dock.y, 'the panel ends above the dock');
    await page.mouse.move(panel.x + panel.width / 2, panel.y + panel.height / 2);
    await page.mouse.wheel(0, 600);
    await page.waitForFunction(() => {
      const el = document.getElementById('login-screen');
      return el.scrollTop > 0 && el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
    });
    assert.deepEqual(await page.evaluate(() => [document.scrollingElement.scrollTop, window.scrollY]), [0, 0]);
    assert.deepEqual(await box('.dock'), dock, 'the dock does not move');
    assert.equal(dock.y + dock.height, WINDOW.height);
    // scrolled to its end, the last line of the form sits whole inside the panel
    const last = await box('.signup');
    assert.ok(last.y + last.height <= panel.y + panel.height, 'the sign-up line shows whole');
    // the panel's gold rule stays on its top edge while the form scrolls
    assert.match(await page.evaluate(() => getComputedStyle(document.getElementById('login-screen')).backgroundAttachment), /^scroll/);
  });
});
