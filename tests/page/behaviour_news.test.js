'use strict';
// The news list: its items, labels and dates, its two empty texts, and program texts that look
// like markup.

const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, HOLD, fail } = require('./harness');
const { withLauncher, started, look, reloadInTimezone } = require('./behaviour_support');

let browser;
test.before(async () => {
  browser = await launchBrowser();
});
test.after(() => browser?.close());

// The list as rendered: per item, the head's parts, the time's value and text, title and text.
function newsShown(launcher) {
  return launcher.page.evaluate(() =>
    [...document.getElementById('news-list').children].map((li) => {
      const head = li.children[0];
      const time = head.querySelector('time');
      return {
        tag: li.tagName,
        parts: [...li.children].map((c) => `${c.tagName}${c.className ? '.' + c.className : ''}`),
        head: [...head.children].map((c) => `${c.tagName}${c.className ? '.' + c.className : ''}`),
        label: head.querySelector('.news-tag')?.textContent ?? null,
        datetime: time.dateTime,
        date: time.textContent,
        title: li.querySelector('h3').textContent,
        text: li.querySelector('p').textContent,
      };
    }),
  );
}

const ITEMS = [
  { date: '2026-03-05', titre: 'Ouverture de la Bêta', texte: 'Les portes du sanctuaire s’ouvrent.', etiquette: 'Bêta' },
  { date: '2026-12-31', titre: 'Fin d’année', texte: 'Neige sur Velmora.' },
  { date: '2027-01-01', titre: 'Nouvel an', texte: 'Bonne année.', etiquette: 'Fête' },
];

test('news items with and without a label, in order', async () => {
  await withLauncher(browser, { answers: { news: ITEMS } }, async (launcher) => {
    await started(launcher);
    await launcher.page.waitForFunction(() => document.getElementById('news-list').children.length === 3);
    const items = await newsShown(launcher);
    assert.deepEqual(items[0], {
      tag: 'LI',
      parts: ['DIV.news-head', 'H3', 'P'],
      head: ['SPAN.news-tag', 'TIME'],
      label: 'Bêta',
      datetime: '2026-03-05',
      date: '5 mars',
      title: 'Ouverture de la Bêta',
      text: 'Les portes du sanctuaire s’ouvrent.',
    });
    assert.deepEqual(items[1].head, ['TIME'], 'no pill without a label');
    assert.equal(items[1].label, null);
    assert.equal(items[1].date, '31 décembre');
    assert.equal(items[2].date, '1 janvier');
    assert.deepEqual(items.map((i) => i.title), ['Ouverture de la Bêta', 'Fin d’année', 'Nouvel an']);
    assert.equal((await look(launcher, ['news-empty']))['news-empty'].hidden, true);
  });
});

test('a news date shows its own day in every time zone', async (t) => {
  const zones = ['Pacific/Pago_Pago', 'UTC', 'Europe/Paris', 'Pacific/Kiritimati', 'America/Santiago'];
  const items = [
    { date: '2026-03-05', titre: 'a', texte: 'a' },
    { date: '2026-01-01', titre: 'b', texte: 'b' },
    // The day the clocks change in Santiago, at midnight.
    { date: '2026-09-06', titre: 'c', texte: 'c' },
  ];
  for (const zone of zones) {
    await t.test(zone, async () => {
      await withLauncher(browser, { answers: { news: HOLD } }, async (launcher) => {
        await reloadInTimezone(launcher, zone);
        assert.equal(await launcher.page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone), zone);
        await launcher.answer('news', items);
        await launcher.page.waitForFunction(() => document.getElementById('news-list').children.length === 3);
        const shown = await newsShown(launcher);
        assert.deepEqual(shown.map((i) => i.date), ['5 mars', '1 janvier', '6 septembre']);
      });
    });
  }
});

test('a date that names no real day is shown as published, and the other items still show', async () => {
  const items = [
    { date: '2026-02-30', titre: 'a', texte: 'a' },
    { date: '2026-13-01', titre: 'b', texte: 'b' },
    { date: '2026-04-32', titre: 'c', texte: 'c' },
    { date: '2028-02-29', titre: 'd', texte: 'd' },
  ];
  await withLauncher(browser, { answers: { news: items } }, async (launcher) => {
    await started(launcher);
    await launcher.page.waitForFunction(() => document.getElementById('news-list').children.length === 4);
    const shown = await newsShown(launcher);
    assert.deepEqual(shown.map((i) => i.date), ['2026-02-30', '2026-13-01', '2026-04-32', '29 février']);
    assert.deepEqual(shown.map((i) => i.datetime), ['2026-02-30', '2026-13-01', '2026-04-32', '2028-02-29']);
  });
});

test('the empty-news line', async (t) => {
  const rows = [
    { name: 'empty list', news: [], text: 'Aucune nouvelle pour l’instant.' },
    { name: 'site unreachable', news: fail({ kind: 'unreachable', message: 'injoignable' }), text: 'Les nouvelles n’ont pas pu être chargées.' },
    { name: 'unreadable reply', news: fail({ kind: 'error', message: 'illisible' }), text: 'Les nouvelles n’ont pas pu être chargées.' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await withLauncher(browser, { answers: { news: row.news } }, async (launcher) => {
        await started(launcher);
        await launcher.page.waitForFunction(() => !document.getElementById('news-empty').hidden);
        const shown = await look(launcher, ['news-empty', 'news-list']);
        assert.equal(shown['news-empty'].text, row.text);
        assert.equal(shown['news-list'].text, '');
      });
    });
  }
});

test('texts from the program that look like markup are shown as text', async () => {
  const markup = '<img src="x" onerror="window.__injected = true"><b>gras</b>';
  const answers = {
    news: [{ date: '2026-03-05', titre: markup, texte: `${markup} & &amp;`, etiquette: '<i>x</i>' }],
    restore: { username: '<b>Lina</b>', eclats: 1 },
    overview: {
      update: { phase: 'failed', done: 0, total: 0, filesDone: 0, filesTotal: 0, speed: 0, etaSecs: null, version: null, message: markup, launcher: null },
      installDir: '/home/<em>joueur</em>',
      version: '<u>0.2.2</u>',
      insecure: false,
    },
    open_link: fail({ kind: 'error', message: markup }),
  };
  await withLauncher(browser, { answers }, async (launcher) => {
    await started(launcher);
    await launcher.page.waitForFunction(() => document.getElementById('news-list').children.length === 1);
    await launcher.page.click('[data-link="account"]');
    await launcher.page.waitForFunction(() => !document.getElementById('home-message').hidden);
    const [item] = await newsShown(launcher);
    assert.equal(item.title, markup);
    assert.equal(item.text, `${markup} & &amp;`);
    assert.equal(item.label, '<i>x</i>');
    const shown = await look(launcher, ['account-name', 'welcome-name', 'update-text', 'install-dir', 'launcher-version', 'home-message']);
    assert.equal(shown['account-name'].text, '<b>Lina</b>');
    assert.equal(shown['welcome-name'].text, '<b>Lina</b>');
    assert.equal(shown['update-text'].text, markup);
    assert.equal(shown['install-dir'].text, '/home/<em>joueur</em>');
    assert.equal(shown['launcher-version'].text, '<u>0.2.2</u>');
    assert.equal(shown['home-message'].text, markup);
    const elements = await launcher.page.evaluate(() => {
      const holders = ['account-name', 'welcome-name', 'update-text', 'install-dir', 'launcher-version', 'home-message']
        .map((id) => document.getElementById(id));
      holders.push(...document.querySelectorAll('#news-list h3, #news-list p, #news-list .news-tag'));
      return holders.reduce((n, e) => n + e.childElementCount, 0);
    });
    assert.equal(elements, 0, 'no element made from a program text');
    assert.equal(await launcher.page.evaluate(() => window.__injected === true), false);
  });
});
