'use strict';
// The page as parsed: document head, every id's state at load, the link buttons, the texts and
// the form's input rules.

const { describe, before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser, openLauncher, STUB, HOLD, hasLauncherScript } = require('./harness');
const { WEB_ROOT } = require('./server');

const NBSP = '\u00a0';

// id -> state at load. hidden: the attribute; text: textContent trimmed; plus the control states.
const AT_LOAD = [
  ['account-bar', { hidden: true }],
  ['account-name', { hidden: false, text: '' }],
  ['account-eclats', { hidden: false }],
  ['account-eclats-value', { hidden: false, text: '' }],
  ['settings-open', { hidden: false, disabled: false }],
  ['launcher-notice', { hidden: true }],
  ['launcher-notice-text', { hidden: false, text: '' }],
  ['login-screen', { hidden: true }],
  ['login', { hidden: false, tag: 'FORM' }],
  ['username', { hidden: false, value: '' }],
  ['password', { hidden: false, value: '' }],
  ['caps', { hidden: true, text: 'Majuscules activées.' }],
  ['remember', { hidden: false, checked: false }],
  ['login-submit', { hidden: false, disabled: false, text: 'Se connecter' }],
  ['login-message', { hidden: true, text: '' }],
  ['insecure', { hidden: true }],
  ['home-screen', { hidden: true }],
  ['welcome-name', { hidden: false, text: '' }],
  ['welcome-eclats', { hidden: false, text: `250${NBSP}000` }],
  ['home-message', { hidden: true, text: '' }],
  ['news-title', { hidden: false, text: 'Nouvelles' }],
  ['news-list', { hidden: false, text: '', tag: 'OL', children: 0 }],
  ['news-empty', { hidden: true, text: '' }],
  ['update-text', { hidden: false, text: 'Recherche des mises à jour…' }],
  ['update-detail', { hidden: false, text: '' }],
  ['update-fill', { hidden: false, text: '', scale: 0 }],
  ['retry', { hidden: true, text: 'Réessayer' }],
  ['play', { hidden: false, disabled: true, text: 'Jouer' }],
  ['settings', { tag: 'DIALOG', open: false }],
  ['install-dir', { hidden: false, text: '', tag: 'CODE' }],
  ['folder-change', { hidden: false, disabled: false, text: 'Changer…' }],
  ['folder-open', { hidden: false, disabled: false, text: 'Ouvrir le dossier' }],
  ['verify', { hidden: false, disabled: false, text: 'Vérifier les fichiers' }],
  ['settings-message', { hidden: true, text: '' }],
  ['logout', { hidden: false, text: 'Se déconnecter' }],
  ['launcher-version', { hidden: false, text: '' }],
];

function readState(ids) {
  return ids.map((id) => {
    const el = document.getElementById(id);
    if (!el) return [id, null];
    const state = { hidden: el.hidden, text: el.textContent.trim(), tag: el.tagName };
    if ('disabled' in el) state.disabled = el.disabled;
    if (el.type === 'checkbox') state.checked = el.checked;
    if (el.tagName === 'INPUT') state.value = el.value;
    if (el.tagName === 'DIALOG') state.open = el.open;
    if (el.tagName === 'OL') state.children = el.children.length;
    const m = getComputedStyle(el).transform.match(/^matrix\(([^,]+),/);
    if (m) state.scale = Number(m[1]);
    return [id, state];
  });
}

function checkAtLoad(states) {
  const byId = new Map(states);
  for (const [id, expected] of AT_LOAD) {
    const actual = byId.get(id);
    assert.ok(actual, `#${id} is missing`);
    for (const [key, value] of Object.entries(expected)) {
      assert.deepEqual(actual[key], value, `#${id}: ${key}`);
    }
  }
}

describe('the page as parsed', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser?.close());

  test('every id holds its state at load before any script runs, and ids are unique', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    try {
      checkAtLoad(await launcher.page.evaluate(readState, AT_LOAD.map(([id]) => id)));
      const duplicates = await launcher.page.evaluate(() => {
        const seen = new Map();
        for (const el of document.querySelectorAll('[id]')) seen.set(el.id, (seen.get(el.id) || 0) + 1);
        return [...seen].filter(([, n]) => n > 1);
      });
      assert.deepEqual(duplicates, []);
    } finally {
      await launcher.close();
    }
  });

  test(
    "the page script's start, held at its first call, leaves every id in its state at load",
    { skip: !hasLauncherScript() && 'web/launcher.js is not in this tree yet' },
    async () => {
      const launcher = await openLauncher(browser, { answers: { listen: HOLD, overview: HOLD } });
      try {
        await launcher.waitForCalls('listen');
        checkAtLoad(await launcher.page.evaluate(readState, AT_LOAD.map(([id]) => id)));
        assert.deepEqual(launcher.errors, []);
      } finally {
        await launcher.close();
      }
    },
  );

  test('before any script: header without chip, news heading only, empty bar, no retry, Play disabled, no screen', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      const visible = async (selector) => page.locator(selector).isVisible();
      const cases = [
        ['.top', true],
        ['.brand', true],
        ['#settings-open', true],
        ['#account-bar', false],
        ['#launcher-notice', false],
        ['#login-screen', false],
        ['#home-screen', false],
        ['#news-title', true],
        ['#news-empty', false],
        ['#update-text', true],
        ['#retry', false],
        ['#play', true],
        ['#settings', false],
      ];
      for (const [selector, shown] of cases) assert.equal(await visible(selector), shown, selector);
      assert.equal(await page.locator('#news-list li').count(), 0);
      assert.equal((await page.locator('#update-fill').boundingBox()).width, 0, 'the fill is empty');
      assert.equal(await page.locator('#play').isDisabled(), true);
    } finally {
      await launcher.close();
    }
  });

  test('the document: French, utf-8, viewport, title, one deferred script, no inline script or style', async () => {
    const source = fs.readFileSync(path.join(WEB_ROOT, 'index.html'), 'utf8');
    assert.doesNotMatch(source, /<style[\s>]/i, 'no style element');
    assert.doesNotMatch(source, /\sstyle\s*=/i, 'no style attribute');
    assert.doesNotMatch(source, /\son[a-z]+\s*=/i, 'no inline event handler');
    const launcher = await openLauncher(browser, { script: STUB });
    try {
      const head = await launcher.page.evaluate(() => ({
        lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: document.querySelector('meta[name=viewport]')?.content,
        title: document.title,
        scripts: [...document.scripts].map((s) => ({
          src: s.getAttribute('src'),
          defer: s.defer,
          inHead: s.parentElement === document.head,
          text: s.textContent,
        })),
        sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
      }));
      assert.deepEqual(head, {
        lang: 'fr',
        charset: 'UTF-8',
        viewport: 'width=device-width, initial-scale=1',
        title: 'Velmora',
        scripts: [{ src: 'launcher.js', defer: true, inHead: true, text: '' }],
        sheets: ['launcher.css'],
      });
    } finally {
      await launcher.close();
    }
  });

  test('the four link buttons: target, label, region, link style, never submitting', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    try {
      const links = await launcher.page.evaluate(() =>
        [...document.querySelectorAll('[data-link]')].map((el) => ({
          link: el.dataset.link,
          label: el.textContent.trim(),
          region: ['#launcher-notice', '#login', '#home-screen', '.dock .actions']
            .filter((s) => el.closest(s))
            .join(),
          link_class: el.classList.contains('link'),
          type: el.type,
        })),
      );
      const expected = [
        ['launcher', 'Télécharger', '#launcher-notice'],
        ['signup', 'Créer un compte', '#login'],
        ['account', 'Mon compte sur le site', '#home-screen'],
        ['discord', 'Discord', '.dock .actions'],
      ].map(([link, label, region]) => ({ link, label, region, link_class: true, type: 'button' }));
      assert.deepEqual(links, expected);
      // the sign-up link is the login form's last line, the account link the home screen's
      for (const [link, container] of [
        ['signup', '#login'],
        ['account', '#home-screen'],
      ]) {
        const last = await launcher.page.evaluate(
          ([l, c]) => document.querySelector(c).lastElementChild.contains(document.querySelector(`[data-link="${l}"]`)),
          [link, container],
        );
        assert.equal(last, true, `${link} is on the last line of ${container}`);
      }
    } finally {
      await launcher.close();
    }
  });

  test('only "Se connecter" and "Fermer" submit; the dialog form closes the dialog', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    try {
      const result = await launcher.page.evaluate(() => ({
        submits: [...document.querySelectorAll('button')]
          .filter((b) => b.type === 'submit')
          .map((b) => [b.id || b.textContent.trim(), b.form?.id || b.form?.method, b.value, b.className]),
        others: [...document.querySelectorAll('button')].filter((b) => b.type !== 'submit').map((b) => b.getAttribute('type')),
        dialogForm: document.querySelector('#settings form').method,
      }));
      assert.deepEqual(result.submits, [
        ['login-submit', 'login', '', 'gold wide'],
        ['Fermer', 'dialog', 'close', 'primary'],
      ]);
      assert.ok(result.others.length >= 10);
      assert.ok(result.others.every((t) => t === 'button'));
      assert.equal(result.dialogForm, 'dialog');
    } finally {
      await launcher.close();
    }
  });

  test('visible texts are the page’s own, with their apostrophes, no-break spaces and ellipses', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const cases = [
      ['#login h1', 'Connexion'],
      ['#login .sub', 'Votre compte Velmora, le même que sur le site.'],
      ['label:has(#username)', 'Nom de compte'],
      ['label:has(#password)', 'Mot de passe'],
      ['label:has(#remember)', 'Rester connecté'],
      ['#insecure', 'Bêta sans cadenas HTTPS : choisissez un mot de passe que vous n’utilisez nulle part ailleurs.'],
      ['#login > :last-child', 'Pas encore de compte ? Créer un compte'],
      ['#home-screen h1', 'Bienvenue,'],
      ['.gifts li:nth-child(1)', `250${NBSP}000éclats sur votre compte`],
      ['.gifts li:nth-child(2) span', 'de la Bêta pour chaque personnage'],
      ['.gifts li:nth-child(3)', `3${NBSP}hérosen plus de votre personnage principal`],
      ['.wordmark', 'VELMORA'],
      ['.beta', 'Bêta'],
      ['#settings h2', 'Réglages'],
      ['#settings .setting:nth-of-type(1) h3', "Dossier d'installation"],
      ['#settings .setting:nth-of-type(2) h3', 'Fichiers du jeu'],
      ['#settings .hint', 'Relit chaque fichier et retélécharge ceux qui sont abîmés.'],
      ['#settings .version', 'Lanceur'],
      ['#settings button[type=submit]', 'Fermer'],
      ['.play', 'Jouer'],
    ];
    try {
      for (const [selector, text] of cases) {
        const actual = await launcher.page.evaluate((s) => {
          const el = document.querySelector(s);
          return el && el.textContent.replace(/\s+/g, (w) => (w.includes('\u00a0') ? w : ' ')).trim();
        }, selector);
        assert.equal(actual, text, selector);
      }
      const titles = await launcher.page.evaluate(() => ({
        gear: [document.getElementById('settings-open').title, document.getElementById('settings-open').ariaLabel],
        eclats: document.getElementById('account-eclats').title,
        bar: ['role', 'aria-valuemin', 'aria-valuemax', 'aria-label'].map((a) => document.querySelector('.bar').getAttribute(a)),
        fillParent: document.getElementById('update-fill').parentElement.className,
        scene: document.querySelector('.scene').getAttribute('aria-hidden'),
        flakes: document.querySelectorAll('.scene .snow > *').length,
        images: [...document.images].map((i) => [i.getAttribute('src'), i.alt, i.getAttribute('width'), i.getAttribute('height')]),
        kicker: document.querySelector('#home-screen .kicker').textContent.trim().length > 0,
        fan: document.querySelector('.dock .fan').textContent.trim(),
      }));
      // the tooltip is its one name: an aria-label beside it would have it read twice
      assert.deepEqual(titles.gear, ['Réglages', null]);
      assert.equal(titles.eclats, 'Éclats du compte');
      assert.deepEqual(titles.bar, ['progressbar', '0', '100', 'Mise à jour']);
      assert.equal(titles.fillParent, 'bar');
      assert.equal(titles.scene, 'true');
      assert.equal(titles.flakes, 16);
      assert.deepEqual(titles.images, [
        ['images/sanctuaire.webp', '', null, null],
        ['images/ovelt-nacre-or.svg', '', '38', '49'],
        ['images/oeuf-nacre-or.svg', '', '26', '33'],
      ]);
      assert.equal(titles.kicker, true);
      assert.match(titles.fan, /fans/);
    } finally {
      await launcher.close();
    }
  });

  test('the login inputs: names, limits and hints', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    try {
      const fields = await launcher.page.evaluate(() =>
        ['username', 'password'].map((id) => {
          const el = document.getElementById(id);
          return [
            el.type,
            el.name,
            el.maxLength,
            el.getAttribute('autocomplete'),
            el.getAttribute('autocapitalize'),
            el.getAttribute('spellcheck'),
          ];
        }),
      );
      assert.deepEqual(fields, [
        ['text', 'username', 20, 'username', 'off', 'false'],
        ['password', 'password', 128, 'current-password', null, null],
      ]);
      const form = await launcher.page.evaluate(() => [
        document.getElementById('login').getAttribute('autocomplete'),
        document.getElementById('login').noValidate,
      ]);
      assert.deepEqual(form, ['on', true]);
    } finally {
      await launcher.close();
    }
  });

  test('longer input is cut by the fields themselves, with no message', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      await page.evaluate(() => {
        document.getElementById('login-screen').hidden = false;
        window.invalid = 0;
        document.addEventListener('invalid', () => window.invalid++, true);
      });
      const cases = [
        ['#username', 'abcdefghijklmnopqrstuvwxyz', 20, 'type'],
        ['#username', 'éèàùç-éèàùç-éèàùç-éèàùç', 20, 'paste'],
        ['#password', 'p'.repeat(140), 128, 'type'],
        ['#password', 'mot de passe très long '.repeat(8), 128, 'paste'],
      ];
      for (const [selector, text, max, how] of cases) {
        const field = page.locator(selector);
        await field.fill('');
        await field.focus();
        if (how === 'type') await page.keyboard.type(text);
        else await page.keyboard.insertText(text);
        assert.equal(await field.inputValue(), text.slice(0, max), `${selector} ${how}`);
      }
      const after = await page.evaluate(() => ({
        invalid: window.invalid,
        message: [document.getElementById('login-message').hidden, document.getElementById('login-message').textContent],
        validity: [document.getElementById('username').validity.valid, document.getElementById('password').validity.valid],
      }));
      assert.deepEqual(after, { invalid: 0, message: [true, ''], validity: [true, true] });
    } finally {
      await launcher.close();
    }
  });

  test('Enter in either field submits the form, with no validation bubble', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      await page.evaluate(() => {
        document.getElementById('login-screen').hidden = false;
        window.events = [];
        document.addEventListener('invalid', (e) => window.events.push(`invalid:${e.target.id}`), true);
        document.getElementById('login').addEventListener('submit', (e) => {
          e.preventDefault();
          window.events.push(`submit:${e.submitter?.id || 'implicit'}`);
        });
      });
      const cases = [
        ['#username', '', ''],
        ['#password', '', ''],
        ['#username', 'lina', ''],
        ['#password', 'lina', 'secret'],
      ];
      for (const [selector, user, password] of cases) {
        await page.fill('#username', user);
        await page.fill('#password', password);
        await page.focus(selector);
        await page.keyboard.press('Enter');
        const events = await page.evaluate(() => window.events.splice(0));
        assert.deepEqual(events, ['submit:login-submit'], `${selector} with "${user}"/"${password}"`);
      }
    } finally {
      await launcher.close();
    }
  });
});
