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

// Queue rows have one fixed height, so the list draws only the rows in view (and a few
// either side) however long the queue grows.
const ROW_HEIGHT = 32;
const ROWS_AROUND = 6;
// A queue of up to this many rows is drawn whole, so that a reader can browse all of it.
const WHOLE_LIST = 200;
const SLIDE_MS = 620;
const SLIDE_EASING = 'cubic-bezier(0.22, 0.68, 0.24, 1)';
const TIP_WIDTH = 278;
const TIP_GAP = 8;
const TIP_MARGIN = 6;

// A reduction whose work, when both are on, is credited to the other one's plan.
const COUNTED_UNDER = {
  'used-range': 'used-range-aggressive',
};

const NOT_DURING_RUN = 'Files dropped during a run are not added. Drop them again when it ends.';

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
  ran: new Set(),       // the reduction slugs the last run was given
  notice: '',           // what the page says about a drop it did not take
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

// The folder an entry is in, as a person reads it: without the separator that ends it.
function folderOf(entry) {
  const folder = parentOf(entry);
  return folder.length > 1 && folder.endsWith('/') ? folder.slice(0, -1) : folder;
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

// One dialog at a time: presses while it is open (Return held on Add) open no second one.
let picking = false;

async function pickFiles() {
  if (state.phase === 'running' || picking) return;
  picking = true;
  let paths;
  try {
    paths = await bridge().invoke('pick', {});
  } catch (error) {
    showProblem(error);
    return;
  } finally {
    picking = false;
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

// The queue's derived figures, worked out once per listing rather than once per frame.
let queueFacts = { total: 0, eligible: 0, showFrom: false, indexOf: new Map() };

function setFiles(files) {
  state.files = files;
  queueFacts = {
    total: files.reduce((sum, f) => sum + f.bytes, 0),
    eligible: files.filter((f) => !f.collides).length,
    showFrom: new Set(files.map(parentOf)).size > 1,
    indexOf: new Map(files.map((f, index) => [f.path, index])),
  };
}

// Whether a name has a workbook's extension; a given path without one that lists nothing
// and is not skipped was a folder with no workbook in it.
const WORKBOOK_NAME = /\.(xlsx|xlsm|xltx|xltm)$/i;

function emptyFolderTexts(given, listing) {
  const texts = [];
  for (const path of given) {
    if (WORKBOOK_NAME.test(path)) continue;
    const inside = path.endsWith('/') ? path : `${path}/`;
    const yielded = listing.files.some((f) => f.path === path || f.path.startsWith(inside)) ||
      listing.skipped.some((t) => t.startsWith(`${path}:`) || t.startsWith(inside));
    if (!yielded) texts.push(`No workbook was found in ${path}.`);
  }
  return texts;
}

async function addNow(paths) {
  if (!Array.isArray(paths) || paths.length === 0) return;
  // A run works on the queue it was given; the queue does not change under it.
  if (state.phase === 'running') return;
  const known = state.files.map((f) => f.path);
  const fresh = [...new Set(paths)].filter((p) => !queueFacts.indexOf.has(p));
  let listing;
  try {
    listing = await bridge().invoke('queue', { paths: [...known, ...fresh] });
  } catch (error) {
    showProblem(error);
    return;
  }
  if (state.phase === 'running') return;
  setFiles(listing.files);
  // A path given twice is told once.
  state.listed = [...new Set([...listing.skipped, ...emptyFolderTexts(fresh, listing)])];
  state.skipped = state.listed;
  state.notice = '';
  state.checked = new Set(state.files.filter((f) => !f.collides).map((f) => f.path));
  forgetRun();
  state.phase = 'ready';
  render();
}

// Forgets what the last run showed: its progress, results, savings and report.
function forgetRun() {
  state.results = new Map();
  state.savings = new Map();
  totals = new Map();
  state.report = null;
}

function clearQueue() {
  if (state.phase === 'running') return;
  setFiles([]);
  state.checked = new Set();
  forgetRun();
  state.skipped = [];
  state.listed = [];
  state.notice = '';
  railSignature = null;
  railLayout = null;
  state.phase = 'empty';
  render();
}

function onRowClick(event) {
  const row = event.target.closest('.row');
  if (!row) return;
  const path = rowPath.get(row);
  const entry = state.files[queueFacts.indexOf.get(path)];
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
  stop.removeAttribute('aria-disabled');
  stop.textContent = 'Stop';
  forgetRun();
  // A refusal or failure shown from before is old news once a run starts; the queue's own
  // skip texts stay.
  state.skipped = state.listed;
  state.notice = '';
  const transforms = state.catalog.filter((e) => state.on.has(e.slug)).map((e) => e.slug);
  state.ran = new Set(transforms);
  render();
  try {
    const report = await bridge().invoke('run_batch', {
      paths, output: state.output, transforms, minSavingPercent: 0,
    });
    takeReport(report, paths);
    state.phase = 'done';
  } catch (error) {
    state.skipped = [errorText(error)];
    state.phase = 'ready';
  }
  const stopFocused = document.activeElement === stop;
  render();
  // Stop goes with the run; the keyboard carries on from Shrink.
  if (stopFocused) byId('run').focus();
}

function takeReport(report, paths) {
  state.report = report;
  for (const file of report.files) {
    state.results.set(file.path, {
      outcome: file.outcome,
      why: file.why,
      before_bytes: file.before_bytes,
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
}

// The queued workbooks a finished run could not take: not written, like those it failed.
function skippedCount() {
  let count = 0;
  for (const result of state.results.values()) if (result.skipped !== undefined) count += 1;
  return count;
}

// Stop reads "Stopping…" and takes no second press, yet keeps the keyboard's focus.
async function stopRun() {
  const stop = byId('stop');
  if (stop.getAttribute('aria-disabled') === 'true') return;
  stop.setAttribute('aria-disabled', 'true');
  stop.textContent = 'Stopping…';
  try {
    await bridge().invoke('stop', {});
  } catch (error) {
    stop.removeAttribute('aria-disabled');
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

// Events change the state at once and are drawn together in the next frame: a burst of
// progress costs one render, not one per event.
let frame = null;

function scheduleRender() {
  if (frame !== null) return;
  frame = requestAnimationFrame(() => {
    frame = null;
    render();
  });
}

// Each reduction's takings over the workbooks written so far, kept as they arrive.
let totals = new Map();

function tally(taken, sign) {
  for (const [slug, bytes] of taken) {
    if (!(bytes > 0)) continue;
    const sum = totals.get(slug) ?? { bytes: 0, files: 0 };
    sum.bytes += sign * bytes;
    sum.files += sign;
    totals.set(slug, sum);
  }
}

function recordSavings(path, taken) {
  const old = state.savings.get(path);
  if (old) tally(old, -1);
  state.savings.set(path, taken);
  tally(taken, 1);
}

function finalResult(step) {
  const result = { outcome: step.outcome, after_bytes: step.after_bytes, why: step.why };
  if (Number.isFinite(step.before_bytes)) result.before_bytes = step.before_bytes;
  return result;
}

function onFileStep(step) {
  // Progress belongs to the run in flight; a stray event must not overwrite a report.
  if (state.phase !== 'running' || !step || typeof step.path !== 'string') return;
  if (step.outcome != null) {
    if (Array.isArray(step.savings) && step.savings.length > 0) {
      recordSavings(step.path, new Map(step.savings.map((s) => [s.slug, s.bytes])));
    } else if (step.outcome === 'shrunk') {
      recordSavings(step.path, new Map());
    }
    state.results.set(step.path, finalResult(step));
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
  if (paths.length > 0 && state.phase === 'running') {
    state.notice = NOT_DURING_RUN;
    render();
    return;
  }
  addPaths(paths);
}

// ---- rendering ----

function render() {
  // The list's scroll is read before anything is written, so reading it costs no layout.
  const range = rowsInView(state.files.length);
  const running = state.phase === 'running';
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

  renderSummary(queued, writing, queueFacts.total);
  renderReductions();
  renderRows(range);

  byId('dest').classList.toggle('wants', !state.output);
  renderDestination();
  renderRun(running, writing);
  renderSkipped();
  renderNotice();
}

// While a run goes Shrink reads "Writing…" and is marked disabled, yet keeps the focus
// that pressed it.
function renderRun(running, writing) {
  const run = byId('run');
  run.disabled = !running && (writing === 0 || !state.output);
  markDisabled(run, running);
  run.textContent = running ? 'Writing…' : writing === 0 ? 'Shrink' : `Shrink ${plural(writing, 'workbook')}`;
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

// The summary's items, each kept whole on one line; the line wraps between them.
function summaryItems(queued, writing, total) {
  if (state.phase === 'running') return [[bold(`${state.savings.size} of ${writing} written`)]];
  if (state.phase === 'done' && state.report) {
    const r = state.report;
    const counts = [`${r.shrunk} written`, `${r.unchanged} unchanged`];
    const notWritten = r.failed + skippedCount();
    if (notWritten > 0) counts.push(`${notWritten} not written`);
    return [
      ['saved ', bold(human(r.total_before_bytes - r.total_after_bytes), 'accent')],
      [human(r.total_before_bytes), ' → ', human(r.total_after_bytes)],
      [`${Number(r.elapsed_seconds).toFixed(1)}s`],
      [counts.join(', ')],
    ];
  }
  if (queued === 0) return [];
  return [[bold(writing === queued ? plural(queued, 'workbook') : `${writing} of ${queued} queued`)], [human(total)]];
}

function renderSummary(queued, writing, total) {
  const parts = [];
  for (const item of summaryItems(queued, writing, total)) {
    const span = element('span', 'kpi-item');
    span.append(...item);
    if (parts.length > 0) parts.push(' · ');
    parts.push(span);
  }
  const kpi = byId('kpi');
  kpi.replaceChildren(...parts);
  kpi.title = kpi.textContent;
}

// The skipped line shows the first texts; pressed, it opens the list of every text in full.
let skippedOpen = false;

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
  line.title = capped(texts.map(visible).join('\n'));
  if (texts.length === 0) skippedOpen = false;
  line.setAttribute('aria-expanded', skippedOpen ? 'true' : 'false');
  const all = byId('skipped-all');
  all.hidden = !skippedOpen;
  if (skippedOpen && all.dataset.texts !== texts.join('\n')) {
    all.dataset.texts = texts.join('\n');
    all.replaceChildren(...texts.map((text) => {
      const item = element('li');
      item.append(isolated(visible(text)));
      return item;
    }));
  }
}

// A hover title of a few lines at most; the opened list holds every text whole.
const TITLE_CHARS = 400;

function capped(text) {
  return text.length > TITLE_CHARS ? `${text.slice(0, TITLE_CHARS)}…` : text;
}

function toggleSkipped() {
  skippedOpen = !skippedOpen && state.skipped.length > 0;
  renderSkipped();
}

// The notice line: the reason of the row that has the keyboard's focus, else what the
// page says about a drop it did not take.
function renderNotice() {
  const line = byId('notice');
  const row = document.activeElement?.closest?.('#rows > .row');
  const entry = row ? state.files[queueFacts.indexOf.get(rowPath.get(row))] : undefined;
  const detail = entry ? state.results.get(entry.path)?.detail ?? '' : '';
  if (detail !== '') line.replaceChildren(isolated(visible(entry.name)), ': ', isolated(visible(detail)));
  else line.replaceChildren(...(state.notice ? [state.notice] : []));
  line.hidden = line.childNodes.length === 0;
}

// ---- queue rows ----

const rowByPath = new Map();
const rowPath = new WeakMap();
let rowSerial = 0;
// The row the keyboard is on: the one row whose box Tab reaches.
let focusIndex = 0;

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
  const name = element('span', 'cell name');
  name.id = `row-name-${++rowSerial}`;
  row.append(tick, name, element('span', 'cell from'), element('span', 'cell size'), element('span', 'cell result'));
  return row;
}

// The size a row measures its result against: the size the run read when the result
// carries it, else the size when it was queued.
function sizeOf(entry, result) {
  return Number.isFinite(result?.before_bytes) ? result.before_bytes : entry.bytes;
}

// The percentage a written workbook came down by, or null when there is no size it can be
// told against: a result without the size the run read, of a file now larger than when it
// was queued, is measured against nothing rather than the wrong size.
function offOf(entry, result) {
  const known = Number.isFinite(result.before_bytes);
  const before = known ? result.before_bytes : entry.bytes;
  if (before <= 0 || (!known && result.after_bytes > before)) return null;
  return ((before - result.after_bytes) / before) * 100;
}

function renderBar(cell, fraction, nameId) {
  const percent = Math.round(Math.min(Math.max(fraction, 0), 1) * 100);
  const fresh = !cell.querySelector('.bar');
  const bar = fresh ? element('span', 'bar') : cell.querySelector('.bar');
  if (fresh) {
    bar.setAttribute('role', 'progressbar');
    bar.setAttribute('aria-valuemin', '0');
    bar.setAttribute('aria-valuemax', '100');
    bar.append(element('span', 'fill'));
  }
  bar.setAttribute('aria-labelledby', nameId);
  bar.setAttribute('aria-valuenow', String(percent));
  bar.firstChild.style.width = `${percent}%`;
  if (fresh) cell.replaceChildren(bar);
  cell.className = 'cell result';
  cell.title = '';
}

function renderResult(cell, entry, result, checked, nameId) {
  if (result && result.fraction !== undefined && !entry.collides) {
    renderBar(cell, result.fraction, nameId);
    return;
  }
  cell.title = visible(result?.detail ?? '');
  if (!entry.collides && result?.outcome === 'shrunk' && Number.isFinite(result.after_bytes)) {
    const parts = [bold(human(result.after_bytes), 'after')];
    const off = offOf(entry, result);
    if (off !== null) parts.push(element('span', 'off', `${off.toFixed(1)}% smaller`));
    cell.replaceChildren(...parts);
    cell.className = 'cell result good';
    return;
  }
  const said = saidOf(entry, result, checked);
  cell.replaceChildren(...(said ? [said.word] : []));
  cell.className = `cell result${said ? ` ${said.tone}` : ''}`;
}

// A row is written again only when something it shows has changed.
function renderRow(row, entry, index, running) {
  const view = {
    entry, index, running,
    result: state.results.get(entry.path),
    checked: state.checked.has(entry.path),
    tabbable: index === focusIndex,
    total: state.files.length,
  };
  const old = row.view;
  if (old && Object.keys(view).every((key) => old[key] === view[key])) return;
  row.view = view;
  const [tick, name, from, size, result] = row.children;
  const box = tick.firstChild;
  box.checked = view.checked;
  box.disabled = entry.collides || running;
  box.tabIndex = view.tabbable ? 0 : -1;
  // Two files of one name are told apart by their folders.
  box.setAttribute('aria-label', `${visible(entry.name)}, ${visible(folderOf(entry))}`);
  row.setAttribute('aria-posinset', String(index + 1));
  row.setAttribute('aria-setsize', String(view.total));
  name.textContent = visible(entry.name);
  name.title = visible(entry.path);
  from.textContent = visible(entry.source);
  from.title = visible(parentOf(entry));
  size.textContent = human(sizeOf(entry, view.result));
  size.title = size.textContent;
  renderResult(result, entry, view.result, view.checked, name.id);
  row.classList.toggle('out', !view.checked);
  row.classList.toggle('collides', entry.collides);
}

// The rows in view and a few either side; two spacers stand in for the others.
// The list's scroll and height as its scroll events and its resize observer last told them:
// reading them from the list itself would make the engine lay the page out again.
const listView = { top: 0, height: 0 };

function rowsInView(queued) {
  if (queued <= WHOLE_LIST) return [0, queued];
  // The list is never taller than the window, whatever its layout says while it settles.
  const height = Math.min(listView.height || window.innerHeight, window.innerHeight);
  const first = Math.max(0, Math.floor(listView.top / ROW_HEIGHT) - ROWS_AROUND);
  const last = Math.min(queued, Math.ceil((listView.top + height) / ROW_HEIGHT) + ROWS_AROUND);
  return [first, Math.max(first, last)];
}

// Started once the page is up: a page that failed to start draws nothing more.
function watchList() {
  window.addEventListener('resize', scheduleRender);
  const list = byId('rows');
  list.addEventListener('scroll', () => {
    listView.top = list.scrollTop;
    scheduleRender();
  }, { passive: true });
  new ResizeObserver(([entry]) => {
    listView.height = entry.contentRect.height;
    scheduleRender();
  }).observe(list);
}

function renderTickAll(running) {
  const all = byId('check-all');
  const { eligible } = queueFacts;
  all.checked = eligible > 0 && state.checked.size === eligible;
  all.indeterminate = state.checked.size > 0 && state.checked.size < eligible;
  all.disabled = running;
}

function renderRows(range) {
  const queued = state.files.length;
  const running = state.phase === 'running';
  byId('thead').hidden = queued === 0;
  byId('empty').hidden = queued > 0;
  const container = byId('rows');
  container.hidden = queued === 0;
  document.querySelector('.queue').classList.toggle('with-from', queueFacts.showFrom);
  renderTickAll(running);

  focusIndex = Math.min(focusIndex, Math.max(0, queued - 1));
  const [first, last] = range ?? rowsInView(queued);
  const wanted = [];
  for (let index = first; index < last; index += 1) {
    const entry = state.files[index];
    let row = rowByPath.get(entry.path);
    if (!row) {
      row = makeRow();
      rowByPath.set(entry.path, row);
      rowPath.set(row, entry.path);
    }
    renderRow(row, entry, index, running);
    wanted.push(row);
  }
  placeRows(container, wanted);
  container.style.setProperty('--above', `${first * ROW_HEIGHT}px`);
  container.style.setProperty('--below', `${(queued - last) * ROW_HEIGHT}px`);
}

// Puts the wanted rows in the list in order, moving as few as it can: a row that has the
// focus stays where it is unless it leaves the view.
function placeRows(container, wanted) {
  const keep = new Set(wanted);
  for (const [path, row] of rowByPath) {
    if (keep.has(row)) continue;
    if (row.contains(document.activeElement)) container.focus({ preventScroll: true });
    row.remove();
    rowByPath.delete(path);
  }
  let cursor = container.firstElementChild;
  for (const row of wanted) {
    if (row === cursor) cursor = cursor.nextElementSibling;
    else container.insertBefore(row, cursor);
  }
}

// The arrow keys, Page Up and Down, Home and End move the keyboard from row to row.
function onRowsKey(event) {
  const queued = state.files.length;
  if (queued === 0) return;
  const page = Math.max(1, Math.floor(byId('rows').clientHeight / ROW_HEIGHT) - 1);
  const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -queued, End: queued };
  if (!Object.hasOwn(moves, event.key)) return;
  event.preventDefault();
  focusRow(Math.min(queued - 1, Math.max(0, focusIndex + moves[event.key])));
}

function focusRow(index) {
  const container = byId('rows');
  const top = index * ROW_HEIGHT;
  if (top < container.scrollTop) container.scrollTop = top;
  else if (top + ROW_HEIGHT > container.scrollTop + container.clientHeight) {
    container.scrollTop = top + ROW_HEIGHT - container.clientHeight;
  }
  listView.top = container.scrollTop;
  focusIndex = index;
  renderRows();
  rowByPath.get(state.files[index].path)?.querySelector('input').focus({ preventScroll: true });
}

function onRowFocus(event) {
  const row = event.target.closest('.row');
  const index = row ? queueFacts.indexOf.get(rowPath.get(row)) : undefined;
  if (index !== undefined && index !== focusIndex) {
    focusIndex = index;
    renderRows();
  }
  renderNotice();
}

// ---- reductions rail ----

// Marks a control that a run ignores, without taking the keyboard's focus from it.
function markDisabled(node, disabled) {
  if (disabled) node.setAttribute('aria-disabled', 'true');
  else node.removeAttribute('aria-disabled');
}

let railSignature = null;
let railLayout = null;
const lineOfRow = new WeakMap();
let tipSlug = null;
let quietSlug = null;

function railLines() {
  const lines = state.catalog.map((entry) => {
    const sum = totals.get(entry.slug) ?? { bytes: 0, files: 0 };
    return { entry, bytes: sum.bytes, files: sum.files, risk: riskOf(entry), on: state.on.has(entry.slug) };
  });
  // Array sort is stable, so ties keep the catalogue order.
  if (state.savings.size > 0) lines.sort((a, b) => b.bytes - a.bytes || b.files - a.files);
  else lines.sort((a, b) => (a.risk === 'green' ? 0 : 1) - (b.risk === 'green' ? 0 : 1));
  return lines;
}

function makeReductionRow(line, running) {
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
  return row;
}

// A row's amount: nothing before any file is written, then its total or a dash; faint
// unless the row is on and took something out.
function showAmount(row, line) {
  const amount = row.querySelector('.amount');
  amount.textContent = state.savings.size > 0 ? (line.bytes > 0 ? human(line.bytes) : '—') : '';
  amount.className = `amount${line.on && line.bytes > 0 ? '' : ' faint'}`;
  lineOfRow.set(row, line);
}

function renderReductions() {
  const list = byId('reductions');
  const lines = railLines();
  const running = state.phase === 'running';
  const signature = lines.map((l) => `${l.entry.slug}:${l.bytes}:${l.on ? 1 : 0}`).join('|');
  if (signature === railSignature && list.childElementCount > 0) {
    for (const row of list.children) markDisabled(row, running);
    return;
  }
  railSignature = signature;
  // Rows that keep their places and switches only change their amounts.
  const layout = lines.map((l) => `${l.entry.slug}:${l.on ? 1 : 0}`).join('|');
  if (layout === railLayout && list.childElementCount === lines.length) {
    lines.forEach((line, index) => showAmount(list.children[index], line));
    const shown = tipSlug === null ? null : list.querySelector(`[data-slug="${CSS.escape(tipSlug)}"]`);
    if (shown) showTip(shown);
    return;
  }
  railLayout = layout;

  const focused = list.contains(document.activeElement) ? document.activeElement.dataset.slug : null;
  const before = new Map();
  for (const row of list.children) before.set(row.dataset.slug, row.getBoundingClientRect().top);
  const rows = lines.map((line) => makeReductionRow(line, running));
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
  if (tipSlug !== null) {
    const again = rows.find((row) => row.dataset.slug === tipSlug);
    if (again) showTip(again);
    else hideTip();
  }
}

// The facts line of a tip once something is written. A reduction that took nothing while
// the one that does its work under its own plan was on took its share there.
function factsOf(line) {
  if (line.bytes > 0) return `${human(line.bytes)} out of ${line.files} of the ${state.savings.size} written so far.`;
  const other = COUNTED_UNDER[line.entry.slug];
  if (other && state.ran.has(line.entry.slug) && state.ran.has(other) && (totals.get(other)?.bytes ?? 0) > 0) {
    return `With "${shortName(other)}" also on, what this takes out is counted there.`;
  }
  return 'Nothing of this kind in what has been written.';
}

function showTip(row) {
  const line = lineOfRow.get(row);
  if (!line) return;
  const { entry } = line;
  const tip = byId('tip');
  const parts = [element('b', 'tip-name', shortName(entry.slug)), element('p', 'tip-describe', entry.describe)];
  if (state.savings.size > 0) parts.push(element('p', 'tip-facts', factsOf(line)));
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
  byId('clear').addEventListener('click', clearQueue);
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
    watchList();
    render();
  } catch (error) {
    document.body.className = 'failed';
    document.body.replaceChildren(`Could not start: ${visible(errorText(error))}`);
    return;
  }
  tellStoppedRun();
}

start();
