// The window's page: the queue, the reductions rail and one batch run at a time.
//
// Everything the page knows arrives over the shell's bridge (window.__CORVANE__): the
// reduction list from `transforms`, the queue from `queue`, progress from `file-step`
// events and the report from `run_batch`. The page keeps no figures of its own.
// Texts that come from file names or errors are only ever set with textContent, and shown
// through `visible`, each text isolated from the texts beside it.

import { ICONS } from './icons.js';

// The name a rail row shows for each reduction.
const SHORT = {
  'used-range': 'Empty cells past your data',
  'used-range-aggressive': 'Painted empty cells',
  'calc-chain': 'Calculation cache',
  'pivot-cache-records': 'Pivot table source copies',
  'conditional-formats': 'Split conditional formats',
  'shapes': 'Empty invisible shapes',
  'empty-strings': 'Empty-string cells',
  'data-model': 'Power Pivot data model',
  'defined-names': 'Dead defined names',
  'external-links': 'Linked-workbook caches',
};

// The one line a yellow reduction adds to its tip.
const CAUTION = {
  'used-range-aggressive': 'A fill or border on empty rows past your data goes. One repaint puts it back.',
  'pivot-cache-records': 'Excel rebuilds the pivot data from this workbook when the file opens.',
  'defined-names': 'A formula using a dead name goes from #REF! to #NAME?.',
  'external-links': 'Formulas show #REF! on recalculation until the source workbook is reachable.',
  'data-model': 'The queries have to be re-run to restore it.',
};

const RENDER_DELAY_MS = 160;
const SLIDE_MS = 620;
const SLIDE_EASING = 'cubic-bezier(0.22, 0.68, 0.24, 1)';
const TIP_WIDTH = 278;
const TIP_GAP = 8;
const TIP_MARGIN = 6;

const state = {
  files: [],            // QueueEntry list, in the order `queue` gave it
  checked: new Set(),   // paths a run will write
  on: new Set(),        // reduction slugs switched on
  catalog: [],          // catalogue entries from `transforms`
  results: new Map(),   // path -> {fraction} | {outcome, why, after_bytes, detail?}
  savings: new Map(),   // path -> Map(slug -> bytes), one per file written
  skipped: [],          // texts shown under the queue
  listed: [],           // the skip texts of the last `queue` listing
  output: null,         // chosen output folder
  report: null,         // last BatchSummary
  phase: 'empty',       // "empty" | "ready" | "running" | "done"
};

const SVG_NS = 'http://www.w3.org/2000/svg';

function bridge() {
  const shell = window.__CORVANE__;
  if (!shell) throw new Error('the application bridge is missing');
  return shell;
}

function byId(id) {
  const element = document.getElementById(id);
  if (!element) throw new Error(`the page has no element "${id}"`);
  return element;
}

function errorText(error) {
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// Characters that show nothing, or that change the order of what stands beside them, are
// written out as their code (\u202E): the controls (a NUL among them), the format
// characters (bidi overrides, embeddings, isolates and marks, zero-width spaces, soft
// hyphens, tag characters) and the line and paragraph separators. A name could otherwise
// pass for another: "\u202Egnp.xlsx" would read "xslx.png". A joiner between two
// characters beyond ASCII (Persian and Indic writing, emoji sequences) shapes them, shows
// nothing wrong, and stays.
const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/u;
const HIDDEN_ALL = new RegExp(HIDDEN.source, 'gu');
const JOINERS = new Set(['\u200C', '\u200D']);

// Whether the joiner at `at` stands between two characters beyond ASCII that show.
function joinsLetters(text, at) {
  const shows = (char) => char !== undefined && char.codePointAt(0) > 0x7f && !HIDDEN.test(char);
  return shows([...text.slice(Math.max(0, at - 2), at)].pop()) && shows([...text.slice(at + 1, at + 3)][0]);
}

function codeOf(char) {
  const hex = char.codePointAt(0).toString(16).toUpperCase();
  return hex.length > 4 ? `\\u{${hex}}` : `\\u${hex.padStart(4, '0')}`;
}

function visible(text) {
  return String(text).replace(HIDDEN_ALL, (char, at, whole) =>
    (JOINERS.has(char) && joinsLetters(whole, at) ? char : codeOf(char)));
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Sizes count in thousands: 999 B, 1.0 KB, and 999,999,999 bytes is 1000.0 MB because the
// value is rounded after the unit is chosen.
function human(bytes) {
  if (bytes < 1000) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

function plural(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

function shortName(slug) {
  return Object.hasOwn(SHORT, slug) ? SHORT[slug] : slug;
}

function riskOf(entry) {
  return entry.safety === 'lossless' || entry.safety === 'visibly_lossless' ? 'green' : 'yellow';
}

// The folder part of an entry's path: the path without its file name, so two folders of
// the same name in different places count as two.
function parentOf(entry) {
  const { path, name } = entry;
  return name && path.endsWith(name) ? path.slice(0, path.length - name.length) : path;
}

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

// ---- actions ----

// Shows a failed call's text in the skipped line (the one place the page speaks).
function showProblem(error) {
  state.skipped = [errorText(error)];
  render();
}

async function pickFiles() {
  if (state.phase === 'running') return;
  let paths;
  try {
    paths = await bridge().invoke('pick', {});
  } catch (error) {
    showProblem(error);
    return;
  }
  await addPaths(paths);
}

// Additions run one after another, so each `queue` call sends the queue the previous one
// returned.
let additions = Promise.resolve();

function addPaths(paths) {
  const next = additions.then(() => addNow(paths));
  additions = next.catch(() => {});
  return next;
}

async function addNow(paths) {
  if (!Array.isArray(paths) || paths.length === 0) return;
  // A run works on the queue it was given; the queue does not change under it.
  if (state.phase === 'running') return;
  let listing;
  try {
    listing = await bridge().invoke('queue', { paths: [...state.files.map((f) => f.path), ...paths] });
  } catch (error) {
    showProblem(error);
    return;
  }
  if (state.phase === 'running') return;
  state.files = listing.files;
  state.listed = listing.skipped;
  state.skipped = listing.skipped;
  state.checked = new Set(state.files.filter((f) => !f.collides).map((f) => f.path));
  state.results = new Map();
  state.savings = new Map();
  state.report = null;
  state.phase = 'ready';
  render();
}

function clearQueue() {
  if (state.phase === 'running') return;
  state.files = [];
  state.checked = new Set();
  state.results = new Map();
  state.savings = new Map();
  state.skipped = [];
  state.listed = [];
  state.report = null;
  railSignature = null;
  state.phase = 'empty';
  render();
}

function onRowClick(event) {
  const row = event.target.closest('.row');
  if (!row) return;
  const path = rowPath.get(row);
  const entry = state.files.find((f) => f.path === path);
  if (!entry || state.phase === 'running' || entry.collides) {
    event.preventDefault(); // keeps a clicked box as it was
    return;
  }
  if (state.checked.has(path)) state.checked.delete(path);
  else state.checked.add(path);
  render();
}

function onTickAll(event) {
  if (state.phase === 'running') {
    event.preventDefault();
    return;
  }
  const eligible = state.files.filter((f) => !f.collides).map((f) => f.path);
  state.checked = state.checked.size === eligible.length ? new Set() : new Set(eligible);
  render();
}

function toggleReduction(slug) {
  if (state.phase === 'running') return;
  if (state.on.has(slug)) state.on.delete(slug);
  else state.on.add(slug);
  hideTip();
  quietSlug = slug;
  render();
}

async function chooseOutput() {
  if (state.phase === 'running') return;
  let chosen;
  try {
    chosen = await bridge().openDialog({ directory: true, multiple: false });
  } catch (error) {
    showProblem(error);
    return;
  }
  if (typeof chosen !== 'string' || chosen === '' || state.phase === 'running') return;
  state.output = chosen;
  render();
}

async function runBatch() {
  const paths = state.files.filter((f) => state.checked.has(f.path)).map((f) => f.path);
  if (state.phase === 'running' || paths.length === 0 || !state.output) return;
  state.phase = 'running';
  const stop = byId('stop');
  stop.disabled = false;
  stop.textContent = 'Stop';
  state.results = new Map();
  state.savings = new Map();
  // A refusal or failure shown from before is old news once a run starts; the queue's own
  // skip texts stay.
  state.skipped = state.listed;
  render();
  const transforms = state.catalog.filter((e) => state.on.has(e.slug)).map((e) => e.slug);
  try {
    const report = await bridge().invoke('run_batch', {
      paths, output: state.output, transforms, minSavingPercent: 0,
    });
    state.report = report;
    for (const file of report.files) {
      state.results.set(file.path, {
        outcome: file.outcome,
        why: file.why,
        after_bytes: file.after_bytes,
        detail: file.error ?? file.reason ?? '',
      });
    }
    // A queued workbook that the run could not take (it went, or became unreadable, after
    // it was queued) has no result: its row says why instead.
    const sent = new Set(paths);
    for (const skip of report.skipped_paths ?? []) {
      if (sent.has(skip.path) && !state.results.has(skip.path)) {
        state.results.set(skip.path, { skipped: skip.reason, detail: skip.reason });
      }
    }
    state.phase = 'done';
  } catch (error) {
    state.skipped = [errorText(error)];
    state.phase = 'ready';
  }
  render();
}

// The queued workbooks a finished run could not take: not written, like those it failed.
function skippedCount() {
  let count = 0;
  for (const result of state.results.values()) if (result.skipped !== undefined) count += 1;
  return count;
}

async function stopRun() {
  const stop = byId('stop');
  stop.disabled = true;
  stop.textContent = 'Stopping…';
  try {
    await bridge().invoke('stop', {});
  } catch (error) {
    stop.disabled = false;
    stop.textContent = 'Stop';
    showProblem(error);
  }
}

// A page shown anew while a run went on (its process had ended) asks what became of that
// run, and says it in the skipped line.
async function tellStoppedRun() {
  let text;
  try {
    text = await bridge().invoke('run_notice', {});
  } catch {
    return;
  }
  if (typeof text !== 'string' || text === '' || state.phase === 'running') return;
  state.skipped = [text];
  render();
}

async function revealOutput() {
  if (!state.output) return;
  try {
    await bridge().invoke('reveal', { path: state.output });
  } catch (error) {
    showProblem(error);
  }
}

// ---- events ----

let renderTimer = null;

function scheduleRender() {
  if (renderTimer !== null) return;
  renderTimer = setTimeout(() => {
    renderTimer = null;
    render();
  }, RENDER_DELAY_MS);
}

function onFileStep(step) {
  // Progress belongs to the run in flight; a stray event must not overwrite a report.
  if (state.phase !== 'running' || !step || typeof step.path !== 'string') return;
  if (step.outcome != null) {
    if (Array.isArray(step.savings) && step.savings.length > 0) {
      state.savings.set(step.path, new Map(step.savings.map((s) => [s.slug, s.bytes])));
    } else if (step.outcome === 'shrunk') {
      state.savings.set(step.path, new Map());
    }
    state.results.set(step.path, { outcome: step.outcome, after_bytes: step.after_bytes, why: step.why });
  } else {
    state.results.set(step.path, { fraction: Number.isFinite(step.fraction) ? step.fraction : 0 });
  }
  scheduleRender();
}

function onDragEnter() {
  document.body.classList.add('dragging');
}

function onDragLeave() {
  document.body.classList.remove('dragging');
}

function onDrop(payload) {
  document.body.classList.remove('dragging');
  const paths = payload && Array.isArray(payload.paths) ? payload.paths : [];
  addPaths(paths);
}

// ---- rendering ----

function render() {
  const running = state.phase === 'running';
  const queued = state.files.length;
  const writing = state.files.filter((f) => state.checked.has(f.path)).length;
  const total = state.files.reduce((sum, f) => sum + f.bytes, 0);

  document.body.classList.toggle('running', running);
  byId('clear').disabled = queued === 0 || running;
  byId('stop').hidden = !running;
  byId('open-out').hidden =
    !(state.phase === 'done' && state.output && state.report && state.report.shrunk > 0);

  renderSummary(queued, writing, total);
  renderReductions();
  renderRows();

  byId('dest').classList.toggle('wants', !state.output);
  renderDestination();

  const run = byId('run');
  run.disabled = running || writing === 0 || !state.output;
  run.textContent = running ? 'Writing…' : writing === 0 ? 'Shrink' : `Shrink ${plural(writing, 'workbook')}`;

  renderSkipped();
}

// The folder text sits in a left-to-right isolate inside a right-to-left box, so a path
// too long for the rail loses its start and keeps the folder's own name in view.
function renderDestination() {
  const path = byId('dest-path');
  const shown = state.output === null ? 'no folder chosen' : visible(state.output);
  if (path.textContent !== shown || path.childElementCount !== 1) path.replaceChildren(isolated(shown));
  path.title = state.output === null ? '' : visible(state.output);
}

// A text that reads left to right on its own, whatever stands beside it.
function isolated(text) {
  const node = element('bdi', '', text);
  node.dir = 'ltr';
  return node;
}

function bold(text, className) {
  return element('b', className, text);
}

function renderSummary(queued, writing, total) {
  const parts = [];
  if (state.phase === 'running') {
    parts.push(bold(`${state.savings.size} of ${writing} written`));
  } else if (state.phase === 'done' && state.report) {
    const r = state.report;
    const counts = [`${r.shrunk} written`, `${r.unchanged} unchanged`];
    const notWritten = r.failed + skippedCount();
    if (notWritten > 0) counts.push(`${notWritten} not written`);
    parts.push(
      'saved ', bold(human(r.total_before_bytes - r.total_after_bytes), 'accent'),
      ' · ', human(r.total_before_bytes), ' → ', human(r.total_after_bytes),
      ' · ', `${Number(r.elapsed_seconds).toFixed(1)}s`,
      ' · ', counts.join(', '),
    );
  } else if (queued > 0) {
    parts.push(bold(writing === queued ? plural(queued, 'workbook') : `${writing} of ${queued} queued`));
    parts.push(' · ', human(total));
  }
  byId('kpi').replaceChildren(...parts);
}

function renderSkipped() {
  const line = byId('skipped');
  const texts = state.skipped;
  line.hidden = texts.length === 0;
  if (texts.length === 0) line.replaceChildren();
  else if (texts.length === 1) line.replaceChildren(isolated(visible(texts[0])));
  else {
    // The ellipsis says that texts were left out, so it follows only when more than two.
    const [first, second] = texts.map(visible);
    line.replaceChildren(`${texts.length} paths were skipped: `, isolated(first), '; ', isolated(second),
      texts.length > 2 ? '…' : '');
  }
  line.title = texts.map(visible).join('\n');
}

// ---- queue rows ----

const rowByPath = new Map();
const rowPath = new WeakMap();

// What the result cell says when it shows a word: the word comes from the outcome and its
// kind, never from an error text.
function saidOf(entry, result, checked) {
  if (entry.collides) return { word: 'another file has this name', tone: 'bad' };
  if (!result) return checked ? null : { word: 'left out', tone: 'quiet' };
  // The run could not take it: the reason is all there is to say.
  if (result.skipped !== undefined) return { word: visible(result.skipped), tone: 'bad' };
  if (result.outcome === 'unchanged') return { word: 'already smallest', tone: 'quiet' };
  if (result.outcome === 'failed') {
    switch (result.why) {
      case 'destination_taken': return { word: 'already in that folder', tone: 'quiet' };
      case 'name_taken': return { word: 'another file has this name', tone: 'bad' };
      case 'stopped': return { word: 'stopped', tone: 'quiet' };
      default: return { word: 'not written', tone: 'bad' };
    }
  }
  return null;
}

function makeRow() {
  const row = element('div', 'row grid');
  row.setAttribute('role', 'listitem');
  const tick = element('span', 'cell tick');
  const box = document.createElement('input');
  box.type = 'checkbox';
  tick.append(box);
  row.append(tick, element('span', 'cell name'), element('span', 'cell from'),
    element('span', 'cell size'), element('span', 'cell result'));
  return row;
}

function renderResult(cell, entry, result, checked) {
  const bar = cell.querySelector('.bar');
  if (result && result.fraction !== undefined && !entry.collides) {
    const percent = Math.round(Math.min(Math.max(result.fraction, 0), 1) * 100);
    if (bar) {
      bar.firstChild.style.width = `${percent}%`;
    } else {
      const fresh = element('span', 'bar');
      const fill = element('span', 'fill');
      fill.style.width = `${percent}%`;
      fresh.append(fill);
      cell.replaceChildren(fresh);
    }
    cell.className = 'cell result';
    cell.title = '';
    return;
  }
  cell.title = visible(result?.detail ?? '');
  if (!entry.collides && result?.outcome === 'shrunk' && Number.isFinite(result.after_bytes)) {
    const parts = [bold(human(result.after_bytes), 'after')];
    if (entry.bytes > 0) {
      const off = ((entry.bytes - result.after_bytes) / entry.bytes) * 100;
      parts.push(element('span', 'off', `${off.toFixed(1)}% smaller`));
    }
    cell.replaceChildren(...parts);
    cell.className = 'cell result good';
    return;
  }
  const said = saidOf(entry, result, checked);
  cell.replaceChildren(...(said ? [said.word] : []));
  cell.className = `cell result${said ? ` ${said.tone}` : ''}`;
}

function renderRows() {
  const queued = state.files.length;
  byId('thead').hidden = queued === 0;
  byId('empty').hidden = queued > 0;
  byId('rows').hidden = queued === 0;

  const showFrom = new Set(state.files.map(parentOf)).size > 1;
  document.querySelector('.queue').classList.toggle('with-from', showFrom);

  const eligible = state.files.filter((f) => !f.collides).length;
  const all = byId('check-all');
  all.checked = eligible > 0 && state.checked.size === eligible;
  all.indeterminate = state.checked.size > 0 && state.checked.size < eligible;

  const container = byId('rows');
  const seen = new Set();
  state.files.forEach((entry, index) => {
    let row = rowByPath.get(entry.path);
    if (!row) {
      row = makeRow();
      rowByPath.set(entry.path, row);
    }
    rowPath.set(row, entry.path);
    seen.add(entry.path);

    const checked = state.checked.has(entry.path);
    const [tick, name, from, size, result] = row.children;
    const box = tick.firstChild;
    box.checked = checked;
    box.disabled = entry.collides;
    box.setAttribute('aria-label', visible(entry.name));
    name.textContent = visible(entry.name);
    name.title = visible(entry.path);
    from.textContent = visible(entry.source);
    from.title = visible(parentOf(entry));
    size.textContent = human(entry.bytes);
    renderResult(result, entry, state.results.get(entry.path), checked);
    row.classList.toggle('out', !checked);
    row.classList.toggle('collides', entry.collides);

    if (container.children[index] !== row) container.insertBefore(row, container.children[index] ?? null);
  });
  for (const [path, row] of rowByPath) {
    if (!seen.has(path)) {
      row.remove();
      rowByPath.delete(path);
    }
  }
}

// ---- reductions rail ----

let railSignature = null;
const lineOfRow = new WeakMap();
let tipSlug = null;
let quietSlug = null;

function railLines() {
  const lines = state.catalog.map((entry) => {
    let bytes = 0;
    let files = 0;
    for (const taken of state.savings.values()) {
      const b = taken.get(entry.slug) ?? 0;
      if (b > 0) {
        bytes += b;
        files += 1;
      }
    }
    return { entry, bytes, files, risk: riskOf(entry), on: state.on.has(entry.slug) };
  });
  // Array sort is stable, so ties keep the catalogue order.
  if (state.savings.size > 0) lines.sort((a, b) => b.bytes - a.bytes || b.files - a.files);
  else lines.sort((a, b) => (a.risk === 'green' ? 0 : 1) - (b.risk === 'green' ? 0 : 1));
  return lines;
}

function makeReductionRow(line) {
  const { entry } = line;
  const row = element('div', `reduction${line.on ? '' : ' off'}`);
  row.dataset.slug = entry.slug;
  row.setAttribute('role', 'switch');
  row.setAttribute('aria-checked', line.on ? 'true' : 'false');
  row.tabIndex = 0;
  const knob = element('span', `switch${line.on ? ' on' : ''}`);
  knob.append(element('span', 'knob'));
  let amount = '';
  if (state.savings.size > 0) amount = line.bytes > 0 ? human(line.bytes) : '—';
  const faint = !(line.on && line.bytes > 0);
  row.append(
    element('span', `dot ${line.risk}`),
    knob,
    element('span', 'label', shortName(entry.slug)),
    element('span', `amount${faint ? ' faint' : ''}`, amount),
  );
  row.addEventListener('click', () => toggleReduction(entry.slug));
  row.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      toggleReduction(entry.slug);
    }
  });
  // After a switch the tip stays away until the pointer moves again: the rebuilt row under
  // a still pointer gets a fresh pointerenter from the engine.
  row.addEventListener('pointerenter', () => {
    if (quietSlug !== entry.slug) showTip(row);
  });
  row.addEventListener('pointermove', () => {
    if (quietSlug !== entry.slug) return;
    quietSlug = null;
    showTip(row);
  });
  row.addEventListener('pointerleave', () => {
    if (quietSlug === entry.slug) quietSlug = null;
    hideTip();
  });
  lineOfRow.set(row, line);
  return row;
}

function renderReductions() {
  const list = byId('reductions');
  const lines = railLines();
  const signature = lines.map((l) => `${l.entry.slug}:${l.bytes}:${l.on ? 1 : 0}`).join('|');
  if (signature === railSignature && list.childElementCount > 0) return;
  railSignature = signature;

  const before = new Map();
  for (const row of list.children) before.set(row.dataset.slug, row.getBoundingClientRect().top);
  const rows = lines.map(makeReductionRow);
  list.replaceChildren(...rows);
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
  if (tipSlug !== null) {
    const again = rows.find((row) => row.dataset.slug === tipSlug);
    if (again) showTip(again);
    else hideTip();
  }
}

function showTip(row) {
  const line = lineOfRow.get(row);
  if (!line) return;
  const { entry } = line;
  const tip = byId('tip');
  const parts = [element('b', 'tip-name', shortName(entry.slug)), element('p', 'tip-describe', entry.describe)];
  if (state.savings.size > 0) {
    const facts = line.bytes > 0
      ? `${human(line.bytes)} out of ${line.files} of the ${state.savings.size} written so far.`
      : 'Nothing of this kind in what has been written.';
    parts.push(element('p', 'tip-facts', facts));
  }
  if (Object.hasOwn(CAUTION, entry.slug)) parts.push(element('p', 'tip-caution', CAUTION[entry.slug]));
  tip.replaceChildren(...parts);
  tip.hidden = false;
  tipSlug = entry.slug;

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
  tipSlug = null;
  byId('tip').hidden = true;
}

// ---- start-up ----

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
  byId('clear').addEventListener('click', clearQueue);
  byId('check-all').addEventListener('click', onTickAll);
  byId('rows').addEventListener('click', onRowClick);
  byId('choose-out').addEventListener('click', chooseOutput);
  byId('run').addEventListener('click', runBatch);
  byId('stop').addEventListener('click', stopRun);
  byId('open-out').addEventListener('click', revealOutput);
}

async function start() {
  try {
    drawIcons();
    const catalog = await bridge().invoke('transforms', {});
    if (!Array.isArray(catalog)) throw new Error('the reduction list is not a list');
    state.catalog = catalog;
    state.on = new Set(catalog.filter((e) => e.default_on).map((e) => e.slug));
    attachHandlers();
    const shell = bridge();
    await shell.listen('file-step', onFileStep);
    await shell.listen('drag-enter', onDragEnter);
    await shell.listen('drag-leave', onDragLeave);
    await shell.listen('drag-drop', onDrop);
    render();
  } catch (error) {
    document.body.className = 'failed';
    document.body.replaceChildren(`Could not start: ${visible(errorText(error))}`);
    return;
  }
  tellStoppedRun();
}

start();
