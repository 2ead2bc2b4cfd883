'use strict';
// Screenshots of the page's main states, kept in artifacts/ for a person to look at. Each state
// is dressed by hand, as the page script leaves the document, so that the look is shown apart
// from the behaviour.

const { describe, before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openLauncher, STUB } = require('./harness');

const NNBSP = '\u202f';

const NEWS = [
  ['Événement', '2026-12-12', '12 décembre 2026', 'La nuit des œufs de givre', 'Jusqu’à dimanche, chaque œuf éclos au sanctuaire donne un éclat de plus.'],
  ['', '2026-12-05', '5 décembre 2026', 'Bêta : deuxième vague', 'Les invitations de la deuxième vague partent cette semaine. Merci pour vos retours !'],
  ['Correctif', '2026-11-28', '28 novembre 2026', 'Version 1.4.2', 'Les ponts de glace ne font plus tomber les montures dans la rivière.'],
];

// Each dresser runs in the page.
function dress(state) {
  const $ = (id) => document.getElementById(id);
  const list = $('news-list');
  for (const [label, date, day, title, text] of state.news) {
    const li = document.createElement('li');
    const head = document.createElement('div');
    head.className = 'news-head';
    if (label) {
      const tag = document.createElement('span');
      tag.className = 'news-tag';
      tag.textContent = label;
      head.append(tag);
    }
    const time = document.createElement('time');
    time.dateTime = date;
    time.textContent = day;
    head.append(time);
    const h3 = document.createElement('h3');
    h3.textContent = title;
    const p = document.createElement('p');
    p.textContent = text;
    li.append(head, h3, p);
    list.append(li);
  }
  $('install-dir').textContent = '/home/lina/.local/share/Velmora';
  $('launcher-version').textContent = '0.2.2';

  const signedIn = state.name !== 'signed-out';
  $('login-screen').hidden = signedIn;
  $('home-screen').hidden = !signedIn;
  $('account-bar').hidden = !signedIn;
  $('logout').hidden = !signedIn;
  if (signedIn) {
    $('account-name').textContent = 'Lina';
    $('welcome-name').textContent = 'Lina';
    $('account-eclats-value').textContent = state.eclats;
    $('welcome-eclats').textContent = state.eclats;
  } else {
    $('username').value = 'lina';
    $('remember').checked = true;
  }

  const fill = $('update-fill');
  $('update-text').textContent = state.status;
  $('update-text').classList.toggle('error', state.name === 'failed');
  $('update-detail').textContent = state.detail;
  fill.style.transform = `scaleX(${state.fraction})`;
  fill.classList.toggle('moving', state.name === 'downloading');
  fill.classList.toggle('failed', state.name === 'failed');
  $('retry').hidden = state.name !== 'failed';
  $('play').disabled = state.name !== 'signed-in' && state.name !== 'settings';
  if (state.notice) {
    $('launcher-notice').hidden = false;
    $('launcher-notice').classList.add('required');
    $('launcher-notice-text').textContent = state.notice;
  }
  if (state.name === 'settings') {
    $('settings-message').hidden = false;
    $('settings-message').textContent = 'Le jeu va s’installer dans ce dossier.';
    $('settings').showModal();
  }
}

const READY = { status: 'Le jeu est à jour.', detail: 'Version 1.4.2', fraction: 1 };
const STATES = [
  { name: 'signed-out', ...READY },
  { name: 'signed-in', eclats: `250${NNBSP}000`, ...READY },
  {
    name: 'downloading',
    eclats: `250${NNBSP}000`,
    status: 'Téléchargement du jeu…',
    detail: '52,4 sur 104,8 Mo · 12,3 Mo/s · 4 min restantes',
    fraction: 0.5,
  },
  {
    name: 'failed',
    eclats: `250${NNBSP}000`,
    status: 'Le lanceur est trop ancien pour cette version du jeu.',
    detail: '',
    fraction: 0,
    notice: 'Ce lanceur est trop ancien : téléchargez la version 0.3.0.',
  },
  { name: 'settings', eclats: `1${NNBSP}250`, ...READY },
];

describe('screenshots', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser?.close());

  for (const state of STATES) {
    test(`screenshot: ${state.name}`, async () => {
      const launcher = await openLauncher(browser, { script: STUB });
      try {
        await launcher.page.evaluate(dress, { ...state, news: NEWS });
        await launcher.page.evaluate(async () => {
          await document.fonts.ready;
          await Promise.all([...document.images].map((i) => i.decode()));
        });
        await launcher.settled();
        await launcher.screenshot(state.name);
        assert.deepEqual(await launcher.violations(), []);
        assert.deepEqual(launcher.errors, []);
      } finally {
        await launcher.close();
      }
    });
  }
});
