'use strict';
// A static server for web/ on 127.0.0.1, answering as the window shell does: the page's
// content types and, on HTML, the content security policy with the hash of the script it serves.

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const WEB_ROOT = path.resolve(__dirname, '..', '..', 'web');

const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
  '.png': 'image/png',
};

function scriptHash(bytes) {
  return `'sha256-${crypto.createHash('sha256').update(bytes).digest('base64')}'`;
}

function contentSecurityPolicy(scriptBytes) {
  return (
    "default-src 'self'; " +
    `script-src 'self' ${scriptHash(scriptBytes)}; ` +
    "style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src ipc:"
  );
}

// options.script: text served as launcher.js instead of the file (the stub);
// options.html: function from the document's text to the text served as index.html.
// The policy's hash is always that of the launcher.js actually served.
async function startServer(options = {}) {
  const root = options.root || WEB_ROOT;
  const read = (rel) => fs.readFileSync(path.join(root, rel));
  const scriptBytes = () =>
    options.script !== undefined ? Buffer.from(options.script, 'utf8') : read('launcher.js');

  const server = http.createServer((request, response) => {
    let rel;
    try {
      rel = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (rel === '/') rel = '/index.html';
    const normal = path.posix.normalize(rel);
    if (normal !== rel || normal.includes('\0')) {
      response.writeHead(404).end();
      return;
    }
    let body;
    try {
      if (normal === '/launcher.js') body = scriptBytes();
      else body = read(normal.slice(1));
    } catch {
      response.writeHead(404).end();
      return;
    }
    const ext = path.posix.extname(normal);
    const headers = { 'Content-Type': CONTENT_TYPES[ext] || 'application/octet-stream', 'Cache-Control': 'no-store' };
    if (ext === '.html') {
      if (normal === '/index.html' && options.html) body = Buffer.from(options.html(body.toString('utf8')), 'utf8');
      let script;
      try {
        script = scriptBytes();
      } catch {
        script = Buffer.alloc(0);
      }
      headers['Content-Security-Policy'] = contentSecurityPolicy(script);
    }
    response.writeHead(200, headers);
    response.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

module.exports = { startServer, contentSecurityPolicy, scriptHash, WEB_ROOT };
