'use strict';
// The page for players who use a keyboard or a screen reader: axe-core's rules in every state a
// player meets, what Chromium's accessibility tree gives the controls that were misread, the two
// live regions, where the focus goes after an action, and a keyboard-only walk of the screens.

const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, HOLD, fail } = require('./harness');
const { progress, withLauncher, started, focused } = require('./behaviour_support');
const { axeViolations, accessible } = require('./access');

let browser;
test.before(async () => {
  browser = await launchBrowser();
});
test.after(() => browser?.close());

const account = { username: 'Lina', eclats: 250000 };
const UNREACHABLE = { kind: 'unreachable', message: 'Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez.' };
const REFUSED = { kind: 'error', message: 'Nom de compte ou mot de passe incorrect.' };
const NOTICE = { latest: '0.3.0', download: 'https://velmora.example/lanceur.html', required: false };
const REQUIRED = { ...NOTICE, required: true };
// Enough news that the panel scrolls inside itself.
const NEWS = Array.from({ length: 9 }, (_, i) => ({
  date: `2026-12-${String(10 + i).padStart(2, '0')}`,
  titre: `Nouvelle ${i + 1}`,
  texte: 'Le sanctuaire rouvre ses portes aux joueurs de la Bêta, avec de nouvelles quêtes et des éclats à gagner.',
  etiquette: i % 2 ? 'Événement' : '',
}));

const overview = (update, insecure = false) => ({ update, installDir: '/home/joueur/.local/share/Velmora', version: '0.2.2', insecure });
const ready = progress({ phase: 'ready', version: '1.4.2' });

const pressCapsLock = (launcher) =>
  launcher.page.evaluate(() =>
    document.getElementById('password').dispatchEvent(new KeyboardEvent('keydown', { key: 'a', modifierCapsLock: true })),
  );

async function refusedSignIn(launcher) {
  await launcher.page.fill('#username', 'lina');
  await launcher.page.fill('#password', 'faux');
  await launcher.page.press('#password', 'Enter');
  await launcher.reject('connect', REFUSED);
  await launcher.page.waitForFunction(() => document.getElementById('login-submit').textContent === 'Se connecter');
}

const STATES = [
  {
    name: 'before a screen shows',
    answers: { overview: HOLD },
    async dress(launcher) {
      await launcher.waitForCalls('overview');
    },
  },
  {
    name: 'sign-in at its fullest: required notice, HTTPS warning, an error, the caps-lock hint',
    answers: { overview: overview(progress({ phase: 'scanning', filesTotal: 10, launcher: REQUIRED }), true), restore: fail(UNREACHABLE) },
    async dress(launcher) {
      await started(launcher);
      await launcher.page.focus('#password');
      await pressCapsLock(launcher);
    },
  },
  {
    name: 'sign-in refused',
    answers: { overview: overview(ready) },
    async dress(launcher) {
      await started(launcher);
      await refusedSignIn(launcher);
    },
  },
  {
    name: 'home: notice, long news list, game ready',
    answers: { overview: overview(progress({ ...ready, launcher: NOTICE })), restore: account, news: NEWS },
    async dress(launcher) {
      await started(launcher);
      await launcher.page.waitForFunction(() => document.querySelectorAll('#news-list li').length === 9);
      const scrolls = await launcher.page.evaluate(() => {
        const panel = document.querySelector('.news');
        return panel.scrollHeight > panel.clientHeight;
      });
      assert.equal(scrolls, true, 'the news panel scrolls');
    },
  },
  {
    name: 'home: the update failed, retry shown, a message',
    answers: { overview: overview(progress({ phase: 'failed', message: 'Mise à jour impossible : disque plein' })), restore: account, play: fail(UNREACHABLE) },
    async dress(launcher) {
      await started(launcher);
      await launcher.page.evaluate(() => document.getElementById('home-message').hidden);
    },
  },
  {
    name: 'home: Play launching, the focus kept on it',
    answers: { overview: overview(ready), restore: account, play: HOLD },
    async dress(launcher) {
      await started(launcher);
      await launcher.page.focus('#play');
      await launcher.page.keyboard.press('Enter');
      await launcher.waitForCalls('play');
    },
  },
  {
    name: 'home: an update retried, the focus on the status line',
    answers: { overview: overview(progress({ phase: 'failed', message: 'Réseau coupé' })), restore: account },
    async dress(launcher) {
      await started(launcher);
      await launcher.page.focus('#retry');
      await launcher.page.keyboard.press('Enter');
      await launcher.waitForCalls('update', 2);
      await launcher.emit('maj', progress({ phase: 'checking' }));
    },
  },
  {
    name: 'settings dialog: a folder change under way, its button kept focused',
    answers: { overview: overview(ready), restore: account, choose_install_dir: { installDir: '/srv/jeux/Velmora', moved: true } },
    async dress(launcher) {
      await started(launcher);
      await launcher.page.click('#settings-open');
      await launcher.page.focus('#folder-change');
      await launcher.page.keyboard.press('Enter');
      await launcher.waitForCalls('update', 2);
      await launcher.emit('maj', progress({ phase: 'checking' }));
    },
  },
  {
    name: 'settings dialog, signed in, with a message',
    answers: { overview: overview(ready), restore: account, open_install_dir: fail({ kind: 'error', message: 'Dossier introuvable' }) },
    async dress(launcher) {
      await started(launcher);
      await launcher.page.click('#settings-open');
      await launcher.page.click('#folder-open');
      await launcher.page.waitForFunction(() => !document.getElementById('settings-message').hidden);
    },
  },
  {
    name: 'settings dialog, signed out',
    answers: { overview: overview(progress({ phase: 'downloading', done: 1, total: 4 })) },
    async dress(launcher) {
      await started(launcher);
      await launcher.page.click('#settings-open');
    },
  },
];

test('axe-core finds no violation in any state a player meets', async (t) => {
  for (const state of STATES) {
    await t.test(state.name, async () => {
      await withLauncher(browser, { answers: state.answers }, async (launcher) => {
        await state.dress(launcher);
        await launcher.settled();
        assert.deepEqual(await axeViolations(launcher.page), []);
      });
    });
  }
});

test('the page has its level-one heading before any screen shows', async () => {
  await withLauncher(browser, { answers: { overview: HOLD } }, async (launcher) => {
    await launcher.waitForCalls('overview');
    const brand = await accessible(launcher.page, '.wordmark');
    assert.deepEqual([brand.role, brand.name, brand.level], ['heading', 'VELMORA', 1]);
  });
});

test('the gear is named once, the news list is focusable and named, the notice sits in a named region', async () => {
  const answers = { overview: overview(progress({ ...ready, launcher: NOTICE })), restore: account };
  await withLauncher(browser, { answers }, async (launcher) => {
    await started(launcher);
    const gear = await accessible(launcher.page, '#settings-open');
    assert.deepEqual([gear.role, gear.name, gear.description], ['button', 'Réglages', '']);
    assert.equal(await launcher.page.evaluate(() => document.getElementById('settings-open').title), 'Réglages');
    const news = await accessible(launcher.page, '#news-list');
    assert.deepEqual([news.role, news.focusable], ['list', true]);
    assert.equal(news.name.toLowerCase(), 'nouvelles');
    const notice = await accessible(launcher.page, '#launcher-notice');
    assert.deepEqual([notice.role, notice.name], ['region', 'Une nouvelle version du lanceur est disponible (0.3.0).']);
  });
});

test('the password field is described by the hint and the message that show, and marked after a refusal', async () => {
  await withLauncher(browser, { answers: { overview: overview(ready) } }, async (launcher) => {
    const password = () => accessible(launcher.page, '#password');
    await started(launcher);
    const steps = [
      ['at rest', async () => {}, '', 'false'],
      ['Caps Lock on', () => launcher.page.focus('#password').then(() => pressCapsLock(launcher)), 'Majuscules activées.', 'false'],
      ['the field left', () => launcher.page.focus('#username'), '', 'false'],
      ['a refused sign-in', () => refusedSignIn(launcher), REFUSED.message, 'true'],
      ['then Caps Lock on', () => pressCapsLock(launcher), `Majuscules activées. ${REFUSED.message}`, 'true'],
    ];
    for (const [name, act, description, invalid] of steps) {
      await act();
      const field = await password();
      assert.deepEqual([field.description, field.invalid], [description, invalid], name);
    }
    // The next attempt clears the mark and the message while it runs.
    await launcher.page.fill('#password', 'bon');
    await launcher.page.press('#password', 'Enter');
    await launcher.waitForCalls('connect', 2);
    const field = await password();
    assert.deepEqual([field.description, field.invalid], ['', 'false'], 'while the next attempt runs');
  });
});

test('the update text and the notice text are live regions whose text changes only when it differs', async () => {
  await withLauncher(browser, {}, async (launcher) => {
    await started(launcher);
    for (const id of ['update-text', 'launcher-notice-text']) {
      assert.equal(await launcher.page.evaluate((i) => document.getElementById(i).getAttribute('role'), id), 'status', id);
    }
    await launcher.page.evaluate(() => {
      window.changes = { 'update-text': [], 'launcher-notice-text': [] };
      for (const id of Object.keys(window.changes)) {
        const element = document.getElementById(id);
        new MutationObserver(() => window.changes[id].push(element.textContent)).observe(element, {
          childList: true,
          characterData: true,
          subtree: true,
        });
      }
    });
    const changes = () => launcher.page.evaluate(() => window.changes);
    const downloading = (done) => progress({ phase: 'downloading', done, total: 100e6, speed: 2e6, etaSecs: 40, launcher: NOTICE });
    const rows = [
      // [record, what each region says after it, as a list of the texts it took]
      [downloading(1e6), ['Téléchargement du jeu…'], ['Une nouvelle version du lanceur est disponible (0.3.0).']],
      [downloading(2e6), ['Téléchargement du jeu…'], ['Une nouvelle version du lanceur est disponible (0.3.0).']],
      [downloading(3e6), ['Téléchargement du jeu…'], ['Une nouvelle version du lanceur est disponible (0.3.0).']],
      [progress({ ...ready, launcher: NOTICE }), ['Téléchargement du jeu…', 'Le jeu est à jour.'], ['Une nouvelle version du lanceur est disponible (0.3.0).']],
      [progress({ ...ready, launcher: NOTICE }), ['Téléchargement du jeu…', 'Le jeu est à jour.'], ['Une nouvelle version du lanceur est disponible (0.3.0).']],
      [
        progress({ phase: 'failed', message: null, launcher: REQUIRED }),
        ['Téléchargement du jeu…', 'Le jeu est à jour.', 'Mise à jour impossible.'],
        ['Une nouvelle version du lanceur est disponible (0.3.0).', 'Ce lanceur est trop ancien : téléchargez la version 0.3.0.'],
      ],
      [
        progress({ phase: 'failed', message: null, launcher: REQUIRED }),
        ['Téléchargement du jeu…', 'Le jeu est à jour.', 'Mise à jour impossible.'],
        ['Une nouvelle version du lanceur est disponible (0.3.0).', 'Ce lanceur est trop ancien : téléchargez la version 0.3.0.'],
      ],
    ];
    for (const [index, [record, update, notice]] of rows.entries()) {
      await launcher.emit('maj', record);
      assert.deepEqual(await changes(), { 'update-text': update, 'launcher-notice-text': notice }, `after record ${index + 1}`);
    }
  });
});

test('a name of 60 wide characters is cut with an ellipsis in the chip and read whole', async () => {
  const name = 'M'.repeat(60);
  await withLauncher(browser, { answers: { restore: { username: name, eclats: 1234567 } } }, async (launcher) => {
    await started(launcher);
    await launcher.settled();
    const chip = await launcher.page.evaluate(() => {
      const box = (s) => document.querySelector(s).getBoundingClientRect();
      const shown = document.getElementById('account-name');
      return {
        cut: shown.scrollWidth > shown.clientWidth,
        ellipsis: getComputedStyle(shown).textOverflow,
        text: shown.textContent,
        chipLeft: box('#account-bar').left,
        brandRight: box('.brand').right,
        gearRight: box('#settings-open').right,
        balanceRight: box('#account-eclats').right,
        chipRight: box('#account-bar').right,
      };
    });
    assert.equal(chip.cut, true, 'the name is cut');
    assert.equal(chip.ellipsis, 'ellipsis');
    assert.equal(chip.text, name);
    assert.ok(chip.chipLeft > chip.brandRight, 'the chip stays clear of the brand');
    assert.ok(chip.balanceRight <= chip.chipRight, 'the balance stays inside the chip');
    assert.equal(chip.gearRight, 1100 - 28, 'the gear keeps its place at the window’s edge');
    const read = await accessible(launcher.page, '#account-bar');
    assert.deepEqual([read.role, read.name, read.text], ['group', name, `${name}1\u202f234\u202f567`]);
    // and the gear still opens the settings, from the keyboard too
    await launcher.page.focus('#settings-open');
    await launcher.page.keyboard.press('Enter');
    assert.equal(await launcher.page.evaluate(() => document.getElementById('settings').open), true);
  });
});

// What the focus rests on: its id (or link target), whether a player can see and use it, and
// whether it is marked unavailable while it keeps the focus.
const focusTarget = (launcher) =>
  launcher.page.evaluate(() => {
    const e = document.activeElement;
    const marked = e.getAttribute('aria-disabled') === 'true';
    return {
      at: e.id || e.dataset.link || e.tagName,
      usable: e !== document.body && e.getClientRects().length > 0 && !e.disabled && !marked,
      marked,
    };
  });

test('the focus after a sign-in, a sign-out, Play, a retry and a folder change', async (t) => {
  const rows = [
    {
      name: 'a sign-in typed from the keyboard moves it to the home heading',
      answers: { overview: overview(ready) },
      async act(launcher) {
        await launcher.page.focus('#username');
        await launcher.page.keyboard.type('lina');
        await launcher.page.keyboard.press('Tab');
        await launcher.page.keyboard.type('secret');
        await launcher.page.keyboard.press('Enter');
        await launcher.answer('connect', account);
        await launcher.page.waitForFunction(() => !document.getElementById('home-screen').hidden);
      },
      expected: { at: 'home-title', usable: true, marked: false },
    },
    {
      name: 'a sign-out moves it to the password field when the user name is kept',
      answers: { overview: overview(ready), restore: account },
      storage: { 'lanceur.username': 'Lina' },
      async act(launcher) {
        await launcher.page.focus('#settings-open');
        await launcher.page.keyboard.press('Enter');
        await launcher.page.focus('#logout');
        await launcher.page.keyboard.press('Enter');
        await launcher.page.waitForFunction(() => !document.getElementById('login-screen').hidden);
      },
      expected: { at: 'password', usable: true, marked: false },
    },
    {
      name: 'Play, unavailable while it launches, keeps it',
      answers: { overview: overview(ready), restore: account, play: HOLD },
      async act(launcher) {
        await launcher.page.focus('#play');
        await launcher.page.keyboard.press('Enter');
        await launcher.waitForCalls('play');
      },
      expected: { at: 'play', usable: false, marked: true },
    },
    {
      name: 'Réessayer, hidden once the new update reports, hands it to the status line',
      answers: { overview: overview(progress({ phase: 'failed', message: 'Réseau coupé' })) },
      async act(launcher) {
        await launcher.page.focus('#retry');
        await launcher.page.keyboard.press('Enter');
        await launcher.waitForCalls('update', 2);
        await launcher.emit('maj', progress({ phase: 'checking' }));
      },
      expected: { at: 'update-text', usable: true, marked: false },
    },
    {
      name: 'a folder change, which makes its button unavailable, leaves it there',
      answers: {
        overview: overview(ready),
        choose_install_dir: { installDir: '/srv/jeux/Velmora', moved: false },
      },
      async act(launcher) {
        await launcher.page.focus('#settings-open');
        await launcher.page.keyboard.press('Enter');
        await launcher.page.focus('#folder-change');
        await launcher.page.keyboard.press('Enter');
        await launcher.waitForCalls('update', 2);
        await launcher.emit('maj', progress({ phase: 'checking' }));
      },
      expected: { at: 'folder-change', usable: false, marked: true },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: row.answers, storage: row.storage }, async (launcher) => {
        await started(launcher);
        await row.act(launcher);
        assert.deepEqual(await focusTarget(launcher), row.expected);
      });
    });
  }
});

// Tab, as a player does, until the focus is on `target` (an id or a link target).
async function tabTo(launcher, target) {
  for (let i = 0; i < 40; i++) {
    await launcher.page.keyboard.press('Tab');
    const at = await launcher.page.evaluate(() => document.activeElement.id || document.activeElement.dataset.link);
    if (at === target) return;
  }
  throw new Error(`Tab never reached ${target}`);
}

// The steps of a player who presses Enter again while the first press is still at work, with the
// program's replies and events coming in between; after each, where the focus is and how many
// calls of each command the page has made.
const press = (key = 'Enter') => ({ what: `${key} pressed`, act: (launcher) => launcher.page.keyboard.press(key) });
const emit = (record) => ({ what: `${record.phase} record`, act: (launcher) => launcher.emit('maj', record) });
const reply = (command, value) => ({ what: `${command} answered`, act: (launcher) => launcher.answer(command, value) });
const refuse = (command, error) => ({ what: `${command} refused`, act: (launcher) => launcher.reject(command, error) });
const later = (ms) => ({ what: `${ms} ms later`, act: (launcher) => launcher.page.clock.runFor(ms) });
const OUTSIDE = ['open_link', 'open_install_dir'];

test('Enter pressed again while Play launches or an update restarts opens nothing', async (t) => {
  const failed = progress({ phase: 'failed', message: 'Réseau coupé' });
  const rows = [
    {
      name: 'Jouer, the launch going through',
      answers: { overview: overview(ready), restore: account, play: HOLD },
      pausedClock: true,
      target: 'play',
      steps: [
        [press(), { at: 'play', marked: true, play: 1 }],
        [press(), { at: 'play', marked: true, play: 1 }],
        [emit(ready), { at: 'play', marked: true, play: 1 }],
        [reply('play', null), { at: 'play', marked: true, play: 1 }],
        [press(), { at: 'play', marked: true, play: 1 }],
        [press('Space'), { at: 'play', marked: true, play: 1 }],
        [later(5999), { at: 'play', marked: true, play: 1 }],
        [press(), { at: 'play', marked: true, play: 1 }],
        [later(1), { at: 'play', marked: false, play: 1 }],
        [press(), { at: 'play', marked: true, play: 2 }],
      ],
    },
    {
      name: 'Jouer, the launch refused',
      answers: { overview: overview(ready), restore: account, play: HOLD },
      target: 'play',
      steps: [
        [press(), { at: 'play', marked: true, play: 1 }],
        [press(), { at: 'play', marked: true, play: 1 }],
        [refuse('play', UNREACHABLE), { at: 'play', marked: false, play: 1 }],
        [press(), { at: 'play', marked: true, play: 2 }],
      ],
    },
    {
      name: 'Réessayer',
      answers: { overview: overview(failed), restore: account },
      target: 'retry',
      steps: [
        [press(), { at: 'retry', marked: false, update: 2 }],
        // Before the new update has reported, "Réessayer" is still there: a second update, which
        // the program ignores while one runs.
        [press(), { at: 'retry', marked: false, update: 3 }],
        [emit(progress({ phase: 'checking' })), { at: 'update-text', marked: false, update: 3 }],
        [press(), { at: 'update-text', marked: false, update: 3 }],
        [emit(progress({ phase: 'downloading', done: 1e6, total: 4e6 })), { at: 'update-text', marked: false, update: 3 }],
        [press(), { at: 'update-text', marked: false, update: 3 }],
        [emit(failed), { at: 'update-text', marked: false, update: 3 }],
        [press('Tab'), { at: 'retry', marked: false, update: 3 }],
        [press(), { at: 'retry', marked: false, update: 4 }],
      ],
    },
    {
      name: 'Changer…, beside "Ouvrir le dossier"',
      answers: { overview: overview(ready), choose_install_dir: { installDir: '/srv/jeux/Velmora', moved: false } },
      async dress(launcher) {
        await tabTo(launcher, 'settings-open');
        await launcher.page.keyboard.press('Enter');
      },
      target: 'folder-change',
      steps: [
        [press(), { at: 'folder-change', marked: false, choose_install_dir: 1, update: 2 }],
        [emit(progress({ phase: 'checking' })), { at: 'folder-change', marked: true, choose_install_dir: 1, update: 2 }],
        [press(), { at: 'folder-change', marked: true, choose_install_dir: 1, update: 2 }],
        [emit(progress({ phase: 'scanning', filesDone: 1, filesTotal: 9 })), { at: 'folder-change', marked: true, choose_install_dir: 1, update: 2 }],
        [press(), { at: 'folder-change', marked: true, choose_install_dir: 1, update: 2 }],
        [emit(ready), { at: 'folder-change', marked: false, choose_install_dir: 1, update: 2 }],
      ],
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: row.answers }, async (launcher) => {
        await started(launcher);
        if (row.pausedClock) {
          // A paused clock: only runFor moves the page's time, however slow the machine is.
          const now = Date.now();
          await launcher.page.clock.install({ time: now });
          await launcher.page.clock.pauseAt(now + 60000);
        }
        if (row.dress) await row.dress(launcher);
        await tabTo(launcher, row.target);
        for (const [index, [step, expected]] of row.steps.entries()) {
          await step.act(launcher);
          const where = `step ${index + 1}, ${step.what}`;
          const { at, marked, ...counts } = expected;
          for (const [command, count] of Object.entries(counts)) {
            await launcher.waitForCalls(command, count);
            assert.equal((await launcher.calls(command)).length, count, `${where}: ${command} calls`);
          }
          assert.deepEqual((await launcher.calls()).filter((c) => OUTSIDE.includes(c.command)), [], `${where}: opened`);
          const focus = await focusTarget(launcher);
          assert.deepEqual([focus.at, focus.marked], [at, marked], `${where}: the focus`);
        }
      });
    });
  }
});

test('Play kept focused while it launches is read as unavailable, and as Play again after', async () => {
  await withLauncher(browser, { answers: { overview: overview(ready), restore: account, play: HOLD } }, async (launcher) => {
    await started(launcher);
    await tabTo(launcher, 'play');
    await launcher.page.keyboard.press('Enter');
    const launching = await accessible(launcher.page, '#play');
    assert.deepEqual([launching.role, launching.name, launching.focused, launching.disabled], ['button', 'JOUER', true, true]);
    await launcher.reject('play', UNREACHABLE);
    await launcher.page.waitForFunction(() => !document.getElementById('home-message').hidden);
    const after = await accessible(launcher.page, '#play');
    assert.deepEqual([after.role, after.name, after.focused, after.disabled], ['button', 'JOUER', true, undefined]);
  });
});

test('Play and Changer… made unavailable by the page are disabled for real once the focus leaves them', async (t) => {
  const rows = [
    {
      name: 'Jouer',
      answers: { overview: overview(ready), restore: account, play: HOLD },
      target: 'play',
      // Play is the last control of the page: Shift+Tab leaves it for Discord.
      leave: 'Shift+Tab',
      to: 'discord',
    },
    {
      name: 'Changer…',
      answers: { overview: overview(ready), choose_install_dir: { installDir: '/srv/jeux/Velmora', moved: false } },
      async dress(launcher) {
        await tabTo(launcher, 'settings-open');
        await launcher.page.keyboard.press('Enter');
      },
      async after(launcher) {
        await launcher.waitForCalls('update', 2);
        await launcher.emit('maj', progress({ phase: 'checking' }));
      },
      target: 'folder-change',
      leave: 'Tab',
      to: 'folder-open',
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: row.answers }, async (launcher) => {
        await started(launcher);
        if (row.dress) await row.dress(launcher);
        await tabTo(launcher, row.target);
        await launcher.page.keyboard.press('Enter');
        if (row.after) await row.after(launcher);
        assert.deepEqual(await focusTarget(launcher), { at: row.target, usable: false, marked: true });
        await launcher.page.keyboard.press(row.leave);
        assert.deepEqual(await focusTarget(launcher), { at: row.to, usable: true, marked: false });
        const left = await launcher.page.evaluate(
          (id) => [document.getElementById(id).disabled, document.getElementById(id).getAttribute('aria-disabled')],
          row.target,
        );
        assert.deepEqual(left, [true, null]);
      });
    });
  }
});

// Presses Tab until the focus has left the document and come back around once; returns the
// stops of that one round, each as its id, link target or value.
async function tabRound(launcher) {
  const stops = [];
  let left = false;
  for (let i = 0; i < 40; i++) {
    await launcher.page.keyboard.press('Tab');
    const at = await launcher.page.evaluate(() => {
      const e = document.activeElement;
      return e === document.body ? null : e.id || e.dataset.link || e.value;
    });
    if (at === null) {
      if (left) return stops;
      left = true;
    } else if (left) {
      stops.push(at);
    }
  }
  throw new Error(`the focus never came round: ${stops}`);
}

test('a keyboard-only walk reaches every control of each screen, in order', async (t) => {
  const rows = [
    {
      name: 'sign-in with the notice',
      answers: { overview: overview(progress({ ...ready, launcher: NOTICE }), true) },
      stops: ['settings-open', 'launcher', 'username', 'password', 'remember', 'login-submit', 'signup', 'news-list', 'discord'],
    },
    {
      name: 'home, game ready',
      answers: { overview: overview(ready), restore: account, news: NEWS },
      stops: ['settings-open', 'account', 'news-list', 'discord', 'play'],
    },
    {
      name: 'home, update failed',
      answers: { overview: overview(progress({ phase: 'failed' })), restore: account },
      stops: ['settings-open', 'account', 'news-list', 'retry', 'discord'],
    },
    {
      name: 'the settings dialog keeps the focus inside',
      answers: { overview: overview(ready), restore: account },
      async dress(launcher) {
        await launcher.page.focus('#settings-open');
        await launcher.page.keyboard.press('Enter');
        assert.equal(await launcher.page.evaluate(() => document.activeElement.value), 'close', 'Fermer takes the focus');
      },
      stops: ['folder-change', 'folder-open', 'verify', 'logout', 'close'],
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: row.answers }, async (launcher) => {
        await started(launcher);
        if (row.dress) await row.dress(launcher);
        assert.deepEqual(await tabRound(launcher), row.stops);
      });
    });
  }
});

test('the keyboard scrolls the focused news list', async () => {
  await withLauncher(browser, { answers: { overview: overview(ready), restore: account, news: NEWS } }, async (launcher) => {
    await started(launcher);
    await launcher.page.waitForFunction(() => document.querySelectorAll('#news-list li').length === 9);
    await launcher.page.focus('#news-list');
    await launcher.page.keyboard.press('End');
    await launcher.page.waitForFunction(() => {
      const panel = document.querySelector('.news');
      return panel.scrollTop > 0 && panel.scrollTop + panel.clientHeight >= panel.scrollHeight - 1;
    });
    assert.equal(await launcher.page.evaluate(() => document.scrollingElement.scrollTop), 0, 'the page itself stays');
  });
});

test('Escape closes the settings dialog and gives the focus back to the gear', async () => {
  await withLauncher(browser, { answers: { restore: account } }, async (launcher) => {
    await started(launcher);
    await launcher.page.focus('#settings-open');
    await launcher.page.keyboard.press('Enter');
    await launcher.page.keyboard.press('Escape');
    assert.equal(await launcher.page.evaluate(() => document.getElementById('settings').open), false);
    assert.equal(await focused(launcher), 'settings-open');
  });
});
