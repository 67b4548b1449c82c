// The page's one way to the application: the shell's bridge (window.__CORVANE__), with its
// command calls, its event listener, its folder dialog and its window drag events. Every
// command, argument key, event and event payload key the page uses is named here and
// nowhere else.
//
// A call returns the shell's own promise, so a reply arrives exactly when the shell gives
// it. Replies that are records of the page (the catalogue's entries, the queue's listing,
// the run's report) are handed on as the application gave them. What only travels over the
// bridge is read here: a `file-step` payload into a step of the run, a drop into its list
// of paths, and the report's files and skipped paths into the rows' results.

function shell() {
  const bridge = window.__CORVANE__;
  if (!bridge) throw new Error('the application bridge is missing');
  return bridge;
}

// ---- commands ----

// The reduction catalogue.
export function transforms() {
  return shell().invoke('transforms', {});
}

// The paths the user picks in the application's file dialog.
export function pick() {
  return shell().invoke('pick', {});
}

// The queue listing of `paths`: {files, skipped}.
export function queue(paths) {
  return shell().invoke('queue', { paths });
}

// The shell's folder dialog: the chosen folder's path text, or nothing.
export function chooseFolder() {
  return shell().openDialog({ directory: true, multiple: false });
}

// Runs a batch of `paths` into `output` with the reduction slugs `reductions`; returns the
// run's report.
export function runBatch({ paths, output, reductions }) {
  return shell().invoke('run_batch', { paths, output, transforms: reductions, minSavingPercent: 0 });
}

export function stop() {
  return shell().invoke('stop', {});
}

export function reveal(path) {
  return shell().invoke('reveal', { path });
}

// What became of a run that went on while the page was shown anew: a text, or nothing.
export function runNotice() {
  return shell().invoke('run_notice', {});
}

// ---- events ----

// Calls `handler` with each `file-step` as `stepOf` reads it.
export function onFileStep(handler) {
  return shell().listen('file-step', (payload) => handler(stepOf(payload)));
}

export function onDragEnter(handler) {
  return shell().listen('drag-enter', () => handler());
}

export function onDragLeave(handler) {
  return shell().listen('drag-leave', () => handler());
}

// Calls `handler` with the dropped paths (an absent list counts as empty).
export function onDrop(handler) {
  return shell().listen('drag-drop', (payload) =>
    handler(payload && Array.isArray(payload.paths) ? payload.paths : []));
}

// A `file-step` payload as the page keeps it: {path, fraction} while its workbook runs;
// {path, result, savings} when it has ended, `result` holding the outcome, `why` and
// `after_bytes` (and `before_bytes` when told) and `savings` a map slug -> bytes, or null
// when the payload lists none. Null for a payload without a path.
export function stepOf(payload) {
  if (!payload || typeof payload.path !== 'string') return null;
  const { path } = payload;
  if (payload.outcome == null) return { path, fraction: Number.isFinite(payload.fraction) ? payload.fraction : 0 };
  const result = { outcome: payload.outcome, after_bytes: payload.after_bytes, why: payload.why };
  if (Number.isFinite(payload.before_bytes)) result.before_bytes = payload.before_bytes;
  const listed = Array.isArray(payload.savings) && payload.savings.length > 0;
  return { path, result, savings: listed ? new Map(payload.savings.map((s) => [s.slug, s.bytes])) : null };
}

// ---- the run's report ----

// [path, result] for each file of a report, the result's `detail` being the file's error,
// else its reason, else empty. Read as it is taken, so a broken report stops where it breaks.
export function* reportResults(report) {
  for (const file of report.files) {
    yield [file.path, {
      outcome: file.outcome,
      why: file.why,
      before_bytes: file.before_bytes,
      after_bytes: file.after_bytes,
      detail: file.error ?? file.reason ?? '',
    }];
  }
}

// [path, reason] for each queued path that the run could not take.
export function* reportSkips(report) {
  for (const skip of report.skipped_paths ?? []) yield [skip.path, skip.reason];
}
