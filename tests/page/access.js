'use strict';
// What assistive technology gets of the page: axe-core's rules run in the page, and the role, name
// and description that Chromium's own accessibility tree gives an element.

const fs = require('node:fs');

const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// axe-core is evaluated through the DevTools protocol, as Playwright runs its own scripts: the
// policy stays exactly as served (a script tag, which it rightly refuses, is never added) and the
// tests that read its violations still see every one the page causes.
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.map((v) => ({ rule: v.id, nodes: v.nodes.map((n) => n.target.join(' ')) }));
}

// The element's node in Chromium's accessibility tree: {role, name, description, text, ...properties},
// text being the names of the static texts under it, joined; null when the tree leaves it out
// (a hidden element).
async function accessible(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    if (!nodeId) throw new Error(`no element ${selector}`);
    const { node: dom } = await cdp.send('DOM.describeNode', { nodeId });
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const node = nodes.find((n) => n.backendDOMNodeId === dom.backendNodeId);
    if (!node) return null;
    const texts = [];
    const walk = (n) => {
      if (n.role?.value === 'StaticText' && !n.ignored) texts.push(n.name?.value ?? '');
      for (const child of n.childIds || []) if (byId.has(child)) walk(byId.get(child));
    };
    walk(node);
    const properties = Object.fromEntries((node.properties || []).map((p) => [p.name, p.value.value]));
    return {
      role: node.role?.value,
      name: node.name?.value ?? '',
      description: node.description?.value ?? '',
      text: texts.join(''),
      ignored: node.ignored === true,
      ...properties,
    };
  } finally {
    await cdp.detach();
  }
}

module.exports = { axeViolations, accessible };
