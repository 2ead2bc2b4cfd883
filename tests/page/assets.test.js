'use strict';
// The files the asset script commits: what the window embeds and the desktop shows.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { WEB_ROOT } = require('./server');

const ICONS = path.join(WEB_ROOT, '..', 'icons');

describe('the committed assets', () => {
  test('six square 32-bit PNG icons, 16 to 256 pixels', () => {
    for (const size of [16, 24, 32, 48, 64, 256]) {
      const png = fs.readFileSync(path.join(ICONS, `${size}.png`));
      assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG', `${size}.png`);
      assert.equal(png.subarray(12, 16).toString('latin1'), 'IHDR');
      // width, height, bit depth 8, colour type 6 (RGBA)
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]], [size, size, 8, 6], `${size}.png`);
    }
  });

  test('the backdrop is a lossy WebP of 1760 x 1049', () => {
    const webp = fs.readFileSync(path.join(WEB_ROOT, 'images', 'sanctuaire.webp'));
    assert.equal(webp.subarray(0, 4).toString('latin1'), 'RIFF');
    assert.equal(webp.subarray(8, 12).toString('latin1'), 'WEBP');
    assert.equal(webp.subarray(12, 16).toString('latin1'), 'VP8 ', 'a lossy (VP8) image');
    // the VP8 key frame: start code, then 14-bit width and height
    assert.deepEqual([...webp.subarray(23, 26)], [0x9d, 0x01, 0x2a]);
    assert.deepEqual([webp.readUInt16LE(26) & 0x3fff, webp.readUInt16LE(28) & 0x3fff], [1760, 1049]);
  });

  test('the emblems have 200 x 256 view boxes; the font is WOFF2 with TrueType outlines', () => {
    for (const name of ['oeuf-nacre-or.svg', 'ovelt-nacre-or.svg']) {
      const svg = fs.readFileSync(path.join(WEB_ROOT, 'images', name), 'utf8');
      assert.match(svg, /^<svg [^>]*viewBox="0 0 200 256"/, name);
      assert.doesNotMatch(svg, /<script|href="(?!#)|url\((?!#)/i, `${name} refers to nothing outside itself`);
    }
    const woff2 = fs.readFileSync(path.join(WEB_ROOT, 'fonts', 'inter-latin.woff2'));
    assert.equal(woff2.subarray(0, 4).toString('latin1'), 'wOF2');
    assert.equal(woff2.readUInt32BE(4), 0x00010000, 'TrueType outlines');
  });

  test('the licence file: Inter’s copyright line, the French line, the SIL Open Font License 1.1', () => {
    const lines = fs.readFileSync(path.join(WEB_ROOT, 'fonts', 'inter-OFL.txt'), 'utf8').split('\n');
    assert.match(lines[0], /^Copyright .* The Inter Project Authors/);
    assert.equal(lines[2], 'Police réduite aux caractères latins pour le site (fichier inter-latin.woff2).');
    const text = lines.join('\n');
    for (const part of ['SIL OPEN FONT LICENSE Version 1.1', 'PREAMBLE', 'PERMISSION & CONDITIONS', 'TERMINATION', 'DISCLAIMER']) {
      assert.ok(text.includes(part), part);
    }
  });
});
