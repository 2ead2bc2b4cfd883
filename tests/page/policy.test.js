'use strict';
// The page under its security policy: its own script runs, anything inline is blocked.

const { describe, before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openLauncher } = require('./harness');

const MARKER = "'use strict';\nwindow.ownScriptRan = true;\n";

// What an attacker or a careless edit might slip into the served document.
const INLINE = `
<script>window.inlineRan = true;</script>
<style>body { outline: 9px solid rgb(255, 0, 0); }</style>
<p id="styled" style="color: rgb(255, 0, 0)">x</p>
<img id="handler" src="data:," onerror="window.handlerRan = true">
<img id="inline-image" src="data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=">`;

describe('the security policy', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser?.close());

  test('an inline script, style element, style attribute or handler is blocked; the page’s own script and data: images are not', async () => {
    const launcher = await openLauncher(browser, {
      script: MARKER,
      html: (text) => text.replace('</body>', `${INLINE}\n</body>`),
    });
    const { page } = launcher;
    try {
      await page.waitForFunction(() => document.getElementById('inline-image').complete);
      const ran = await page.evaluate(() => ({
        own: window.ownScriptRan === true,
        inline: window.inlineRan === true,
        handler: window.handlerRan === true,
        styleElement: getComputedStyle(document.body).outlineColor === 'rgb(255, 0, 0)',
        styleAttribute: getComputedStyle(document.getElementById('styled')).color === 'rgb(255, 0, 0)',
        dataImage: document.getElementById('inline-image').naturalWidth === 1,
      }));
      assert.deepEqual(ran, {
        own: true,
        inline: false,
        handler: false,
        styleElement: false,
        styleAttribute: false,
        dataImage: true,
      });
      const directives = new Set((await launcher.violations()).map((v) => v.directive));
      for (const d of ['script-src-elem', 'script-src-attr', 'style-src-elem', 'style-src-attr']) {
        assert.ok(directives.has(d), `a ${d} violation is reported`);
      }
    } finally {
      await launcher.close();
    }
  });

  test('a script added at run time without the served hash is blocked too', async () => {
    const launcher = await openLauncher(browser, { script: MARKER });
    const { page } = launcher;
    try {
      const result = await page.evaluate(async () => {
        const s = document.createElement('script');
        s.textContent = 'window.injected = true;';
        document.head.append(s);
        const el = document.createElement('p');
        el.setAttribute('style', 'color: rgb(255, 0, 0)');
        document.body.append(el);
        await new Promise((r) => setTimeout(r, 0));
        return { injected: window.injected === true, styled: getComputedStyle(el).color === 'rgb(255, 0, 0)' };
      });
      assert.deepEqual(result, { injected: false, styled: false });
    } finally {
      await launcher.close();
    }
  });
});
