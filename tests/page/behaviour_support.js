'use strict';
// Shared pieces of the behaviour tests: progress records, reading what the page shows, and a
// page opened for one test whose uncaught errors fail that test.

const assert = require('node:assert/strict');
const { openLauncher, DEFAULT_PROGRESS } = require('./harness');

const NNBSP = '\u202f';

const progress = (fields = {}) => ({ ...DEFAULT_PROGRESS, ...fields });

// Opens the page, runs `body`, and fails on any uncaught page error or policy violation unless
// the test expects some (`expectErrors`).
async function withLauncher(browser, options, body, { expectErrors = false } = {}) {
  const launcher = await openLauncher(browser, options);
  try {
    await body(launcher);
    if (!expectErrors) {
      assert.deepEqual(launcher.errors.map(String), [], 'uncaught errors in the page');
    }
    assert.deepEqual(await launcher.violations(), [], 'security policy violations');
  } finally {
    await launcher.close();
  }
}

// The start sequence has ended once one of the two screens shows.
function started(launcher) {
  return launcher.page.waitForFunction(
    () => !document.getElementById('login-screen').hidden || !document.getElementById('home-screen').hidden,
  );
}

// What the page shows of the elements named by id.
function look(launcher, ids) {
  return launcher.page.evaluate((list) => {
    const out = {};
    for (const id of list) {
      const e = document.getElementById(id);
      out[id] = {
        text: e.textContent,
        hidden: e.hidden,
        classes: [...e.classList].sort(),
        disabled: 'disabled' in e ? e.disabled : undefined,
        // unavailable while it keeps the keyboard focus
        marked: e.getAttribute('aria-disabled') === 'true',
        title: e.title,
        value: 'value' in e ? e.value : undefined,
      };
    }
    return out;
  }, ids);
}

const text = (launcher, id) => launcher.page.evaluate((i) => document.getElementById(i).textContent, id);
const hidden = (launcher, id) => launcher.page.evaluate((i) => document.getElementById(i).hidden, id);
const focused = (launcher) => launcher.page.evaluate(() => document.activeElement && document.activeElement.id);

// The bar as the page set it: the fill's own horizontal scale (not the computed value, which a
// transition may be moving), its classes, and the progress bar's aria-valuenow.
function bar(launcher) {
  return launcher.page.evaluate(() => {
    const fill = document.getElementById('update-fill');
    return {
      scale: new DOMMatrix(fill.style.transform || 'none').a,
      failed: fill.classList.contains('failed'),
      moving: fill.classList.contains('moving'),
      valuenow: fill.parentElement.getAttribute('aria-valuenow'),
    };
  });
}

// Loads the page again in another time zone, as if the desktop's own were that one from the start.
async function reloadInTimezone(launcher, timezoneId) {
  const session = await launcher.page.context().newCDPSession(launcher.page);
  await session.send('Emulation.setTimezoneOverride', { timezoneId });
  await launcher.page.reload({ waitUntil: 'load' });
}

module.exports = { NNBSP, progress, withLauncher, started, look, text, hidden, focused, bar, reloadInTimezone };
