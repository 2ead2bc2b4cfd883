'use strict';
// Loads the launcher page in Debian's Chromium with the real content security policy and a
// scripted window.velmora; see README.md for the API.

const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startServer } = require('./server');
const { installStandIn } = require('./stand-in');

const CHROMIUM = process.env.VELMORA_CHROMIUM || '/usr/bin/chromium';
const ARTIFACTS = path.join(__dirname, 'artifacts');
const WINDOW = { width: 1100, height: 680 };
// Waits end as soon as their condition holds; the limit only has to outlast a heavily loaded machine.
const WAIT_MS = 20000;

// A launcher.js that does nothing: the document as parsed, before any script of ours runs.
const STUB = "'use strict';\n";

// Answer markers for `answers` and for answer(): hold a call until the test settles it, or
// reject it with the command's error object or with the shell's own Error.
const HOLD = Symbol('hold');
const fail = (error) => ({ error });
const shellFail = (text) => ({ shellError: text });

const DEFAULT_PROGRESS = Object.freeze({
  phase: 'checking',
  done: 0,
  total: 0,
  filesDone: 0,
  filesTotal: 0,
  speed: 0,
  etaSecs: null,
  version: null,
  message: null,
  launcher: null,
});

const DEFAULT_ANSWERS = Object.freeze({
  listen: null,
  overview: {
    update: DEFAULT_PROGRESS,
    installDir: '/home/joueur/.local/share/Velmora',
    version: '0.2.2',
    insecure: false,
  },
  update: null,
  news: [],
  restore: null,
  connect: HOLD,
  disconnect: null,
  play: null,
  choose_install_dir: null,
  open_install_dir: null,
  open_link: null,
});

function toRule(answer) {
  if (answer === HOLD) return undefined;
  if (answer && typeof answer === 'object' && ('error' in answer || 'shellError' in answer)) return answer;
  return { value: answer === undefined ? null : answer };
}

async function launchBrowser() {
  // Playwright gives every launch a fresh temporary --user-data-dir and removes it on close.
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

class Launcher {
  constructor(page, context, server) {
    this.page = page;
    this.context = context;
    this.server = server;
    this.url = server.url;
    this.errors = [];
    page.on('pageerror', (error) => this.errors.push(error));
  }

  calls(command) {
    return this.page
      .evaluate(() => window.__velmoraStandIn.calls())
      .then((all) => (command ? all.filter((c) => c.command === command) : all));
  }

  violations() {
    return this.page.evaluate(() => window.__velmoraStandIn.violations());
  }

  // Waits until `count` calls of `command` have been made; returns them.
  async waitForCalls(command, count = 1, timeout = WAIT_MS) {
    await this.page.waitForFunction(
      ([c, n]) => window.__velmoraStandIn.calls().filter((x) => x.command === c).length >= n,
      [command, count],
      { timeout },
    );
    return this.calls(command);
  }

  // Settles the oldest waiting call of `command` with `answer` (a value, fail(...) or
  // shellFail(...)), waiting for such a call first. Returns the call ({id, command, args}).
  async answer(command, answer, timeout = WAIT_MS) {
    const handle = await this.page.waitForFunction((c) => window.__velmoraStandIn.waiting(c), command, {
      timeout,
    });
    const id = await handle.jsonValue();
    await this.page.evaluate(([i, rule]) => window.__velmoraStandIn.settle(i, rule), [id, toRule(answer)]);
    return (await this.calls()).find((c) => c.id === id);
  }

  reject(command, error, timeout) {
    return this.answer(command, fail(error), timeout);
  }

  rejectShell(command, text, timeout) {
    return this.answer(command, shellFail(text), timeout);
  }

  // Delivers {event, payload} to the page's handlers of `event`, once at least one is in place
  // (unless wait is false). Returns how many handlers got it.
  async emit(event, payload, { wait = true, timeout = WAIT_MS } = {}) {
    if (wait) await this.waitForListener(event, timeout);
    return this.page.evaluate(([e, p]) => window.__velmoraStandIn.emit(e, p), [event, payload]);
  }

  async waitForListener(event, timeout = WAIT_MS) {
    await this.page.waitForFunction((e) => window.__velmoraStandIn.listenerCount(e) > 0, event, { timeout });
  }

  // Waits until every animation that ends (the panels' entrance, transitions) has ended.
  settled() {
    return this.page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity)
          .map((a) => a.finished),
      ).then(() => undefined),
    );
  }

  async screenshot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    const file = path.join(ARTIFACTS, `${name}.png`);
    await this.page.screenshot({ path: file });
    return file;
  }

  async close() {
    await this.context.close();
    await this.server.close();
  }
}

// Opens the page in a new browser context of its own (own storage, own server on a free port).
// options:
//   answers        command -> answer, merged over DEFAULT_ANSWERS (HOLD holds, fail(...) rejects)
//   script         text served as launcher.js (STUB for none of ours); default the real file
//   html           function rewriting index.html before it is served
//   storage        local storage items present before the page loads, {key: value}
//   storageBroken  local storage throws on every use
//   reducedMotion  'reduce' or 'no-preference'
//   waitUntil      Playwright's load state to wait for (default 'load')
async function openLauncher(browser, options = {}) {
  const server = await startServer({ script: options.script, html: options.html });
  const storageState = options.storage
    ? {
        cookies: [],
        origins: [
          {
            origin: server.url.replace(/\/$/, ''),
            localStorage: Object.entries(options.storage).map(([name, value]) => ({ name, value })),
          },
        ],
      }
    : undefined;
  const context = await browser.newContext({
    viewport: WINDOW,
    locale: 'fr-FR',
    reducedMotion: options.reducedMotion || 'no-preference',
    storageState,
  });
  try {
    const answers = { ...DEFAULT_ANSWERS, ...(options.answers || {}) };
    const rules = {};
    for (const [command, answer] of Object.entries(answers)) {
      const rule = toRule(answer);
      if (rule) rules[command] = rule;
    }
    await context.addInitScript(installStandIn, { rules, storageBroken: !!options.storageBroken });
    const page = await context.newPage();
    const launcher = new Launcher(page, context, server);
    await page.goto(server.url + 'index.html', { waitUntil: options.waitUntil || 'load' });
    return launcher;
  } catch (error) {
    await context.close();
    await server.close();
    throw error;
  }
}

const hasLauncherScript = () => fs.existsSync(path.join(__dirname, '..', '..', 'web', 'launcher.js'));

module.exports = {
  launchBrowser,
  openLauncher,
  STUB,
  HOLD,
  fail,
  shellFail,
  DEFAULT_ANSWERS,
  DEFAULT_PROGRESS,
  WINDOW,
  ARTIFACTS,
  hasLauncherScript,
};
