'use strict';
// The page's start: the order of its calls, what it takes from the overview, the stored user
// name, the restored session, and the handlers that work before the start has ended.

const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, HOLD, fail, shellFail } = require('./harness');
const { progress, withLauncher, started, look, text, hidden, focused } = require('./behaviour_support');

let browser;
test.before(async () => {
  browser = await launchBrowser();
});
test.after(() => browser?.close());

const commands = async (launcher) => (await launcher.calls()).map((c) => c.command);

test('the subscription is in place before the overview, and update and news start before restore answers', async () => {
  const answers = { listen: HOLD, overview: HOLD, restore: HOLD, update: HOLD, news: HOLD };
  await withLauncher(browser, { answers }, async (launcher) => {
    await launcher.waitForCalls('listen');
    assert.deepEqual(await commands(launcher), ['listen']);
    assert.deepEqual((await launcher.calls('listen'))[0].args, { event: 'maj' });

    await launcher.answer('listen', null);
    await launcher.waitForCalls('overview');
    assert.deepEqual(await commands(launcher), ['listen', 'overview']);

    await launcher.answer('overview', {
      update: progress(),
      installDir: '/srv/jeux/Velmora',
      version: '0.2.2',
      insecure: false,
    });
    await launcher.waitForCalls('restore');
    assert.deepEqual(await commands(launcher), ['listen', 'overview', 'update', 'news', 'restore']);
    assert.deepEqual((await launcher.calls('update'))[0].args, { full: false });

    // Nothing but restore holds the start: no screen until it answers.
    await launcher.answer('update', null);
    await launcher.answer('news', []);
    assert.equal(await hidden(launcher, 'login-screen'), true);
    assert.equal(await hidden(launcher, 'home-screen'), true);

    await launcher.answer('restore', null);
    await started(launcher);
    assert.equal(await hidden(launcher, 'login-screen'), false);
    assert.deepEqual(await commands(launcher), ['listen', 'overview', 'update', 'news', 'restore']);
  });
});

test('restore answers are shown before update and news have answered', async () => {
  const answers = { update: HOLD, news: HOLD, restore: { username: 'Lina', eclats: 12 } };
  await withLauncher(browser, { answers }, async (launcher) => {
    await started(launcher);
    assert.equal(await hidden(launcher, 'home-screen'), false);
    assert.equal((await launcher.calls('update'))[0].settled, null);
    assert.equal((await launcher.calls('news'))[0].settled, null);
  });
});

test('the overview fills the dialog, the insecure warning and the dock', async (t) => {
  const rows = [
    { name: 'https site', insecure: false, warning: false },
    { name: 'http site', insecure: true, warning: true },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const overview = {
        update: progress({ phase: 'ready', version: '1.4.0' }),
        installDir: '/home/joueur/Jeux/Velmora',
        version: '0.2.2',
        insecure: row.insecure,
      };
      await withLauncher(browser, { answers: { overview } }, async (launcher) => {
        await started(launcher);
        const shown = await look(launcher, ['install-dir', 'launcher-version', 'insecure', 'update-text', 'update-detail']);
        assert.equal(shown['install-dir'].text, '/home/joueur/Jeux/Velmora');
        assert.equal(shown['launcher-version'].text, '0.2.2');
        assert.equal(shown.insecure.hidden, !row.warning);
        assert.equal(shown['update-text'].text, 'Le jeu est à jour.');
        assert.equal(shown['update-detail'].text, 'Version 1.4.0');
      });
    });
  }
});

test('the stored user name fills the form and moves the focus to the password', async (t) => {
  const rows = [
    { name: 'a stored name', storage: { 'lanceur.username': 'Lina' }, username: 'Lina', remember: true, focus: 'password' },
    { name: 'no stored name', storage: undefined, username: '', remember: false, focus: 'username' },
    { name: 'an empty stored name', storage: { 'lanceur.username': '' }, username: '', remember: false, focus: 'username' },
    { name: 'storage unusable', storageBroken: true, username: '', remember: false, focus: 'username' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { storage: row.storage, storageBroken: row.storageBroken }, async (launcher) => {
        await started(launcher);
        const shown = await look(launcher, ['username', 'remember', 'login-screen']);
        assert.equal(shown['login-screen'].hidden, false);
        assert.equal(shown.username.value, row.username);
        assert.equal(await launcher.page.isChecked('#remember'), row.remember);
        assert.equal(await focused(launcher), row.focus);
      });
    });
  }
});

test('what restore answers decides the first screen', async (t) => {
  const rows = [
    { name: 'an account', restore: { username: 'Lina', eclats: 5 }, home: true, message: '' },
    { name: 'no kept session', restore: null, home: false, message: '' },
    {
      name: 'site unreachable',
      restore: fail({
        kind: 'unreachable',
        message: "Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez.",
      }),
      home: false,
      message: "Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez.",
    },
    { name: 'a shell error', restore: shellFail('opération refusée : restore'), home: false, message: 'opération refusée : restore' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: { restore: row.restore } }, async (launcher) => {
        await started(launcher);
        const shown = await look(launcher, ['home-screen', 'login-screen', 'account-bar', 'logout', 'login-message']);
        assert.equal(shown['home-screen'].hidden, !row.home);
        assert.equal(shown['login-screen'].hidden, row.home);
        assert.equal(shown['account-bar'].hidden, !row.home);
        assert.equal(shown.logout.hidden, !row.home);
        assert.equal(shown['login-message'].text, row.message);
        assert.equal(shown['login-message'].hidden, row.message === '');
        if (row.message) assert.ok(shown['login-message'].classes.includes('error'));
      });
    });
  }
});

test('a rejected overview ends the start with no screen shown', async () => {
  const answers = { overview: shellFail('opération refusée : overview') };
  await withLauncher(
    browser,
    { answers },
    async (launcher) => {
      await launcher.waitForCalls('overview');
      await launcher.page.waitForFunction(() => window.__velmoraStandIn.calls().every((c) => c.settled));
      assert.deepEqual(await commands(launcher), ['listen', 'overview']);
      assert.equal(await hidden(launcher, 'login-screen'), true);
      assert.equal(await hidden(launcher, 'home-screen'), true);
    },
    { expectErrors: true },
  );
});

test('the gear, the dialog and the link buttons work while the start still waits', async () => {
  await withLauncher(browser, { answers: { overview: HOLD } }, async (launcher) => {
    await launcher.waitForCalls('overview');
    await launcher.page.click('#settings-open');
    assert.equal(await launcher.page.evaluate(() => document.getElementById('settings').open), true);
    await launcher.page.click('#folder-open');
    await launcher.waitForCalls('open_install_dir');
    await launcher.page.click('#settings button[value="close"]');
    await launcher.page.click('[data-link="discord"]');
    const links = await launcher.waitForCalls('open_link');
    assert.deepEqual(links[0].args, { link: 'discord' });
    assert.equal(await text(launcher, 'update-text'), 'Recherche des mises à jour…');
  });
});
