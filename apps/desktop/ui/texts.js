// The page's words: the fixed tables, the size rule, and the rules that turn what the state
// holds into the texts the page shows. Nothing here touches the document or the page's
// state; every figure comes in as an argument.

// The name a rail row shows for each reduction.
export const SHORT = {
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
export const CAUTION = {
  'used-range-aggressive': 'A fill or border on empty rows past your data goes. One repaint puts it back.',
  'pivot-cache-records': 'Excel rebuilds the pivot data from this workbook when the file opens.',
  'defined-names': 'A formula using a dead name goes from #REF! to #NAME?.',
  'external-links': 'Formulas show #REF! on recalculation until the source workbook is reachable.',
  'data-model': 'The queries have to be re-run to restore it.',
};

// A reduction whose work, when both are on, is credited to the other one's plan.
const COUNTED_UNDER = {
  'used-range': 'used-range-aggressive',
};

export const NOT_DURING_RUN = 'Files dropped during a run are not added. Drop them again when it ends.';

export function errorText(error) {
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

export function visible(text) {
  return String(text).replace(HIDDEN_ALL, (char, at, whole) =>
    (JOINERS.has(char) && joinsLetters(whole, at) ? char : codeOf(char)));
}

// Sizes count in thousands: 999 B, 1.0 KB, and 999,999,999 bytes is 1000.0 MB because the
// value is rounded after the unit is chosen.
export function human(bytes) {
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

export function plural(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

export function shortName(slug) {
  return Object.hasOwn(SHORT, slug) ? SHORT[slug] : slug;
}

// The caution line of a reduction's tip, or null when it has none.
export function cautionOf(slug) {
  return Object.hasOwn(CAUTION, slug) ? CAUTION[slug] : null;
}

export function riskOf(entry) {
  return entry.safety === 'lossless' || entry.safety === 'visibly_lossless' ? 'green' : 'yellow';
}

// The folder part of an entry's path: the path without its file name, so two folders of
// the same name in different places count as two.
export function parentOf(entry) {
  const { path, name } = entry;
  return name && path.endsWith(name) ? path.slice(0, path.length - name.length) : path;
}

// The folder an entry is in, as a person reads it: without the separator that ends it.
export function folderOf(entry) {
  const folder = parentOf(entry);
  return folder.length > 1 && folder.endsWith('/') ? folder.slice(0, -1) : folder;
}

// Whether a name has a workbook's extension; a given path without one that lists nothing
// and is not skipped was a folder with no workbook in it.
const WORKBOOK_NAME = /\.(xlsx|xlsm|xltx|xltm)$/i;

export function emptyFolderTexts(given, listing) {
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

// What the result cell says when it shows a word: the word comes from the outcome and its
// kind, never from an error text.
export function saidOf(entry, result, checked) {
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

// The size a row measures its result against: the size the run read when the result
// carries it, else the size when it was queued.
export function sizeOf(entry, result) {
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

// "12.3% smaller" for a written workbook, or null when there is no percentage to tell.
export function smallerText(entry, result) {
  const off = offOf(entry, result);
  return off === null ? null : `${off.toFixed(1)}% smaller`;
}

// How full a row's bar is drawn, in whole per cent.
export function barPercent(fraction) {
  return Math.round(Math.min(Math.max(fraction, 0), 1) * 100);
}

export function runLabel(running, writing) {
  return running ? 'Writing…' : writing === 0 ? 'Shrink' : `Shrink ${plural(writing, 'workbook')}`;
}

export function destinationText(output) {
  return output === null ? 'no folder chosen' : visible(output);
}

// The queued workbooks a finished run could not take: not written, like those it failed.
function notTakenCount(results) {
  let count = 0;
  for (const result of results.values()) if (result.skipped !== undefined) count += 1;
  return count;
}

// The summary line's items, each a list of parts kept whole on one line: a part is a text,
// or {bold, className} for a text in bold. `written` is the number of workbooks written so
// far, `total` the sum of the queued sizes.
export function summaryItems({ phase, report, results, written, queued, writing, total }) {
  if (phase === 'running') return [[{ bold: `${written} of ${writing} written` }]];
  if (phase === 'done' && report) {
    const r = report;
    const counts = [`${r.shrunk} written`, `${r.unchanged} unchanged`];
    const notWritten = r.failed + notTakenCount(results);
    if (notWritten > 0) counts.push(`${notWritten} not written`);
    return [
      ['saved ', { bold: human(r.total_before_bytes - r.total_after_bytes), className: 'accent' }],
      [human(r.total_before_bytes), ' → ', human(r.total_after_bytes)],
      [`${Number(r.elapsed_seconds).toFixed(1)}s`],
      [counts.join(', ')],
    ];
  }
  if (queued === 0) return [];
  return [[{ bold: writing === queued ? plural(queued, 'workbook') : `${writing} of ${queued} queued` }], [human(total)]];
}

// The skipped line's parts: texts of the line's own, and {own} for a skip text, which the
// line sets apart from what stands beside it.
export function skippedParts(texts) {
  if (texts.length === 0) return [];
  if (texts.length === 1) return [{ own: visible(texts[0]) }];
  // The ellipsis says that texts were left out, so it follows only when more than two.
  const [first, second] = texts.slice(0, 2).map(visible);
  return [`${texts.length} paths were skipped: `, { own: first }, '; ', { own: second }, texts.length > 2 ? '…' : ''];
}

// A hover title of a few lines at most; the opened list holds every text whole.
const TITLE_CHARS = 400;

export function capped(text) {
  return text.length > TITLE_CHARS ? `${text.slice(0, TITLE_CHARS)}…` : text;
}

// A rail row's amount: nothing before any file is written, then its total or a dash.
export function amountText(bytes, written) {
  return written > 0 ? (bytes > 0 ? human(bytes) : '—') : '';
}

// The facts line of a tip once something is written: `line` is the row's {entry, bytes,
// files}, `written` the number of workbooks written, `ran` the slugs the run was given and
// `totals` each slug's {bytes, files}. A reduction that took nothing while the one that
// does its work under its own plan was on took its share there.
export function factsText(line, { written, ran, totals }) {
  if (line.bytes > 0) return `${human(line.bytes)} out of ${line.files} of the ${written} written so far.`;
  const other = COUNTED_UNDER[line.entry.slug];
  if (other && ran.has(line.entry.slug) && ran.has(other) && (totals.get(other)?.bytes ?? 0) > 0) {
    return `With "${shortName(other)}" also on, what this takes out is counted there.`;
  }
  return 'Nothing of this kind in what has been written.';
}
