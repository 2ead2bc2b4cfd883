'use strict';
// The settings dialog: opening and closing, the folder change and its messages, opening the
// folder, the verification, and signing out even when the site is down.

const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, HOLD, fail, shellFail } = require('./harness');
const { progress, withLauncher, started, look, text, focused } = require('./behaviour_support');

let browser;
test.before(async () => {
  browser = await launchBrowser();
});
test.after(() => browser?.close());

const account = { username: 'Lina', eclats: 10 };
const readyOverview = {
  update: progress({ phase: 'ready', version: '1.4.0' }),
  installDir: '/home/joueur/.local/share/Velmora',
  version: '0.2.2',
  insecure: false,
};

const dialogOpen = (launcher) => launcher.page.evaluate(() => document.getElementById('settings').open);

async function openSettings(launcher) {
  await launcher.page.click('#settings-open');
  assert.equal(await dialogOpen(launcher), true);
}

test('the gear opens the modal dialog with a cleared message', async () => {
  const answers = { overview: readyOverview, open_install_dir: fail({ kind: 'error', message: 'Ancien message.' }) };
  await withLauncher(browser, { answers }, async (launcher) => {
    await started(launcher);
    await openSettings(launcher);
    assert.equal(await launcher.page.evaluate(() => document.getElementById('settings').matches(':modal')), true);
    assert.equal(await launcher.page.evaluate(() => document.activeElement.textContent), 'Fermer');
    await launcher.page.click('#folder-open');
    await launcher.page.waitForFunction(() => !document.getElementById('settings-message').hidden);
    await launcher.page.keyboard.press('Escape');
    await openSettings(launcher);
    const shown = await look(launcher, ['settings-message', 'install-dir', 'launcher-version']);
    assert.equal(shown['settings-message'].hidden, true);
    assert.equal(shown['settings-message'].text, '');
    assert.equal(shown['install-dir'].text, '/home/joueur/.local/share/Velmora');
    assert.equal(shown['launcher-version'].text, '0.2.2');
  });
});

test('"Fermer" and Escape close the dialog without any call', async (t) => {
  const rows = [
    { name: 'Fermer', close: (l) => l.page.click('#settings button[value="close"]') },
    { name: 'Escape', close: (l) => l.page.keyboard.press('Escape') },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: { overview: readyOverview, restore: account } }, async (launcher) => {
        await started(launcher);
        const before = (await launcher.calls()).length;
        await openSettings(launcher);
        await row.close(launcher);
        assert.equal(await dialogOpen(launcher), false);
        assert.equal((await launcher.calls()).length, before);
        assert.equal(await text(launcher, 'update-text'), 'Le jeu est à jour.');
        assert.equal(await launcher.page.evaluate(() => document.getElementById('home-screen').hidden), false);
      });
    });
  }
});

test('a folder change shows the new folder and its message, and starts an update', async (t) => {
  const rows = [
    { name: 'moved', reply: { installDir: '/mnt/jeux/Velmora', moved: true }, message: 'Le jeu a été déplacé dans ce dossier.' },
    { name: 'not moved', reply: { installDir: '/mnt/jeux/Velmora', moved: false }, message: 'Le jeu va s’installer dans ce dossier.' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: { overview: readyOverview, choose_install_dir: HOLD } }, async (launcher) => {
        await started(launcher);
        await launcher.waitForCalls('update', 1);
        await openSettings(launcher);
        await launcher.page.click('#folder-change');
        await launcher.answer('choose_install_dir', row.reply);
        const updates = await launcher.waitForCalls('update', 2);
        assert.deepEqual(updates[1].args, { full: false });
        const shown = await look(launcher, ['install-dir', 'settings-message']);
        assert.equal(shown['install-dir'].text, '/mnt/jeux/Velmora');
        assert.equal(shown['settings-message'].text, row.message);
        assert.equal(shown['settings-message'].hidden, false);
        assert.equal(shown['settings-message'].classes.includes('error'), false);
        assert.equal(await dialogOpen(launcher), true);
        const order = (await launcher.calls()).map((c) => c.command).filter((c) => c === 'choose_install_dir' || c === 'update');
        assert.deepEqual(order, ['update', 'choose_install_dir', 'update']);
      });
    });
  }
});

test('a cancelled or refused folder change', async (t) => {
  const rows = [
    { name: 'cancelled', reply: null, message: 'Ancien message.', error: true },
    {
      name: 'refused during an update',
      reply: fail({ kind: 'error', message: "Dossier d'installation impossible : attendez la fin de la mise à jour." }),
      message: "Dossier d'installation impossible : attendez la fin de la mise à jour.",
      error: true,
    },
    {
      name: 'refused inside the installation',
      reply: fail({ kind: 'error', message: "Dossier d'installation impossible : choisissez un dossier hors de l'installation actuelle." }),
      message: "Dossier d'installation impossible : choisissez un dossier hors de l'installation actuelle.",
      error: true,
    },
    { name: 'shell error', reply: shellFail('opération refusée : choose_install_dir'), message: 'opération refusée : choose_install_dir', error: true },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const answers = {
        overview: readyOverview,
        choose_install_dir: HOLD,
        open_install_dir: fail({ kind: 'error', message: 'Ancien message.' }),
      };
      await withLauncher(browser, { answers }, async (launcher) => {
        await started(launcher);
        await launcher.waitForCalls('update', 1);
        await openSettings(launcher);
        // A message already in the dialog, which a cancel must leave as it is.
        await launcher.page.click('#folder-open');
        await launcher.page.waitForFunction(() => !document.getElementById('settings-message').hidden);
        await launcher.page.click('#folder-change');
        await launcher.answer('choose_install_dir', row.reply);
        await launcher.page.waitForFunction(() =>
          window.__velmoraStandIn.calls().every((c) => c.command !== 'choose_install_dir' || c.settled),
        );
        await launcher.page.waitForFunction((m) => document.getElementById('settings-message').textContent === m, row.message);
        const shown = await look(launcher, ['install-dir', 'settings-message']);
        assert.equal(shown['install-dir'].text, '/home/joueur/.local/share/Velmora');
        assert.equal(shown['settings-message'].classes.includes('error'), row.error);
        assert.equal(await dialogOpen(launcher), true);
        assert.equal((await launcher.calls('update')).length, 1, 'no update started');
      });
    });
  }
});

test('opening the folder, and its error in the dialog', async (t) => {
  const rows = [
    { name: 'opened', reply: null, message: '' },
    {
      name: 'cannot be created',
      reply: fail({ kind: 'error', message: "Dossier d'installation impossible : Permission non accordée" }),
      message: "Dossier d'installation impossible : Permission non accordée",
    },
    {
      name: 'no file manager',
      reply: fail({ kind: 'error', message: "Le jeu n'a pas pu être lancé : xdg-open introuvable" }),
      message: "Le jeu n'a pas pu être lancé : xdg-open introuvable",
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: { overview: readyOverview, open_install_dir: HOLD } }, async (launcher) => {
        await started(launcher);
        await openSettings(launcher);
        await launcher.page.click('#folder-open');
        await launcher.answer('open_install_dir', row.reply);
        await launcher.page.waitForFunction(() => window.__velmoraStandIn.calls().every((c) => c.settled));
        const shown = await look(launcher, ['settings-message']);
        assert.equal(shown['settings-message'].text, row.message);
        assert.equal(shown['settings-message'].hidden, row.message === '');
        if (row.message) assert.ok(shown['settings-message'].classes.includes('error'));
        assert.equal(await dialogOpen(launcher), true);
      });
    });
  }
});

test('verify closes the dialog and starts a full check, shown from its first record', async () => {
  await withLauncher(browser, { answers: { overview: readyOverview } }, async (launcher) => {
    await started(launcher);
    await launcher.waitForCalls('update', 1);
    await openSettings(launcher);
    await launcher.page.click('#verify');
    assert.equal(await dialogOpen(launcher), false);
    const updates = await launcher.waitForCalls('update', 2);
    assert.deepEqual(updates[1].args, { full: true });
    await launcher.emit('maj', progress({ phase: 'checking' }));
    assert.equal(await text(launcher, 'update-text'), 'Recherche des mises à jour…');

    // While it runs the dialog cannot start another check or a folder change.
    await launcher.emit('maj', progress({ phase: 'scanning', filesDone: 3, filesTotal: 9 }));
    await openSettings(launcher);
    const running = await look(launcher, ['verify', 'folder-change', 'folder-open', 'logout']);
    assert.equal(running.verify.disabled, true);
    assert.equal(running['folder-change'].disabled, true);
    assert.equal(running['folder-open'].disabled, false);
    await launcher.emit('maj', progress({ phase: 'ready', version: '1.4.0' }));
    const done = await look(launcher, ['verify', 'folder-change']);
    assert.equal(done.verify.disabled, false);
    assert.equal(done['folder-change'].disabled, false);
  });
});

test('a refused verification shows the failed record', async () => {
  await withLauncher(browser, { answers: { overview: readyOverview, update: HOLD } }, async (launcher) => {
    await started(launcher);
    await launcher.answer('update', null);
    await openSettings(launcher);
    await launcher.page.click('#verify');
    await launcher.reject('update', { kind: 'error', message: 'Réglages du lanceur invalides : client' });
    await launcher.page.waitForFunction(() => !document.getElementById('retry').hidden);
    assert.equal(await text(launcher, 'update-text'), 'Réglages du lanceur invalides : client');
  });
});

test('signing out returns to the sign-in screen, whatever the site answers', async (t) => {
  const rows = [
    { name: 'signed out on the site', reply: null },
    {
      name: 'site unreachable',
      reply: fail({ kind: 'unreachable', message: "Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez." }),
    },
    { name: 'shell error', reply: shellFail('opération refusée : disconnect') },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const answers = { overview: readyOverview, restore: account, disconnect: HOLD };
      await withLauncher(browser, { answers, storage: { 'lanceur.username': 'Lina' } }, async (launcher) => {
        await started(launcher);
        await openSettings(launcher);
        await launcher.page.click('#logout');
        assert.equal(await dialogOpen(launcher), false);
        // The page waits for the command before it signs out.
        assert.equal(await launcher.page.evaluate(() => document.getElementById('home-screen').hidden), false);
        await launcher.answer('disconnect', row.reply);
        await launcher.page.waitForFunction(() => !document.getElementById('login-screen').hidden);
        const shown = await look(launcher, ['home-screen', 'account-bar', 'logout', 'login-message', 'play']);
        assert.equal(shown['home-screen'].hidden, true);
        assert.equal(shown['account-bar'].hidden, true);
        assert.equal(shown.logout.hidden, true);
        assert.equal(shown['login-message'].hidden, true);
        assert.equal(shown['login-message'].text, '');
        assert.equal(shown.play.disabled, true);
        assert.equal(shown.play.title, 'Connectez-vous pour jouer.');
        assert.equal(await focused(launcher), 'password');
        assert.equal(await launcher.page.evaluate(() => localStorage.getItem('lanceur.username')), 'Lina');
      });
    });
  }
});
