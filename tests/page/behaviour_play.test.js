'use strict';
// Play: its state and tooltip, the cooldown after a launch, its errors; the link buttons and the
// message line their errors go to.

const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, HOLD, fail, shellFail } = require('./harness');
const { progress, withLauncher, started, look } = require('./behaviour_support');

let browser;
test.before(async () => {
  browser = await launchBrowser();
});
test.after(() => browser?.close());

const account = { username: 'Lina', eclats: 10 };

test('Play is enabled only when the game is ready and someone is signed in', async (t) => {
  const rows = [
    { phase: 'checking', profile: account, disabled: true, title: 'Le jeu se met à jour.' },
    { phase: 'downloading', profile: account, disabled: true, title: 'Le jeu se met à jour.' },
    { phase: 'failed', profile: account, disabled: true, title: 'Le jeu se met à jour.' },
    { phase: 'checking', profile: null, disabled: true, title: 'Le jeu se met à jour.' },
    { phase: 'ready', profile: null, disabled: true, title: 'Connectez-vous pour jouer.' },
    { phase: 'ready', profile: account, disabled: false, title: '' },
  ];
  for (const row of rows) {
    await t.test(`${row.phase}, ${row.profile ? 'signed in' : 'signed out'}`, async () => {
      const overview = { update: progress({ phase: row.phase }), installDir: '/j', version: '0.2.2', insecure: false };
      await withLauncher(browser, { answers: { overview, restore: row.profile } }, async (launcher) => {
        await started(launcher);
        const { play } = await look(launcher, ['play']);
        assert.equal(play.disabled, row.disabled);
        assert.equal(play.title, row.title);
      });
    });
  }
});

const readyOverview = { update: progress({ phase: 'ready', version: '1.4.0' }), installDir: '/j', version: '0.2.2', insecure: false };

test('after a launch Play stays disabled and the message stays for 6 seconds', async () => {
  await withLauncher(browser, { answers: { overview: readyOverview, restore: account, play: HOLD } }, async (launcher) => {
    await started(launcher);
    // A paused clock: only runFor moves the page's time, however slow the machine is.
    const now = Date.now();
    await launcher.page.clock.install({ time: now });
    await launcher.page.clock.pauseAt(now + 60000);
    // The click gives Play the keyboard focus, which it keeps: it is marked unavailable rather
    // than disabled.
    await launcher.page.click('#play');
    let shown = await look(launcher, ['play', 'home-message']);
    assert.deepEqual([shown.play.disabled, shown.play.marked], [false, true]);
    assert.equal(shown['home-message'].text, 'Le jeu s’ouvre…');
    assert.equal(shown['home-message'].hidden, false);
    assert.equal(shown['home-message'].classes.includes('error'), false);

    await launcher.answer('play', null);
    await launcher.page.waitForFunction(() => window.__velmoraStandIn.calls().some((c) => c.command === 'play' && c.settled));
    await launcher.page.clock.runFor(5999);
    shown = await look(launcher, ['play', 'home-message']);
    assert.deepEqual([shown.play.disabled, shown.play.marked], [false, true], 'still cooling down');
    assert.equal(shown['home-message'].text, 'Le jeu s’ouvre…');
    const box = await launcher.page.locator('#play').boundingBox();
    await launcher.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    assert.equal((await launcher.calls('play')).length, 1, 'a click while cooling down launches nothing');

    await launcher.page.clock.runFor(1);
    shown = await look(launcher, ['play', 'home-message']);
    assert.deepEqual([shown.play.disabled, shown.play.marked], [false, false]);
    assert.equal(shown['home-message'].hidden, true);
    assert.equal(shown['home-message'].text, '');
    assert.equal((await launcher.calls('play')).length, 1);
  });
});

test('a refused launch shows its message and gives Play back at once', async (t) => {
  const rows = [
    { name: 'not up to date', refuse: fail({ kind: 'error', message: "Le jeu n'est pas encore à jour : attendez la fin de la mise à jour." }) },
    { name: 'launch failure', refuse: fail({ kind: 'error', message: "Le jeu n'a pas pu être lancé : fichier introuvable" }) },
    { name: 'unreachable', refuse: fail({ kind: 'unreachable', message: "Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez." }) },
    { name: 'shell error', refuse: shellFail('opération refusée : play') },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: { overview: readyOverview, restore: account, play: HOLD } }, async (launcher) => {
        await started(launcher);
        await launcher.page.click('#play');
        await launcher.answer('play', row.refuse);
        const message = row.refuse.error ? row.refuse.error.message : row.refuse.shellError;
        await launcher.page.waitForFunction((m) => document.getElementById('home-message').textContent === m, message);
        const shown = await look(launcher, ['play', 'home-message', 'home-screen']);
        assert.ok(shown['home-message'].classes.includes('error'));
        assert.deepEqual([shown.play.disabled, shown.play.marked], [false, false]);
        assert.equal(shown['home-screen'].hidden, false);
      });
    });
  }
});

test('a signed-out launch returns to the sign-in screen with the message', async (t) => {
  const rows = [
    { name: 'session refused', message: 'Session expirée : reconnectez-vous.' },
    { name: 'no session', message: "Connectez-vous d'abord." },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: { overview: readyOverview, restore: account, play: HOLD } }, async (launcher) => {
        await started(launcher);
        await launcher.page.click('#play');
        await launcher.reject('play', { kind: 'signedOut', message: row.message });
        await launcher.page.waitForFunction(() => !document.getElementById('login-screen').hidden);
        const shown = await look(launcher, ['home-screen', 'account-bar', 'logout', 'login-message', 'home-message', 'play']);
        assert.equal(shown['home-screen'].hidden, true);
        assert.equal(shown['account-bar'].hidden, true);
        assert.equal(shown.logout.hidden, true);
        assert.equal(shown['login-message'].text, row.message);
        assert.ok(shown['login-message'].classes.includes('error'));
        assert.equal(shown.play.disabled, true);
        assert.equal(shown.play.title, 'Connectez-vous pour jouer.');
      });
    });
  }
});

test('each link button opens its target', async () => {
  const notice = { latest: '0.3.0', download: 'https://velmora.test/l', required: false };
  await withLauncher(browser, {}, async (launcher) => {
    await started(launcher);
    await launcher.emit('maj', progress({ phase: 'ready', launcher: notice }));
    await launcher.page.click('[data-link="signup"]');
    await launcher.page.click('[data-link="discord"]');
    await launcher.page.click('[data-link="launcher"]');
    const calls = await launcher.waitForCalls('open_link', 3);
    assert.deepEqual(calls.map((c) => c.args), [{ link: 'signup' }, { link: 'discord' }, { link: 'launcher' }]);
  });
  await withLauncher(browser, { answers: { restore: account } }, async (launcher) => {
    await started(launcher);
    await launcher.page.click('[data-link="account"]');
    const calls = await launcher.waitForCalls('open_link', 1);
    assert.deepEqual(calls.map((c) => c.args), [{ link: 'account' }]);
  });
});

test('a link error shows in the message line of the screen that is shown', async (t) => {
  const error = { kind: 'error', message: "Le jeu n'a pas pu être lancé : xdg-open introuvable" };
  const rows = [
    { name: 'signed out', restore: null, link: 'signup', line: 'login-message', other: 'home-message' },
    { name: 'signed in', restore: account, link: 'account', line: 'home-message', other: 'login-message' },
    { name: 'signed in, dock link', restore: account, link: 'discord', line: 'home-message', other: 'login-message' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: { restore: row.restore, open_link: fail(error) } }, async (launcher) => {
        await started(launcher);
        await launcher.page.click(`[data-link="${row.link}"]`);
        await launcher.page.waitForFunction((id) => !document.getElementById(id).hidden, row.line);
        const shown = await look(launcher, [row.line, row.other]);
        assert.equal(shown[row.line].text, error.message);
        assert.ok(shown[row.line].classes.includes('error'));
        assert.equal(shown[row.other].text, '');
      });
    });
  }
});
