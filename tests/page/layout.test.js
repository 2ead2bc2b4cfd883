'use strict';
// The look at work: the four rows, the dock's status line, the news panel's scrolling, the
// disabled Play button, the scene and its reduced-motion form, the font and the images.

const { describe, before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openLauncher, STUB, WINDOW } = require('./harness');

describe('the look', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser?.close());

  const rect = (page, selector) =>
    page.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height, width: r.width };
    }, selector);

  test('showing the notice bar moves no region: the dock stays at the bottom, only the main area shrinks', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      await page.evaluate(() => (document.getElementById('login-screen').hidden = false));
      const measure = async () => ({
        top: await rect(page, '.top'),
        main: await rect(page, '.main'),
        dock: await rect(page, '.dock'),
        notice: await rect(page, '#launcher-notice'),
      });
      const before = await measure();
      assert.equal(before.dock.bottom, WINDOW.height, 'the dock sits at the bottom');
      assert.equal(before.notice.height, 0, 'a hidden notice takes no height');

      const variants = [
        ['blue', () => {}],
        ['red', () => document.getElementById('launcher-notice').classList.add('required')],
      ];
      for (const [name, dress] of variants) {
        await page.evaluate(dress);
        await page.evaluate(() => {
          document.getElementById('launcher-notice-text').textContent =
            'Ce lanceur est trop ancien : téléchargez la version 0.3.0.';
          document.getElementById('launcher-notice').hidden = false;
        });
        const shown = await measure();
        assert.deepEqual(shown.top, before.top, `${name}: header unchanged`);
        assert.deepEqual(shown.dock, before.dock, `${name}: dock unchanged`);
        assert.ok(shown.notice.height > 0, `${name}: the notice shows`);
        assert.ok(shown.notice.top >= before.top.bottom && shown.notice.bottom <= shown.main.top, `${name}: between header and main`);
        assert.equal(shown.main.bottom, before.main.bottom, `${name}: main keeps its bottom`);
        assert.ok(shown.main.height < before.main.height, `${name}: main gives up the height`);
        await page.evaluate(() => (document.getElementById('launcher-notice').hidden = true));
        assert.deepEqual(await measure(), before, `${name}: hiding it restores every region`);
      }
      const colours = await page.evaluate(() => {
        const el = document.getElementById('launcher-notice');
        el.hidden = false;
        const read = () => [getComputedStyle(el).borderTopColor, getComputedStyle(el).backgroundColor];
        el.classList.remove('required');
        const blue = read();
        el.classList.add('required');
        return { blue, red: read() };
      });
      assert.deepEqual(colours, {
        blue: ['rgba(159, 212, 255, 0.4)', 'rgba(10, 30, 52, 0.85)'],
        red: ['rgba(255, 138, 107, 0.6)', 'rgba(52, 18, 10, 0.88)'],
      });
    } finally {
      await launcher.close();
    }
  });

  test('the hidden attribute wins over every display rule of the page', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    try {
      const shownWhenHidden = await launcher.page.evaluate(() =>
        [...document.querySelectorAll('body *')]
          .filter((el) => !el.closest('svg') && el.tagName !== 'DIALOG')
          .filter((el) => {
            const was = el.hidden;
            el.hidden = true;
            const display = getComputedStyle(el).display;
            el.hidden = was;
            return display !== 'none';
          })
          .map((el) => el.id || el.className || el.tagName),
      );
      assert.deepEqual(shownWhenHidden, []);
    } finally {
      await launcher.close();
    }
  });

  test('a long status ends in an ellipsis while the detail stays whole on the same line', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    const cases = [
      ['short status, long detail', 'Téléchargement du jeu…', '1 234,5 sur 2 345,6 Mo · 12,3 Mo/s · 1 h 30 restantes'],
      [
        'long failure message',
        'Le serveur du jeu a répondu une erreur inattendue en envoyant le fichier game/data/pack-0042.bin : '.repeat(3),
        '',
      ],
      ['both long', 'Vérification des fichiers… '.repeat(8), '1 200 sur 4 000 fichiers'],
    ];
    try {
      const lineHeight = await page.evaluate(() => document.getElementById('update-text').getBoundingClientRect().height);
      for (const [name, status, detail] of cases) {
        const m = await page.evaluate(
          ([s, d]) => {
            const text = document.getElementById('update-text');
            const det = document.getElementById('update-detail');
            text.textContent = s;
            det.textContent = d.replace(/ (?=\d{3}\b)/g, '\u202f');
            const line = text.parentElement.getBoundingClientRect();
            const t = text.getBoundingClientRect();
            const dr = det.getBoundingClientRect();
            return {
              textHeight: t.height,
              overflowing: text.scrollWidth > text.clientWidth,
              ellipsis: getComputedStyle(text).textOverflow,
              detailHeight: dr.height,
              detailWhole: det.scrollWidth <= Math.ceil(dr.width),
              detailAtEnd: Math.abs(dr.right - line.right) < 1,
              sameLine: Math.abs(dr.top + dr.height / 2 - (t.top + t.height / 2)) < 6,
              inDock: line.right <= document.querySelector('.update').getBoundingClientRect().right + 0.5,
            };
          },
          [status, detail],
        );
        assert.equal(m.textHeight, lineHeight, `${name}: status on one line`);
        assert.equal(m.ellipsis, 'ellipsis', name);
        if (status.length > 60) assert.equal(m.overflowing, true, `${name}: status cut`);
        assert.equal(m.inDock, true, `${name}: the line stays inside the update area`);
        if (detail) {
          assert.ok(m.detailHeight < lineHeight * 1.5, `${name}: detail not wrapped`);
          assert.equal(m.detailWhole, true, `${name}: detail shown whole`);
          assert.equal(m.detailAtEnd, true, `${name}: detail at the line's right end`);
          assert.equal(m.sameLine, true, `${name}: one line`);
        }
      }
      const play = await rect(page, '#play');
      assert.deepEqual([play.width, play.height, play.right], [230, 62, WINDOW.width - 28]);
    } finally {
      await launcher.close();
    }
  });

  test('a long news list scrolls inside its panel, never the page', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      await page.evaluate(() => {
        const list = document.getElementById('news-list');
        for (let i = 1; i <= 24; i++) {
          const li = document.createElement('li');
          const head = document.createElement('div');
          head.className = 'news-head';
          const tag = document.createElement('span');
          tag.className = 'news-tag';
          tag.textContent = 'Événement';
          const time = document.createElement('time');
          time.dateTime = '2026-12-01';
          time.textContent = '1 décembre 2026';
          head.append(tag, time);
          const h3 = document.createElement('h3');
          h3.textContent = `Nouvelle numéro ${i}`;
          const p = document.createElement('p');
          p.textContent = 'La neige tombe sur le sanctuaire et les œufs frémissent dans la nuit. '.repeat(2);
          li.append(head, h3, p);
          list.append(li);
        }
      });
      await launcher.settled();
      const m = await page.evaluate(() => {
        const panel = document.querySelector('.news');
        const main = document.querySelector('.main').getBoundingClientRect();
        const r = panel.getBoundingClientRect();
        return {
          scrolls: panel.scrollHeight > panel.clientHeight,
          inRow: r.bottom <= main.bottom && r.top >= main.top,
          pageHeight: document.scrollingElement.scrollHeight,
          pageScroll: getComputedStyle(document.body).overflow,
        };
      });
      assert.deepEqual(m, { scrolls: true, inRow: true, pageHeight: WINDOW.height, pageScroll: 'hidden' });
      const dockBefore = await rect(page, '.dock');
      const panel = await rect(page, '.news');
      await page.mouse.move(panel.left + panel.width / 2, panel.top + panel.height / 2);
      await page.mouse.wheel(0, 600);
      await page.waitForFunction(() => document.querySelector('.news').scrollTop > 0);
      const after = await page.evaluate(() => [document.scrollingElement.scrollTop, window.scrollY]);
      assert.deepEqual(after, [0, 0], 'the page itself does not move');
      assert.deepEqual(await rect(page, '.dock'), dockBefore);
      // the panel's gold rule stays on its top edge while the list scrolls
      const rule = await page.evaluate(() => getComputedStyle(document.querySelector('.news')).backgroundAttachment);
      assert.match(rule, /^scroll/);
    } finally {
      await launcher.close();
    }
  });

  test('disabled Play is a grey panel at full opacity; other disabled buttons fade to 0.6', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      const look = (selector) =>
        page.evaluate((s) => {
          const el = document.querySelector(s);
          const cs = getComputedStyle(el);
          const img = el.querySelector('img');
          return {
            opacity: cs.opacity,
            background: cs.backgroundColor,
            image: cs.backgroundImage === 'none' ? 'none' : 'gradient',
            color: cs.color,
            shadow: cs.boxShadow,
            cursor: cs.cursor,
            egg: img ? [getComputedStyle(img).opacity, getComputedStyle(img).filter] : null,
          };
        }, selector);
      assert.deepEqual(await look('#play'), {
        opacity: '1',
        background: 'rgba(30, 36, 52, 0.9)',
        image: 'none',
        color: 'rgb(138, 146, 171)',
        shadow: 'none',
        cursor: 'default',
        egg: ['0.35', 'grayscale(1)'],
      });
      await page.evaluate(() => (document.getElementById('play').disabled = false));
      const enabled = await look('#play');
      assert.equal(enabled.image, 'gradient');
      assert.equal(enabled.color, 'rgb(42, 28, 6)');
      assert.notEqual(enabled.shadow, 'none');
      assert.deepEqual(enabled.egg, ['1', 'none']);

      await page.evaluate(() => {
        document.getElementById('login-screen').hidden = false;
        document.getElementById('retry').hidden = false;
        for (const id of ['login-submit', 'retry', 'settings-open', 'folder-change', 'verify']) {
          document.getElementById(id).disabled = true;
        }
      });
      for (const selector of ['#login-submit', '#retry', '#settings-open', '#folder-change', '#verify']) {
        const l = await look(selector);
        assert.deepEqual([l.opacity, l.cursor], ['0.6', 'default'], selector);
      }
    } finally {
      await launcher.close();
    }
  });

  test('a button kept focused while unavailable looks as it does disabled, under the pointer too', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      const look = (selector) =>
        page.evaluate((s) => {
          const el = document.querySelector(s);
          const cs = getComputedStyle(el);
          const img = el.querySelector('img');
          return {
            opacity: cs.opacity,
            background: cs.backgroundColor,
            image: cs.backgroundImage,
            color: cs.color,
            shadow: cs.boxShadow,
            border: cs.borderColor,
            cursor: cs.cursor,
            transform: cs.transform,
            egg: img ? [getComputedStyle(img).opacity, getComputedStyle(img).filter] : null,
          };
        }, selector);
      for (const [id, inDialog] of [['play', false], ['folder-change', true], ['verify', true]]) {
        const selector = `#${id}`;
        if (inDialog) await page.evaluate(() => document.getElementById('settings').open || document.getElementById('settings').showModal());
        await page.evaluate((i) => {
          const el = document.getElementById(i);
          el.disabled = true;
        }, id);
        await page.hover(selector);
        const disabled = await look(selector);
        await page.mouse.move(0, 0);
        await page.evaluate((i) => {
          const el = document.getElementById(i);
          el.disabled = false;
          el.setAttribute('aria-disabled', 'true');
          el.focus();
        }, id);
        await page.hover(selector);
        await launcher.settled();
        assert.deepEqual(await look(selector), disabled, selector);
        assert.equal(disabled.cursor, 'default', selector);
        await page.mouse.move(0, 0);
      }
    } finally {
      await launcher.close();
    }
  });

  test('reduced motion hides the snow and the egg glow; the panels and the sheen keep moving', async () => {
    const cases = [
      ['reduce', { snow: 'none', glow: 'none' }],
      ['no-preference', { snow: 'block', glow: 'block' }],
    ];
    for (const [reducedMotion, expected] of cases) {
      const launcher = await openLauncher(browser, { script: STUB, reducedMotion });
      try {
        const m = await launcher.page.evaluate(() => {
          document.getElementById('update-fill').classList.add('moving');
          const cs = (s, pseudo) => getComputedStyle(document.querySelector(s), pseudo);
          const flakes = [...document.querySelectorAll('.snow i')];
          return {
            snow: cs('.snow').display,
            glow: cs('.egg-glow').display,
            flakesShown: flakes.filter((f) => f.getBoundingClientRect().width > 0).length,
            glowBox: document.querySelector('.egg-glow').offsetWidth,
            panel: cs('.news').animationName,
            sheen: cs('#update-fill', '::after').animationName,
          };
        });
        assert.equal(m.snow, expected.snow, reducedMotion);
        assert.equal(m.glow, expected.glow, reducedMotion);
        assert.equal(m.flakesShown, reducedMotion === 'reduce' ? 0 : 16, reducedMotion);
        assert.equal(m.glowBox, reducedMotion === 'reduce' ? 0 : 300, reducedMotion);
        assert.equal(m.panel, 'rise', reducedMotion);
        assert.equal(m.sheen, 'shine', reducedMotion);
      } finally {
        await launcher.close();
      }
    }
  });

  test('the snow: sixteen flakes as the table places and times them, falling on transforms only', async () => {
    // left %, delay s, duration s, size px, opacity
    const FLAKES = [
      [4, -1, 14, 4, 0.75],
      [11, -7, 18, 3, 0.75],
      [19, -3, 12, 4, 0.75],
      [27, -10, 14, 5, 0.55],
      [34, -5, 16, 3, 0.75],
      [42, -12, 14, 4, 0.75],
      [49, -2, 19, 3, 0.75],
      [57, -8, 13, 4, 0.75],
      [63, -4, 14, 5, 0.5],
      [70, -11, 17, 3, 0.75],
      [77, -6, 14, 4, 0.75],
      [84, -13, 15, 3, 0.75],
      [90, -9, 12, 4, 0.75],
      [96, -2.5, 14, 3, 0.75],
      [38, -14, 21, 2, 0.75],
      [66, -16, 20, 2, 0.75],
    ];
    const launcher = await openLauncher(browser, { script: STUB });
    try {
      const flakes = await launcher.page.evaluate(() =>
        [...document.querySelectorAll('.snow i')].map((f) => {
          const cs = getComputedStyle(f);
          return [
            Math.round((parseFloat(cs.left) / window.innerWidth) * 1000) / 10,
            parseFloat(cs.animationDelay),
            parseFloat(cs.animationDuration),
            parseFloat(cs.width),
            Number(cs.opacity),
            cs.top,
            cs.animationName,
            cs.animationTimingFunction,
            cs.animationIterationCount,
            parseFloat(cs.height) === parseFloat(cs.width),
          ];
        }),
      );
      assert.equal(flakes.length, 16);
      flakes.forEach((f, i) => {
        assert.deepEqual(f.slice(0, 5), FLAKES[i], `flake ${i + 1}`);
        assert.deepEqual(f.slice(5), ['-12px', 'fall', 'linear', 'infinite', true], `flake ${i + 1}`);
      });
      // every animation moves only transforms and opacity
      const animated = await launcher.page.evaluate(() => {
        document.getElementById('update-fill').classList.add('moving');
        return document.getAnimations().map((a) => [
          a.animationName,
          [...new Set(a.effect.getKeyframes().flatMap((k) => Object.keys(k)))]
            .filter((p) => !['offset', 'easing', 'composite', 'computedOffset'].includes(p))
            .sort()
            .join(),
        ]);
      });
      const names = new Set(animated.map(([n]) => n));
      assert.deepEqual([...names].sort(), ['breathe', 'fall', 'rise', 'shine']);
      for (const [name, props] of animated) assert.match(props, /^(opacity,)?transform$|^opacity$/, name);
    } finally {
      await launcher.close();
    }
  });

  test('the fill is scaled from its left edge, by transform only', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      const bar = await rect(page, '.bar');
      assert.equal(bar.height, 8);
      const cases = [0, 0.25, 1];
      for (const fraction of cases) {
        await page.evaluate((f) => (document.getElementById('update-fill').style.transform = `scaleX(${f})`), fraction);
        await page.waitForFunction(
          (f) => Math.abs(document.getElementById('update-fill').getBoundingClientRect().width -
            document.querySelector('.bar').getBoundingClientRect().width * f) < 0.5,
          fraction,
        );
        const fill = await rect(page, '#update-fill');
        assert.equal(fill.left, bar.left, `${fraction}: starts at the bar's left edge`);
      }
      const style = await page.evaluate(() => {
        const cs = getComputedStyle(document.getElementById('update-fill'));
        return [cs.transitionProperty, cs.transitionDuration, cs.transitionTimingFunction];
      });
      assert.deepEqual(style, ['transform', '0.3s', 'linear']);
      const failed = await page.evaluate(() => {
        const fill = document.getElementById('update-fill');
        fill.classList.add('failed');
        return [getComputedStyle(fill).backgroundColor, getComputedStyle(fill).backgroundImage];
      });
      assert.deepEqual(failed, ['rgb(255, 138, 107)', 'none']);
    } finally {
      await launcher.close();
    }
  });

  test('the tokens of the look hold their values', async () => {
    const TOKENS = {
      '--night': '#070b14',
      '--panel': 'rgb(9 13 24 / 0.88)',
      '--panel-edge': 'rgb(232 199 122 / 0.28)',
      '--field': 'rgb(3 5 11 / 0.8)',
      '--field-edge': 'rgb(190 202 232 / 0.3)',
      '--text': '#eef0f6',
      '--muted': '#a3abc0',
      '--faint': '#8a92ab',
      '--gold': '#e8c77a',
      '--gold-light': '#fbe8b4',
      '--gold-deep': '#a8792e',
      '--gold-ink': '#2a1c06',
      '--nacre': '#f4efe8',
      '--ice': '#9fd4ff',
      '--danger': '#ff8a6b',
      '--ease': 'cubic-bezier(0.22, 1, 0.36, 1)',
    };
    const launcher = await openLauncher(browser, { script: STUB });
    try {
      const root = await launcher.page.evaluate((names) => {
        const cs = getComputedStyle(document.documentElement);
        return {
          tokens: Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n).trim()])),
          colour: [cs.color, cs.backgroundColor, cs.fontSize, cs.colorScheme],
        };
      }, Object.keys(TOKENS));
      assert.deepEqual(root.tokens, TOKENS);
      assert.deepEqual(root.colour, ['rgb(238, 240, 246)', 'rgb(7, 11, 20)', '14px', 'dark']);
      const messages = await launcher.page.evaluate(() => {
        const el = document.getElementById('login-message');
        const info = getComputedStyle(el).color;
        el.classList.add('error');
        const status = document.getElementById('update-text');
        status.classList.add('error');
        return [info, getComputedStyle(el).color, getComputedStyle(status).color];
      });
      assert.deepEqual(messages, ['rgb(159, 212, 255)', 'rgb(255, 138, 107)', 'rgb(255, 138, 107)']);
    } finally {
      await launcher.close();
    }
  });

  test('Inter is the one font, loaded from the page for every weight; the images load', async () => {
    const launcher = await openLauncher(browser, { script: STUB });
    const { page } = launcher;
    try {
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        await document.fonts.load('650 14px Inter');
        return {
          faces: [...document.fonts].map((f) => [f.family, f.weight, f.display, f.status]),
          family: getComputedStyle(document.body).fontFamily,
          check: [400, 600, 650, 700, 750, 850].map((w) => document.fonts.check(`${w} 14px Inter`)),
        };
      });
      assert.deepEqual(fonts.faces, [['Inter', '100 900', 'swap', 'loaded']]);
      assert.equal(fonts.family, 'Inter, "Segoe UI", system-ui, sans-serif');
      assert.deepEqual(fonts.check, [true, true, true, true, true, true]);
      // Latin only, every weight drawn: measured against a fallback that Inter does not cover
      const widths = await page.evaluate(() => {
        const ctx = document.createElement('canvas').getContext('2d');
        const width = (font, text) => {
          ctx.font = font;
          return ctx.measureText(text).width;
        };
        const covered = (text) => width('400 40px Inter, monospace', text) !== width('400 40px monospace', text);
        return {
          latin: ['Bienvenue, éclats', 'Œuf ’ … · — 250 000'].map(covered),
          other: ['Жизнь', 'Ωμέγα'].map(covered), // both in the full Inter
          weights: [100, 400, 600, 650, 700, 900].map((w) => width(`${w} 40px Inter, monospace`, 'VELMORA')),
        };
      });
      assert.deepEqual(widths.latin, [true, true]);
      assert.deepEqual(widths.other, [false, false]);
      for (let i = 1; i < widths.weights.length; i++) {
        assert.ok(widths.weights[i] > widths.weights[i - 1], `weight widths grow: ${widths.weights}`);
      }
      const images = await page.evaluate(() =>
        Promise.all(
          [...document.images].map(async (img) => {
            await img.decode();
            return [img.getAttribute('src'), img.naturalWidth, img.naturalHeight];
          }),
        ),
      );
      assert.deepEqual(images, [
        ['images/sanctuaire.webp', 1760, 1049],
        ['images/ovelt-nacre-or.svg', 200, 256],
        ['images/oeuf-nacre-or.svg', 200, 256],
      ]);
      const backdrop = await page.evaluate(() => {
        const cs = getComputedStyle(document.querySelector('.backdrop'));
        const r = document.querySelector('.backdrop').getBoundingClientRect();
        return [cs.objectFit, cs.objectPosition, r.width, r.height];
      });
      assert.deepEqual(backdrop, ['cover', '50% 30%', 1100, 680]);
      assert.deepEqual(await launcher.violations(), []);
    } finally {
      await launcher.close();
    }
  });
});
