// Draws the whole window from the state: the strip, the summary line, the rail, the rows,
// the destination, Shrink and the skipped line; at once, or in the next frame.

import { byId, element, isolated, markDisabled } from './dom.js';
import { isRunning, state } from './state.js';
import { capped, destinationText, runLabel, skippedParts, visible } from './texts.js';
import { renderSummary } from './summary.js';
import { renderReductions } from './rail.js';
import { renderNotice, renderRows, rowsInView } from './rows.js';

const view = {
  // Events change the state at once and are drawn together in the next frame: a burst of
  // progress costs one render, not one per event. The frame asked for, or null.
  frame: null,
  // The skipped line shows the first texts; pressed, it opens the list of every text in full.
  skippedOpen: false,
};

export function render() {
  // The list's scroll is read before anything is written, so reading it costs no layout.
  const range = rowsInView(state.files.length);
  const running = isRunning();
  const queued = state.files.length;
  const writing = state.checked.size;

  document.body.classList.toggle('running', running);
  byId('clear').disabled = queued === 0 || running;
  byId('add').disabled = running;
  byId('add-big').disabled = running;
  markDisabled(byId('drop'), running);
  byId('choose-out').disabled = running;
  byId('stop').hidden = !running;
  byId('open-out').hidden =
    !(state.phase === 'done' && state.output && state.report && state.report.shrunk > 0);

  renderSummary(queued, writing, state.queueFacts.total);
  renderReductions(render);
  renderRows(range);

  byId('dest').classList.toggle('wants', !state.output);
  renderDestination();
  renderRun(running, writing);
  renderSkipped();
  renderNotice();
}

export function scheduleRender() {
  if (view.frame !== null) return;
  view.frame = requestAnimationFrame(() => {
    view.frame = null;
    render();
  });
}

// While a run goes Shrink reads "Writing…" and is marked disabled, yet keeps the focus
// that pressed it.
function renderRun(running, writing) {
  const run = byId('run');
  run.disabled = !running && (writing === 0 || !state.output);
  markDisabled(run, running);
  run.textContent = runLabel(running, writing);
}

// The folder text sits in a left-to-right isolate inside a right-to-left box, so a path
// too long for the rail loses its start and keeps the folder's own name in view.
function renderDestination() {
  const path = byId('dest-path');
  const shown = destinationText(state.output);
  if (path.textContent !== shown || path.childElementCount !== 1) path.replaceChildren(isolated(shown));
  path.title = state.output === null ? '' : visible(state.output);
}

function renderSkipped() {
  const line = byId('skipped');
  const texts = state.skipped;
  line.hidden = texts.length === 0;
  line.replaceChildren(...skippedParts(texts).map((part) => (typeof part === 'string' ? part : isolated(part.own))));
  line.title = capped(texts.map(visible).join('\n'));
  if (texts.length === 0) view.skippedOpen = false;
  line.setAttribute('aria-expanded', view.skippedOpen ? 'true' : 'false');
  const all = byId('skipped-all');
  all.hidden = !view.skippedOpen;
  if (view.skippedOpen && all.dataset.texts !== texts.join('\n')) {
    all.dataset.texts = texts.join('\n');
    all.replaceChildren(...texts.map((text) => {
      const item = element('li');
      item.append(isolated(visible(text)));
      return item;
    }));
  }
}

export function toggleSkipped() {
  view.skippedOpen = !view.skippedOpen && state.skipped.length > 0;
  renderSkipped();
}
