// The rail's list of reductions, each with its switch and its takings so far, in the order
// of what it took; and the tip shown while the pointer is over a row.

import { byId, element, markDisabled } from './dom.js';
import { isRunning, state, toggleReduction } from './state.js';
import { amountText, cautionOf, factsText, riskOf, shortName } from './texts.js';

const SLIDE_MS = 620;
const SLIDE_EASING = 'cubic-bezier(0.22, 0.68, 0.24, 1)';
const TIP_WIDTH = 278;
const TIP_GAP = 8;
const TIP_MARGIN = 6;

const rail = {
  signature: null,          // of the list as last built (see `signatureOf`); null rebuilds it
  layout: null,             // the rows' order and switches as last built
  lineOf: new WeakMap(),    // row -> the line it shows
  tipSlug: null,            // the row whose tip shows
  // After a switch the tip stays away until the pointer moves again: the rebuilt row under
  // a still pointer gets a fresh pointerenter from the engine.
  quietSlug: null,
};

// The rail's rows as they show: for each catalogue entry its takings ({bytes, files} from
// `totals`), its colour and whether it is `on`. Once `written` is above 0 the rows go by
// bytes, then files, largest first; before that green rows come before yellow ones. The
// sort is stable, so ties keep the catalogue order.
export function railLines({ catalog, totals, on, written }) {
  const lines = catalog.map((entry) => {
    const sum = totals.get(entry.slug) ?? { bytes: 0, files: 0 };
    return { entry, bytes: sum.bytes, files: sum.files, risk: riskOf(entry), on: on.has(entry.slug) };
  });
  if (written > 0) lines.sort((a, b) => b.bytes - a.bytes || b.files - a.files);
  else lines.sort((a, b) => (a.risk === 'green' ? 0 : 1) - (b.risk === 'green' ? 0 : 1));
  return lines;
}

// What the list shows, as one text: the list is built again only when it changes.
export function signatureOf(lines) {
  return lines.map((l) => `${l.entry.slug}:${l.bytes}:${l.on ? 1 : 0}`).join('|');
}

// The rows' order and switches: rows that keep them only change their amounts.
function layoutOf(lines) {
  return lines.map((l) => `${l.entry.slug}:${l.on ? 1 : 0}`).join('|');
}

// Builds the list afresh when the queue is cleared.
export function forgetRail() {
  rail.signature = null;
  rail.layout = null;
}

function switchRow(slug, redraw) {
  if (!toggleReduction(slug)) return;
  hideTip();
  rail.quietSlug = slug;
  redraw();
}

function makeReductionRow(line, running, redraw) {
  const { entry } = line;
  const row = element('div', `reduction${line.on ? '' : ' off'}`);
  row.dataset.slug = entry.slug;
  row.setAttribute('role', 'switch');
  row.setAttribute('aria-checked', line.on ? 'true' : 'false');
  markDisabled(row, running);
  row.tabIndex = 0;
  const knob = element('span', `switch${line.on ? ' on' : ''}`);
  knob.append(element('span', 'knob'));
  row.append(element('span', `dot ${line.risk}`), knob, element('span', 'label', shortName(entry.slug)),
    element('span', 'amount'));
  showAmount(row, line);
  row.addEventListener('click', () => switchRow(entry.slug, redraw));
  row.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      switchRow(entry.slug, redraw);
    }
  });
  row.addEventListener('pointerenter', () => {
    if (rail.quietSlug !== entry.slug) showTip(row);
  });
  row.addEventListener('pointermove', () => {
    if (rail.quietSlug !== entry.slug) return;
    rail.quietSlug = null;
    showTip(row);
  });
  row.addEventListener('pointerleave', () => {
    if (rail.quietSlug === entry.slug) rail.quietSlug = null;
    hideTip();
  });
  return row;
}

// A row's amount, faint unless the row is on and took something out.
function showAmount(row, line) {
  const amount = row.querySelector('.amount');
  amount.textContent = amountText(line.bytes, state.savings.size);
  amount.className = `amount${line.on && line.bytes > 0 ? '' : ' faint'}`;
  rail.lineOf.set(row, line);
}

// Draws the list; `redraw` draws the window after a switch.
export function renderReductions(redraw) {
  const list = byId('reductions');
  const lines = railLines({ catalog: state.catalog, totals: state.totals, on: state.on, written: state.savings.size });
  const running = isRunning();
  const signature = signatureOf(lines);
  // An empty list is always built.
  if (signature === rail.signature && list.childElementCount > 0) {
    for (const row of list.children) markDisabled(row, running);
    return;
  }
  rail.signature = signature;
  const layout = layoutOf(lines);
  if (layout === rail.layout && list.childElementCount === lines.length) {
    lines.forEach((line, index) => showAmount(list.children[index], line));
    const shown = rail.tipSlug === null ? null : list.querySelector(`[data-slug="${CSS.escape(rail.tipSlug)}"]`);
    if (shown) showTip(shown);
    return;
  }
  rail.layout = layout;

  const focused = list.contains(document.activeElement) ? document.activeElement.dataset.slug : null;
  const before = new Map();
  for (const row of list.children) before.set(row.dataset.slug, row.getBoundingClientRect().top);
  const rows = lines.map((line) => makeReductionRow(line, running, redraw));
  list.replaceChildren(...rows);
  // The switch the keyboard was on keeps the focus in its new row.
  if (focused) rows.find((row) => row.dataset.slug === focused)?.focus({ preventScroll: true });
  for (const row of rows) {
    const old = before.get(row.dataset.slug);
    if (old === undefined) continue;
    const shift = old - row.getBoundingClientRect().top;
    if (Math.abs(shift) < 1) continue;
    row.animate(
      [{ transform: `translateY(${shift}px)` }, { transform: 'translateY(0)' }],
      { duration: SLIDE_MS, easing: SLIDE_EASING },
    );
  }
  if (rail.tipSlug !== null) {
    const again = rows.find((row) => row.dataset.slug === rail.tipSlug);
    if (again) showTip(again);
    else hideTip();
  }
}

function showTip(row) {
  const line = rail.lineOf.get(row);
  if (!line) return;
  const { entry } = line;
  const tip = byId('tip');
  const parts = [element('b', 'tip-name', shortName(entry.slug)), element('p', 'tip-describe', entry.describe)];
  if (state.savings.size > 0) {
    parts.push(element('p', 'tip-facts', factsText(line, { written: state.savings.size, ran: state.ran, totals: state.totals })));
  }
  const caution = cautionOf(entry.slug);
  if (caution !== null) parts.push(element('p', 'tip-caution', caution));
  tip.replaceChildren(...parts);
  tip.hidden = false;
  rail.tipSlug = entry.slug;

  const box = row.getBoundingClientRect();
  const width = window.innerWidth;
  const height = window.innerHeight;
  let left = box.right + TIP_GAP;
  if (left + TIP_WIDTH > width) left = box.left - TIP_GAP - TIP_WIDTH;
  let top = box.top - TIP_MARGIN;
  top = Math.min(top, height - TIP_MARGIN - tip.getBoundingClientRect().height);
  top = Math.max(top, TIP_MARGIN);
  tip.style.left = `${left}px`;
  tip.style.top = `${top}px`;
}

function hideTip() {
  rail.tipSlug = null;
  byId('tip').hidden = true;
}
