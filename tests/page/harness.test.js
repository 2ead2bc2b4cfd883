'use strict';
// The harness itself: the policy it serves and the stand-in's answers on cue.

const { describe, before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openLauncher, fail, shellFail, HOLD } = require('./harness');
const { scriptHash } = require('./server');

// A stand-in launcher.js that makes calls the test answers.
const CALLER = `'use strict';
window.results = [];
const note = (name, p) => p.then((v) => results.push([name, 'ok', v]), (e) =>
  results.push([name, e instanceof Error ? 'Error' : 'error', e instanceof Error ? e.message : e]));
velmora.listen('maj', (e) => results.push(['maj', e.event, e.payload])).then(() => {
  note('overview', velmora.invoke('overview'));
  note('connect', velmora.invoke('connect', { username: 'a', password: 'b', remember: false }));
  note('play', velmora.invoke('play'));
  note('unknown', velmora.invoke('quit'));
});
`;

describe('the page test harness', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser?.close());

  test('the page is served with the policy that carries the served script hash', async () => {
    const launcher = await openLauncher(browser, { script: CALLER, answers: { overview: HOLD } });
    try {
      const response = await launcher.page.request.get(launcher.url + 'index.html');
      assert.equal(
        response.headers()['content-security-policy'],
        "default-src 'self'; script-src 'self' " +
          scriptHash(Buffer.from(CALLER)) +
          "; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src ipc:",
      );
      assert.equal(scriptHash(Buffer.from(CALLER)).length, 53);
    } finally {
      await launcher.close();
    }
  });

  test('calls are recorded and answered, rejected or held on cue; events reach listeners', async () => {
    const launcher = await openLauncher(browser, { script: CALLER, answers: { overview: HOLD, play: HOLD } });
    try {
      const connect = await launcher.answer('connect', fail({ kind: 'unreachable', message: 'Site injoignable.' }));
      assert.deepEqual(connect.args, { username: 'a', password: 'b', remember: false });
      await launcher.answer('overview', { version: '0.2.2' });
      await launcher.answer('play', shellFail('argument manquant'));
      assert.equal(await launcher.emit('maj', { phase: 'ready' }), 1);
      const results = await launcher.page.waitForFunction(() => window.results.length === 5 && window.results);
      assert.deepEqual(await results.jsonValue(), [
        ['unknown', 'Error', 'opération refusée : quit'],
        ['connect', 'error', { kind: 'unreachable', message: 'Site injoignable.' }],
        ['overview', 'ok', { version: '0.2.2' }],
        ['play', 'Error', 'argument manquant'],
        ['maj', 'maj', { phase: 'ready' }],
      ]);
      const order = (await launcher.calls()).map((c) => [c.command, c.settled]);
      assert.deepEqual(order, [
        ['listen', 'resolved'],
        ['overview', 'resolved'],
        ['connect', 'rejected'],
        ['play', 'rejected'],
        ['quit', 'rejected'],
      ]);
      assert.deepEqual(launcher.errors, []);
    } finally {
      await launcher.close();
    }
  });
});
