'use strict';
// What a player can reach of the page as it stands: every shown control of the given regions,
// scrolled into view as the browser would for the keyboard focus, then hit at its centre. Runs in
// the page, self-contained: the page tests pass the function to Playwright, the window tests send
// this file's text through WebDriver.

// Returns {missed, under, page, regions}:
//   missed   the controls whose centre hits neither them nor their label: [{control, hit}]
//   under    the regions whose box reaches below the top of the dock
//   page     how far the page itself has scrolled, [left, top] (the page never scrolls)
//   regions  {selector: {scrolls, sideways}}: whether the region scrolls down, or sideways
function reachControls(selectors) {
  const name = (el) =>
    el.id || el.dataset.link || el.getAttribute('value') || el.textContent.trim() || el.tagName.toLowerCase();
  const dockTop = document.querySelector('.dock').getBoundingClientRect().top;
  const result = { missed: [], under: [], page: [0, 0], regions: {} };
  for (const selector of selectors) {
    const region = document.querySelector(selector);
    for (const control of region.querySelectorAll('button, input, a[href], select, textarea')) {
      if (control.getClientRects().length === 0) continue; // not displayed
      control.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const box = control.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      // A click on a label is a click on its control (the check box is drawn over its input).
      const targets = [control, ...(control.labels || [])];
      if (!hit || !targets.some((target) => target.contains(hit))) {
        result.missed.push({ control: name(control), hit: hit ? `${hit.tagName.toLowerCase()}.${hit.className}` : null });
      }
    }
    if (!region.closest('.dock') && region.getBoundingClientRect().bottom > dockTop) result.under.push(selector);
    result.regions[selector] = {
      scrolls: region.scrollHeight > region.clientHeight,
      sideways: region.scrollWidth > region.clientWidth,
    };
  }
  result.page = [document.scrollingElement.scrollLeft, document.scrollingElement.scrollTop];
  return result;
}

if (typeof module !== 'undefined') module.exports = { reachControls };
