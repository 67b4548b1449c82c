// The page's one state and every change made to it.
//
// The state holds what the application gave the page (the catalogue, the queue, each run's
// progress, savings and report) and the user's choices (the ticks, the reductions switched
// on, the output folder). Two figures are worked out here from what it was given: the
// queue's sizes summed, and the savings the run reported summed per reduction; every other
// figure is one the application gave. Nothing here touches the document: whoever makes a
// change draws the window after it.

import { NOT_DURING_RUN, emptyFolderTexts, errorText, parentOf } from './texts.js';

export const state = {
  files: [],            // QueueEntry list, in the order `queue` gave it
  checked: new Set(),   // paths a run will write
  on: new Set(),        // reduction slugs switched on
  catalog: [],          // catalogue entries from `transforms`
  results: new Map(),   // path -> {fraction} | {outcome, why, after_bytes, detail?} | {skipped, detail}
  savings: new Map(),   // path -> Map(slug -> bytes), one per file written
  skipped: [],          // texts shown under the queue
  listed: [],           // the skip texts of the last `queue` listing
  output: null,         // chosen output folder
  report: null,         // last BatchSummary
  ran: new Set(),       // the reduction slugs the last run was given
  notice: '',           // what the page says about a drop it did not take
  phase: 'empty',       // "empty" | "ready" | "running" | "done"
  // The queue's figures, worked out once per listing rather than once per frame.
  queueFacts: { total: 0, eligible: 0, showFrom: false, indexOf: new Map() },
  // Each reduction's takings over the workbooks written so far (slug -> {bytes, files}),
  // kept as they arrive.
  totals: new Map(),
};

export function isRunning() {
  return state.phase === 'running';
}

// A run works on the queue, ticks, reductions and folder it was given: while it goes, no
// change the user asks for is made, and no call that would make one is begun. This is the
// one place that rule is written; every such change and call goes through it. A change may
// also refuse by returning false; the wrapped change returns false when it was not made,
// else what the change returned (true for nothing).
export function unlessRunning(change) {
  return (...args) => {
    if (isRunning()) return false;
    const made = change(...args);
    return made === undefined ? true : made;
  };
}

export function takeCatalog(catalog) {
  state.catalog = catalog;
  state.on = new Set(catalog.filter((e) => e.default_on).map((e) => e.slug));
}

// A failed call's text, shown in the skipped line (the one place the page speaks).
export function noteProblem(error) {
  state.skipped = [errorText(error)];
}

function setFiles(files) {
  state.files = files;
  state.queueFacts = {
    total: files.reduce((sum, f) => sum + f.bytes, 0),
    eligible: files.filter((f) => !f.collides).length,
    showFrom: new Set(files.map(parentOf)).size > 1,
    indexOf: new Map(files.map((f, index) => [f.path, index])),
  };
}

export function queuedPaths() {
  return state.files.map((f) => f.path);
}

// The paths of `paths` that are not queued yet, each once.
export function newPaths(paths) {
  return [...new Set(paths)].filter((p) => !state.queueFacts.indexOf.has(p));
}

// Forgets what the last run showed: its progress, results, savings and report.
function forgetRun() {
  state.results = new Map();
  state.savings = new Map();
  state.totals = new Map();
  state.report = null;
}

// Takes the listing `queue` returned for the queue and the `fresh` paths added to it.
export const takeListing = unlessRunning((listing, fresh) => {
  setFiles(listing.files);
  // A path given twice is told once.
  state.listed = [...new Set([...listing.skipped, ...emptyFolderTexts(fresh, listing)])];
  state.skipped = state.listed;
  state.notice = '';
  state.checked = new Set(state.files.filter((f) => !f.collides).map((f) => f.path));
  forgetRun();
  state.phase = 'ready';
});

// Empties the queue; the reductions switched on and the output folder stay.
export const clearQueue = unlessRunning(() => {
  setFiles([]);
  state.checked = new Set();
  forgetRun();
  state.skipped = [];
  state.listed = [];
  state.notice = '';
  state.phase = 'empty';
});

// A workbook whose name another one takes cannot be ticked.
export const toggleChecked = unlessRunning((path) => {
  const entry = state.files[state.queueFacts.indexOf.get(path)];
  if (!entry || entry.collides) return false;
  if (state.checked.has(path)) state.checked.delete(path);
  else state.checked.add(path);
});

export const tickAll = unlessRunning(() => {
  const eligible = state.files.filter((f) => !f.collides).map((f) => f.path);
  state.checked = state.checked.size === eligible.length ? new Set() : new Set(eligible);
});

export const toggleReduction = unlessRunning((slug) => {
  if (state.on.has(slug)) state.on.delete(slug);
  else state.on.add(slug);
});

export const setOutput = unlessRunning((folder) => {
  state.output = folder;
});

// What the application says of a run that went on while the page was shown anew.
export const showRunNotice = unlessRunning((text) => {
  if (typeof text !== 'string' || text === '') return false;
  state.skipped = [text];
});

// Starts a run of the checked workbooks into the output folder; returns what the run is
// given ({paths, output, reductions}), or false when there is nothing to run.
export const beginRun = unlessRunning(() => {
  const paths = state.files.filter((f) => state.checked.has(f.path)).map((f) => f.path);
  if (paths.length === 0 || !state.output) return false;
  state.phase = 'running';
  forgetRun();
  // A refusal or failure shown from before is old news once a run starts; the queue's own
  // skip texts stay.
  state.skipped = state.listed;
  state.notice = '';
  const reductions = state.catalog.filter((e) => state.on.has(e.slug)).map((e) => e.slug);
  state.ran = new Set(reductions);
  return { paths, output: state.output, reductions };
});

// Ends a run with its report, its files' results and the paths it could not take.
export function finishRun(report, results, skips, paths) {
  state.report = report;
  for (const [path, result] of results) state.results.set(path, result);
  // A queued workbook that the run could not take (it went, or became unreadable, after
  // it was queued) has no result: its row says why instead.
  const sent = new Set(paths);
  for (const [path, reason] of skips) {
    if (sent.has(path) && !state.results.has(path)) state.results.set(path, { skipped: reason, detail: reason });
  }
  state.phase = 'done';
}

export function failRun(error) {
  state.skipped = [errorText(error)];
  state.phase = 'ready';
}

function tally(taken, sign) {
  for (const [slug, bytes] of taken) {
    if (!(bytes > 0)) continue;
    const sum = state.totals.get(slug) ?? { bytes: 0, files: 0 };
    sum.bytes += sign * bytes;
    sum.files += sign;
    state.totals.set(slug, sum);
  }
}

function recordSavings(path, taken) {
  const old = state.savings.get(path);
  if (old) tally(old, -1);
  state.savings.set(path, taken);
  tally(taken, 1);
}

// Takes one step of the run in flight (as the bridge reads a `file-step`); returns whether
// it was taken. Progress belongs to the run in flight: a stray step must not overwrite a
// report.
export function takeStep(step) {
  if (!isRunning() || step === null) return false;
  if (step.result) {
    if (step.savings) recordSavings(step.path, step.savings);
    else if (step.result.outcome === 'shrunk') recordSavings(step.path, new Map());
    state.results.set(step.path, step.result);
  } else {
    state.results.set(step.path, { fraction: step.fraction });
  }
  return true;
}

// A drop of paths during a run is not added; the page says so. Returns whether it refused.
export function refuseDrop() {
  if (!isRunning()) return false;
  state.notice = NOT_DURING_RUN;
  return true;
}
