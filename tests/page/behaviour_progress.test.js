'use strict';
// The dock's rendering of update progress records: status, detail, bar, retry, the launcher
// notice and the buttons that follow the phase; the failed record of a refused update.

const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, HOLD, fail, shellFail } = require('./harness');
const { NNBSP, progress, withLauncher, started, look, text, bar } = require('./behaviour_support');

let browser;
test.before(async () => {
  browser = await launchBrowser();
});
test.after(() => browser?.close());

const signedIn = { restore: { username: 'Lina', eclats: 100 } };

// Each record goes to the same page in turn: a value left over from the previous row shows up
// as a failure of the next.
const RECORDS = [
  {
    name: 'checking',
    record: progress(),
    status: 'Recherche des mises à jour…', detail: '', scale: 0, valuenow: '0', moving: false, running: true,
  },
  {
    name: 'downloading with speed and time left',
    record: progress({ phase: 'downloading', done: 52400000, total: 104800000, speed: 1250000, etaSecs: 90 }),
    status: 'Téléchargement du jeu…', detail: '52,4 sur 104,8 Mo · 1,3 Mo/s · 2 min restantes',
    scale: 0.5, valuenow: '50', moving: true, running: true,
  },
  {
    name: 'downloading without speed or time left',
    record: progress({ phase: 'downloading', done: 52400000, total: 104800000, speed: 0, etaSecs: null }),
    status: 'Téléchargement du jeu…', detail: '52,4 sur 104,8 Mo', scale: 0.5, valuenow: '50', moving: true, running: true,
  },
  {
    name: 'downloading with a time left of 0',
    record: progress({ phase: 'downloading', done: 1000000, total: 3000000, speed: 2000000, etaSecs: 0 }),
    status: 'Téléchargement du jeu…', detail: '1,0 sur 3,0 Mo · 2,0 Mo/s', scale: 1 / 3, valuenow: '33', moving: true, running: true,
  },
  {
    name: 'downloading with nothing to download',
    record: progress({ phase: 'downloading', done: 0, total: 0, speed: 5000, etaSecs: 3 }),
    status: 'Téléchargement du jeu…', detail: '', scale: 0, valuenow: '0', moving: true, running: true,
  },
  {
    name: 'a new launcher downloading',
    record: progress({ phase: 'launcher', done: 2000000, total: 8000000, speed: 0, etaSecs: 59 }),
    status: 'Mise à jour du lanceur…', detail: '2,0 sur 8,0 Mo · 59 s restantes', scale: 0.25, valuenow: '25', moving: true, running: true,
  },
  {
    name: 'more done than total',
    record: progress({ phase: 'downloading', done: 120, total: 100 }),
    status: 'Téléchargement du jeu…', detail: '0,0 sur 0,0 Mo', scale: 1, valuenow: '100', moving: true, running: true,
  },
  {
    name: 'scanning with file counts',
    record: progress({ phase: 'scanning', done: 10, total: 40, filesDone: 120, filesTotal: 950 }),
    status: 'Vérification des fichiers…', detail: '120 sur 950 fichiers', scale: 0.25, valuenow: '25', moving: true, running: true,
  },
  {
    name: 'scanning with grouped file counts',
    record: progress({ phase: 'scanning', filesDone: 1200, filesTotal: 4000 }),
    status: 'Vérification des fichiers…', detail: `1${NNBSP}200 sur 4${NNBSP}000 fichiers`, scale: 0, valuenow: '0', moving: true, running: true,
  },
  {
    name: 'scanning before the file count is known',
    record: progress({ phase: 'scanning', filesDone: 0, filesTotal: 0 }),
    status: 'Vérification des fichiers…', detail: '', scale: 0, valuenow: '0', moving: true, running: true,
  },
  {
    name: 'installing',
    record: progress({ phase: 'installing', done: 3, total: 4, filesDone: 2, filesTotal: 9 }),
    status: 'Installation…', detail: '', scale: 0.75, valuenow: '75', moving: false, running: true,
  },
  {
    name: 'ready with a version',
    record: progress({ phase: 'ready', done: 0, total: 0, version: '1.4.0' }),
    status: 'Le jeu est à jour.', detail: 'Version 1.4.0', scale: 1, valuenow: '100', moving: false, running: false,
  },
  {
    name: 'ready with an empty version',
    record: progress({ phase: 'ready', done: 5, total: 10, version: '' }),
    status: 'Le jeu est à jour.', detail: '', scale: 1, valuenow: '100', moving: false, running: false,
  },
  {
    name: 'ready without a version',
    record: progress({ phase: 'ready', version: null }),
    status: 'Le jeu est à jour.', detail: '', scale: 1, valuenow: '100', moving: false, running: false,
  },
  {
    name: 'failed with a message',
    record: progress({ phase: 'failed', done: 5, total: 10, message: 'Le site a refusé la demande (503).' }),
    status: 'Le site a refusé la demande (503).', detail: '', scale: 0.5, valuenow: '50', moving: false, running: false, failed: true,
  },
  {
    name: 'failed without a message',
    record: progress({ phase: 'failed', message: null }),
    status: 'Mise à jour impossible.', detail: '', scale: 0, valuenow: '0', moving: false, running: false, failed: true,
  },
  {
    name: 'failed, message key absent',
    record: (() => {
      const r = progress({ phase: 'failed' });
      delete r.message;
      delete r.launcher;
      return r;
    })(),
    status: 'Mise à jour impossible.', detail: '', scale: 0, valuenow: '0', moving: false, running: false, failed: true,
  },
  {
    name: 'checking again after a failure',
    record: progress({ phase: 'checking' }),
    status: 'Recherche des mises à jour…', detail: '', scale: 0, valuenow: '0', moving: false, running: true,
  },
];

test('each progress record sets the status, detail, bar, retry, buttons and Play', async () => {
  await withLauncher(browser, { answers: signedIn }, async (launcher) => {
    await started(launcher);
    for (const row of RECORDS) {
      await launcher.emit('maj', row.record);
      const failed = row.failed === true;
      const shown = await look(launcher, ['update-text', 'update-detail', 'retry', 'verify', 'folder-change', 'play']);
      const fill = await bar(launcher);
      assert.equal(shown['update-text'].text, row.status, row.name);
      assert.equal(shown['update-text'].classes.includes('error'), failed, `${row.name}: status colour`);
      assert.equal(shown['update-detail'].text, row.detail, row.name);
      assert.ok(Math.abs(fill.scale - row.scale) < 1e-6, `${row.name}: scale ${fill.scale}`);
      assert.equal(fill.valuenow, row.valuenow, `${row.name}: aria-valuenow`);
      assert.equal(fill.moving, row.moving, `${row.name}: moving`);
      assert.equal(fill.failed, failed, `${row.name}: failed fill`);
      assert.equal(shown.retry.hidden, !failed, `${row.name}: retry`);
      assert.equal(shown.verify.disabled, row.running, `${row.name}: verify`);
      assert.equal(shown['folder-change'].disabled, row.running, `${row.name}: folder change`);
      const ready = row.record.phase === 'ready';
      assert.equal(shown.play.disabled, !ready, `${row.name}: play`);
      assert.equal(shown.play.title, ready ? '' : 'Le jeu se met à jour.', `${row.name}: play tooltip`);
    }
  });
});

// Sizes and speeds, written in megabytes of 1,000,000 bytes with one decimal, a half away from zero.
const MEGABYTES = [
  [0, '0,0'],
  [52400000, '52,4'],
  [1250000, '1,3'],
  [1350000, '1,4'],
  [1450000, '1,5'],
  [1449999, '1,4'],
  [999999, '1,0'],
  [49999, '0,0'],
  [50000, '0,1'],
  [1234500000, `1${NNBSP}234,5`],
  [999950000, `1${NNBSP}000,0`],
];

test('sizes and speeds in megabytes', async () => {
  await withLauncher(browser, {}, async (launcher) => {
    await started(launcher);
    for (const [bytes, shown] of MEGABYTES) {
      await launcher.emit('maj', progress({ phase: 'downloading', done: bytes, total: 104800000, speed: bytes || 1 }));
      const speed = bytes === 0 ? '0,0' : shown;
      assert.equal(await text(launcher, 'update-detail'), `${shown} sur 104,8 Mo · ${speed} Mo/s`, `${bytes} bytes`);
    }
  });
});

const DURATIONS = [
  [1, '1 s'],
  [59, '59 s'],
  [60, '1 min'],
  [89, '1 min'],
  [90, '2 min'],
  [3569, '59 min'],
  [3570, '1 h 00'],
  [5400, '1 h 30'],
  [5430, '1 h 31'],
  [36000, '10 h 00'],
];

test('time left', async () => {
  await withLauncher(browser, {}, async (launcher) => {
    await started(launcher);
    for (const [seconds, shown] of DURATIONS) {
      await launcher.emit('maj', progress({ phase: 'downloading', done: 0, total: 1000000, etaSecs: seconds }));
      assert.equal(await text(launcher, 'update-detail'), `0,0 sur 1,0 Mo · ${shown} restantes`, `${seconds} s`);
    }
  });
});

test('the launcher notice follows each record', async () => {
  const notice = (required) => ({ latest: '0.3.0', download: 'https://velmora.test/lanceur.exe', required });
  const rows = [
    { name: 'a newer launcher', launcher: notice(false), shown: true, required: false, text: 'Une nouvelle version du lanceur est disponible (0.3.0).' },
    { name: 'a required launcher', launcher: notice(true), shown: true, required: true, text: 'Ce lanceur est trop ancien : téléchargez la version 0.3.0.' },
    { name: 'no notice', launcher: null, shown: false },
    { name: 'a newer launcher again', launcher: notice(false), shown: true, required: false, text: 'Une nouvelle version du lanceur est disponible (0.3.0).' },
  ];
  await withLauncher(browser, {}, async (launcher) => {
    await started(launcher);
    for (const row of rows) {
      await launcher.emit('maj', progress({ phase: 'ready', launcher: row.launcher }));
      const shown = await look(launcher, ['launcher-notice', 'launcher-notice-text']);
      assert.equal(shown['launcher-notice'].hidden, !row.shown, row.name);
      if (row.shown) {
        assert.equal(shown['launcher-notice'].classes.includes('required'), row.required, row.name);
        assert.equal(shown['launcher-notice-text'].text, row.text, row.name);
      }
    }
  });
});

test('a refused update shows the failed record, and retry starts a new one', async (t) => {
  const rows = [
    {
      name: 'command error',
      refuse: (l) => l.reject('update', { kind: 'error', message: 'Réglages du lanceur invalides : adresse refusée' }),
      message: 'Réglages du lanceur invalides : adresse refusée',
    },
    { name: 'shell error', refuse: (l) => l.rejectShell('update', 'opération refusée : update'), message: 'opération refusée : update' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      // The overview's record carries a notice, a version and progress: the failed record drops them all.
      const overview = {
        update: progress({
          phase: 'downloading', done: 3, total: 4, speed: 9, etaSecs: 5, version: '1.4.0',
          launcher: { latest: '0.3.0', download: 'https://velmora.test/l', required: true },
        }),
        installDir: '/srv/Velmora',
        version: '0.2.2',
        insecure: false,
      };
      await withLauncher(browser, { answers: { ...signedIn, overview, update: HOLD } }, async (launcher) => {
        await started(launcher);
        assert.equal(await look(launcher, ['launcher-notice']).then((s) => s['launcher-notice'].hidden), false);
        await row.refuse(launcher);
        await launcher.page.waitForFunction(() => !document.getElementById('retry').hidden);
        const shown = await look(launcher, ['update-text', 'update-detail', 'launcher-notice', 'verify', 'folder-change', 'play']);
        assert.equal(shown['update-text'].text, row.message);
        assert.ok(shown['update-text'].classes.includes('error'));
        assert.equal(shown['update-detail'].text, '');
        assert.deepEqual(await bar(launcher), { scale: 0, failed: true, moving: false, valuenow: '0' });
        assert.equal(shown['launcher-notice'].hidden, true);
        assert.equal(shown.verify.disabled, false);
        assert.equal(shown['folder-change'].disabled, false);
        assert.equal(shown.play.disabled, true);
        assert.equal(shown.play.title, 'Le jeu se met à jour.');

        await launcher.page.click('#retry');
        const updates = await launcher.waitForCalls('update', 2);
        assert.deepEqual(updates.map((c) => c.args), [{ full: false }, { full: false }]);
        await launcher.answer('update', null);
        await launcher.emit('maj', progress({ phase: 'checking' }));
        assert.equal(await text(launcher, 'update-text'), 'Recherche des mises à jour…');
        assert.equal((await look(launcher, ['retry'])).retry.hidden, true);
      });
    });
  }
});
