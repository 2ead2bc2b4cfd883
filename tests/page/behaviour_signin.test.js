'use strict';
// Sign-in: the empty-field rules, the busy form, success and failure, the stored user name, the
// balance as the two screens show it, and the caps-lock hint.

const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, fail } = require('./harness');
const { NNBSP, withLauncher, started, look, text, focused } = require('./behaviour_support');

let browser;
test.before(async () => {
  browser = await launchBrowser();
});
test.after(() => browser?.close());

const storedName = (launcher) => launcher.page.evaluate(() => localStorage.getItem('lanceur.username'));

async function fillForm(launcher, username, password) {
  await launcher.page.fill('#username', username);
  await launcher.page.fill('#password', password);
}

test('an empty user name or password calls nothing and moves the focus', async (t) => {
  const rows = [
    { name: 'both empty', username: '', password: '', focus: 'username' },
    { name: 'user name empty', username: '', password: 'secret', focus: 'username' },
    { name: 'user name of spaces', username: '   ', password: 'secret', focus: 'username' },
    { name: 'password empty', username: 'lina', password: '', focus: 'password' },
  ];
  // A restore error leaves a message in the form: the rules must not touch it.
  const answers = { restore: fail({ kind: 'error', message: 'Réponse du serveur illisible : mettez le lanceur à jour.' }) };
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers }, async (launcher) => {
        await started(launcher);
        await fillForm(launcher, row.username, row.password);
        await launcher.page.getByText('Rester connecté').click();
        await launcher.page.press(row.focus === 'username' ? '#password' : '#username', 'Enter');
        assert.equal(await focused(launcher), row.focus);
        assert.deepEqual(await launcher.calls('connect'), []);
        assert.equal(await text(launcher, 'login-message'), 'Réponse du serveur illisible : mettez le lanceur à jour.');
        assert.equal(await launcher.page.evaluate(() => location.pathname), '/index.html');
      });
    });
  }
});

test('a sign-in: busy form, then the home screen with the name the site gives', async (t) => {
  const rows = [
    { name: 'remembered', remember: true, submit: (l) => l.page.click('#login-submit') },
    { name: 'not remembered, Enter in the password', remember: false, submit: (l) => l.page.press('#password', 'Enter') },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const answers = { restore: fail({ kind: 'error', message: 'Ancien message.' }) };
      await withLauncher(browser, { answers }, async (launcher) => {
        await started(launcher);
        await fillForm(launcher, '  lina  ', ' mot de passe ');
        if (row.remember) await launcher.page.getByText('Rester connecté').click();
        await row.submit(launcher);

        const [call] = await launcher.waitForCalls('connect');
        assert.deepEqual(call.args, { username: 'lina', password: ' mot de passe ', remember: row.remember });
        const busy = await launcher.page.evaluate(() =>
          [...document.querySelectorAll('#login button, #login input')].map((e) => [e.id || e.textContent, e.disabled]),
        );
        assert.ok(busy.length >= 5, `form controls: ${JSON.stringify(busy)}`);
        for (const [name, disabled] of busy) assert.equal(disabled, true, `${name} disabled while signing in`);
        const during = await look(launcher, ['login-submit', 'login-message']);
        assert.equal(during['login-submit'].text, 'Connexion…');
        assert.equal(during['login-message'].hidden, true);
        assert.equal(during['login-message'].text, '');

        await launcher.answer('connect', { username: 'Lina', eclats: 250000 });
        await launcher.page.waitForFunction(() => !document.getElementById('home-screen').hidden);
        const after = await look(launcher, [
          'login-screen', 'account-bar', 'account-name', 'welcome-name', 'logout', 'password', 'login-submit', 'username',
        ]);
        assert.equal(after['login-screen'].hidden, true);
        assert.equal(after['account-bar'].hidden, false);
        assert.equal(after.logout.hidden, false);
        assert.equal(after['account-name'].text, 'Lina');
        assert.equal(after['welcome-name'].text, 'Lina');
        assert.equal(after.password.value, '');
        assert.equal(after['login-submit'].text, 'Se connecter');
        assert.equal(after['login-submit'].disabled, false);
        assert.equal(after.username.disabled, false);
        assert.equal(await storedName(launcher), 'Lina');
      });
    });
  }
});

test('a refused sign-in: the message, an empty focused password, the form usable again', async (t) => {
  const rows = [
    { name: 'refused', error: { kind: 'error', message: 'Nom de compte ou mot de passe incorrect.' } },
    {
      name: 'unreachable',
      error: { kind: 'unreachable', message: "Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez." },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { storage: { 'lanceur.username': 'Ancien' } }, async (launcher) => {
        await started(launcher);
        await fillForm(launcher, 'lina', 'faux');
        await launcher.page.click('#login-submit');
        await launcher.reject('connect', row.error);
        await launcher.page.waitForFunction(() => document.getElementById('login-submit').textContent === 'Se connecter');
        const shown = await look(launcher, ['login-message', 'password', 'login-screen', 'home-screen', 'remember', 'username']);
        assert.equal(shown['login-message'].text, row.error.message);
        assert.equal(shown['login-message'].hidden, false);
        assert.ok(shown['login-message'].classes.includes('error'));
        assert.equal(shown.password.value, '');
        assert.equal(shown.password.disabled, false);
        assert.equal(shown.remember.disabled, false);
        assert.equal(shown.username.value, 'lina');
        assert.equal(await focused(launcher), 'password');
        assert.equal(shown['login-screen'].hidden, false);
        assert.equal(shown['home-screen'].hidden, true);
        assert.equal(await storedName(launcher), 'Ancien');

        // The form works again: a second attempt reaches the command.
        await launcher.page.fill('#password', 'bon');
        await launcher.page.press('#password', 'Enter');
        await launcher.waitForCalls('connect', 2);
      });
    });
  }
});

test('a sign-in without usable storage still reaches the home screen', async () => {
  await withLauncher(browser, { storageBroken: true }, async (launcher) => {
    await started(launcher);
    await fillForm(launcher, 'lina', 'secret');
    await launcher.page.click('#login-submit');
    await launcher.answer('connect', { username: 'lina', eclats: null });
    await launcher.page.waitForFunction(() => !document.getElementById('home-screen').hidden);
    assert.equal(await text(launcher, 'account-name'), 'lina');
  });
});

test('the balance in the chip and on the home screen', async (t) => {
  const rows = [
    { eclats: null, chip: '', shown: false, welcome: '—' },
    { eclats: 0, chip: '0', shown: true, welcome: '0' },
    { eclats: 999, chip: '999', shown: true, welcome: '999' },
    { eclats: 250000, chip: `250${NNBSP}000`, shown: true, welcome: `250${NNBSP}000` },
    { eclats: 1234567, chip: `1${NNBSP}234${NNBSP}567`, shown: true, welcome: `1${NNBSP}234${NNBSP}567` },
  ];
  for (const row of rows) {
    await t.test(`eclats ${row.eclats}`, async () => {
      await withLauncher(browser, { answers: { restore: { username: 'Lina', eclats: row.eclats } } }, async (launcher) => {
        await started(launcher);
        const shown = await look(launcher, ['account-eclats', 'account-eclats-value', 'welcome-eclats']);
        assert.equal(shown['account-eclats'].hidden, !row.shown);
        assert.equal(shown['account-eclats-value'].text, row.chip);
        assert.equal(shown['welcome-eclats'].text, row.welcome);
      });
    });
  }
});

test('a second sign-in clears the message the first session left on the home screen', async () => {
  const answers = {
    restore: { username: 'Lina', eclats: 1 },
    update: null,
    play: fail({ kind: 'error', message: "Le jeu n'a pas pu être lancé : introuvable" }),
  };
  await withLauncher(browser, { answers }, async (launcher) => {
    await started(launcher);
    await launcher.emit('maj', { phase: 'ready', done: 0, total: 0, filesDone: 0, filesTotal: 0, speed: 0, etaSecs: null, version: '1', message: null, launcher: null });
    await launcher.page.click('#play');
    await launcher.page.waitForFunction(() => document.getElementById('home-message').textContent.startsWith('Le jeu n'));
    await launcher.page.click('#settings-open');
    await launcher.page.click('#logout');
    await launcher.page.waitForFunction(() => !document.getElementById('login-screen').hidden);
    await fillForm(launcher, 'Lina', 'secret');
    await launcher.page.click('#login-submit');
    await launcher.answer('connect', { username: 'Lina', eclats: 1 });
    await launcher.page.waitForFunction(() => !document.getElementById('home-screen').hidden);
    const shown = await look(launcher, ['home-message']);
    assert.equal(shown['home-message'].text, '');
    assert.equal(shown['home-message'].hidden, true);
  });
});

test('the caps-lock hint follows the key events of the password field', async () => {
  const rows = [
    { name: 'key press with Caps Lock', type: 'keydown', caps: true, shown: true },
    { name: 'key release without it', type: 'keyup', caps: false, shown: false },
    { name: 'key release with it', type: 'keyup', caps: true, shown: true },
    { name: 'key press without it', type: 'keydown', caps: false, shown: false },
    { name: 'key press with it again', type: 'keydown', caps: true, shown: true },
    { name: 'an event that cannot tell', type: 'keydown', plain: true, shown: false },
    { name: 'with it once more', type: 'keyup', caps: true, shown: true },
    { name: 'the field loses the focus', blur: true, shown: false },
  ];
  await withLauncher(browser, {}, async (launcher) => {
    await started(launcher);
    await launcher.page.focus('#password');
    for (const row of rows) {
      await launcher.page.evaluate((r) => {
        const field = document.getElementById('password');
        if (r.blur) field.blur();
        else if (r.plain) field.dispatchEvent(new Event(r.type));
        else field.dispatchEvent(new KeyboardEvent(r.type, { key: 'a', modifierCapsLock: r.caps }));
      }, row);
      assert.equal((await look(launcher, ['caps'])).caps.hidden, !row.shown, row.name);
    }
  });
});
