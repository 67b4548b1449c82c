// The window's page: the queue, the reductions rail and one batch run at a time. This is
// the module the page loads; it draws the icons, starts the page and wires its controls.
//
// Everything the page knows arrives over the shell's bridge (bridge.js, the one module that
// speaks to the application): the reduction list, the queue, each workbook's progress and
// the run's report. The page sums the queued sizes and, per reduction, the savings the run
// reported, and works out the saving and the percentages it shows from sizes it was given;
// every other figure it shows is one the application gave it. Texts that come from file
// names or errors are only ever set with textContent, and shown through `visible`, each
// text isolated from the texts beside it.
//
// The other modules: state.js (the state and every change to it), texts.js (the words and
// the size rule), actions.js (what presses and events do), view.js (drawing the window),
// summary.js, rail.js and rows.js (its parts), and dom.js (element helpers they share).

import { ICONS } from './icons.js';
import * as bridge from './bridge.js';
import {
  chooseOutput, clearList, onDragEnter, onDragLeave, onDrop, onFileStep, onRowClick, onTickAll, pickFiles,
  revealOutput, runBatch, stopRun, tellStoppedRun,
} from './actions.js';
import { byId } from './dom.js';
import { onRowFocus, onRowsKey, renderNotice, watchList } from './rows.js';
import { takeCatalog } from './state.js';
import { errorText, visible } from './texts.js';
import { render, scheduleRender, toggleSkipped } from './view.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

// ---- icons ----

function svgNode([tag, attrs, children], stroke) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (key === 'data-stroke-scale') continue;
    node.setAttribute(key, value);
  }
  // A scaled group divides the stroke by its factor, so its lines keep the icon's weight.
  const scale = Number(attrs['data-stroke-scale']);
  if (scale > 0) node.setAttribute('stroke-width', String(stroke / scale));
  for (const child of children ?? []) node.append(svgNode(child, stroke));
  return node;
}

function drawIcons() {
  for (const host of document.querySelectorAll('[data-icon]')) {
    const name = host.dataset.icon;
    if (!Object.hasOwn(ICONS, name)) throw new Error(`no icon named "${name}"`);
    const size = host.dataset.size ? Number(host.dataset.size) : 19;
    const stroke = host.dataset.stroke ? Number(host.dataset.stroke) : 1.6;
    const svg = document.createElementNS(SVG_NS, 'svg');
    const attrs = {
      width: size, height: size, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor',
      'stroke-width': stroke, 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
      'aria-hidden': 'true', focusable: 'false',
    };
    for (const [key, value] of Object.entries(attrs)) svg.setAttribute(key, String(value));
    for (const shape of ICONS[name]) svg.append(svgNode(shape, stroke));
    host.prepend(svg);
  }
}

// ---- start-up ----

// The controls Tab reaches, in order, as the page shows them now.
function tabStops() {
  return Array.from(document.querySelectorAll('button, input, [tabindex]')).filter((node) =>
    !node.dataset.edge && node.tabIndex >= 0 && !node.disabled && node.getClientRects().length > 0);
}

// Tab past the last control, or back past the first, comes round again inside the page.
function onEdgeFocus(event) {
  const stops = tabStops();
  if (stops.length === 0) return;
  (event.target.dataset.edge === 'start' ? stops.at(-1) : stops[0]).focus();
}

function attachHandlers() {
  byId('add').addEventListener('click', pickFiles);
  byId('drop').addEventListener('click', pickFiles);
  byId('drop').addEventListener('keydown', (event) => {
    if ((event.key === 'Enter' || event.key === ' ') && event.target === event.currentTarget) {
      event.preventDefault();
      pickFiles();
    }
  });
  // The button sits inside the clickable panel: one click must open one dialog.
  byId('add-big').addEventListener('click', (event) => {
    event.stopPropagation();
    pickFiles();
  });
  byId('clear').addEventListener('click', clearList);
  byId('check-all').addEventListener('click', onTickAll);
  const rows = byId('rows');
  rows.addEventListener('click', onRowClick);
  rows.addEventListener('keydown', onRowsKey);
  rows.addEventListener('focusin', onRowFocus);
  rows.addEventListener('focusout', () => queueMicrotask(renderNotice));
  const skipped = byId('skipped');
  skipped.addEventListener('click', toggleSkipped);
  skipped.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      toggleSkipped();
    }
  });
  for (const edge of document.querySelectorAll('[data-edge]')) edge.addEventListener('focus', onEdgeFocus);
  byId('choose-out').addEventListener('click', chooseOutput);
  byId('run').addEventListener('click', runBatch);
  byId('stop').addEventListener('click', stopRun);
  byId('open-out').addEventListener('click', revealOutput);
}

async function start() {
  try {
    drawIcons();
    const catalog = await bridge.transforms();
    if (!Array.isArray(catalog)) throw new Error('the reduction list is not a list');
    takeCatalog(catalog);
    attachHandlers();
    await bridge.onFileStep(onFileStep);
    await bridge.onDragEnter(onDragEnter);
    await bridge.onDragLeave(onDragLeave);
    await bridge.onDrop(onDrop);
    watchList(scheduleRender);
    render();
  } catch (error) {
    document.body.className = 'failed';
    document.body.replaceChildren(`Could not start: ${visible(errorText(error))}`);
    return;
  }
  tellStoppedRun();
}

start();
