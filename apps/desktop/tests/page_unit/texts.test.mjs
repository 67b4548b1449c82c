// The page's words and sizes, without a browser.

import test from 'node:test';
import assert from 'node:assert/strict';

import {
  amountText, barPercent, capped, cautionOf, destinationText, emptyFolderTexts, errorText, factsText,
  folderOf, human, parentOf, riskOf, runLabel, saidOf, shortName, sizeOf, skippedParts, smallerText,
  summaryItems, visible,
} from '../../ui/texts.js';

test('human: base 1000, the value rounded after the unit is chosen, TB the largest unit', () => {
  const cases = [
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1.0 KB'],
    [999_999, '1000.0 KB'],
    [1_000_000, '1.0 MB'],
    [999_999_999, '1000.0 MB'],
    [1_234_567_890, '1.2 GB'],
    [1e12, '1.0 TB'],
    [1e18, '1000000.0 TB'],
  ];
  for (const [bytes, text] of cases) assert.equal(human(bytes), text, `${bytes}`);
});

test('smallerText: the percentage off, measured against the size the run read when told', () => {
  const cases = [
    ['queued size', { bytes: 1000 }, { after_bytes: 877 }, '12.3% smaller'],
    ['no change', { bytes: 1000 }, { after_bytes: 1000 }, '0.0% smaller'],
    ['queued with 0 bytes', { bytes: 0 }, { after_bytes: 0 }, null],
    ['read with 0 bytes', { bytes: 1000 }, { before_bytes: 0, after_bytes: 0 }, null],
    ['the size the run read wins', { bytes: 1000 }, { before_bytes: 2000, after_bytes: 1500 }, '25.0% smaller'],
    ['grew since queued, size not read', { bytes: 1000 }, { after_bytes: 1200 }, null],
  ];
  for (const [name, entry, result, text] of cases) assert.equal(smallerText(entry, result), text, name);
});

test('sizeOf: the size the run read when the result carries it, else the queued size', () => {
  const cases = [
    [{ bytes: 1000 }, undefined, 1000],
    [{ bytes: 1000 }, { fraction: 0.5 }, 1000],
    [{ bytes: 1000 }, { before_bytes: 1200 }, 1200],
    [{ bytes: 1000 }, { before_bytes: null }, 1000],
  ];
  for (const [entry, result, bytes] of cases) assert.equal(sizeOf(entry, result), bytes, JSON.stringify(result));
});

test('barPercent: whole per cent, kept between 0 and 100', () => {
  const cases = [[-0.5, 0], [0, 0], [0.004, 0], [0.499, 50], [1, 100], [1.7, 100]];
  for (const [fraction, percent] of cases) assert.equal(barPercent(fraction), percent, `${fraction}`);
});

test('saidOf: the word comes from the outcome and its kind, never from an error text', () => {
  const entry = { collides: false };
  const failed = (why) => ({ outcome: 'failed', why, detail: 'an error text' });
  const cases = [
    ['collides, whatever the run did', { collides: true }, { outcome: 'shrunk' }, true, ['another file has this name', 'bad']],
    ['no result, checked', entry, undefined, true, null],
    ['no result, unchecked', entry, undefined, false, ['left out', 'quiet']],
    ['not taken by the run', entry, { skipped: 'gone\u202E' }, true, ['gone\\u202E', 'bad']],
    ['unchanged', entry, { outcome: 'unchanged' }, true, ['already smallest', 'quiet']],
    ['destination_taken', entry, failed('destination_taken'), true, ['already in that folder', 'quiet']],
    ['name_taken', entry, failed('name_taken'), true, ['another file has this name', 'bad']],
    ['stopped', entry, failed('stopped'), true, ['stopped', 'quiet']],
    ['other', entry, failed('other'), true, ['not written', 'bad']],
    ['no why', entry, failed(null), true, ['not written', 'bad']],
    ['shrunk', entry, { outcome: 'shrunk' }, true, null],
  ];
  for (const [name, e, result, checked, said] of cases) {
    const got = saidOf(e, result, checked);
    assert.deepEqual(got && [got.word, got.tone], said, name);
  }
});

// The skipped line as it reads, with the skip texts it sets apart in brackets.
function readSkipped(texts) {
  return skippedParts(texts).map((part) => (typeof part === 'string' ? part : `[${part.own}]`)).join('');
}

test('skippedParts: one text alone, else a count, the first two texts and an ellipsis when more', () => {
  const cases = [
    [[], ''],
    [['/a: broken'], '[/a: broken]'],
    [['/a: broken', '/b: broken'], '2 paths were skipped: [/a: broken]; [/b: broken]'],
    [['/a: broken', '/b: broken', '/c: broken'], '3 paths were skipped: [/a: broken]; [/b: broken]…'],
    [['\u202Egnp.xlsx: broken'], '[\\u202Egnp.xlsx: broken]'],
  ];
  for (const [texts, line] of cases) assert.equal(readSkipped(texts), line, `${texts.length} texts`);
});

// The summary line as it reads, bold parts in asterisks.
function readSummary(figures) {
  return summaryItems({ results: new Map(), written: 0, queued: 0, writing: 0, total: 0, ...figures })
    .map((item) => item.map((part) => (typeof part === 'string' ? part : `*${part.bold}*`)).join(''))
    .join(' · ');
}

test('summaryItems: what is queued, how far a run has got, or what the last run saved', () => {
  const report = {
    shrunk: 2, unchanged: 1, failed: 0, total_before_bytes: 3_000_000, total_after_bytes: 1_800_000,
    elapsed_seconds: 1.24,
  };
  const notTaken = new Map([['/a', { skipped: 'gone' }], ['/b', { outcome: 'shrunk' }]]);
  const cases = [
    ['nothing queued', { phase: 'empty' }, ''],
    ['all of three checked', { phase: 'ready', queued: 3, writing: 3, total: 3000 }, '*3 workbooks* · 3.0 KB'],
    ['one of one checked', { phase: 'ready', queued: 1, writing: 1, total: 999 }, '*1 workbook* · 999 B'],
    ['two of three checked', { phase: 'ready', queued: 3, writing: 2, total: 3000 }, '*2 of 3 queued* · 3.0 KB'],
    ['running', { phase: 'running', queued: 3, writing: 2, written: 1 }, '*1 of 2 written*'],
    ['done', { phase: 'done', report }, 'saved *1.2 MB* · 3.0 MB → 1.8 MB · 1.2s · 2 written, 1 unchanged'],
    ['done with a failure', { phase: 'done', report: { ...report, failed: 1 } },
      'saved *1.2 MB* · 3.0 MB → 1.8 MB · 1.2s · 2 written, 1 unchanged, 1 not written'],
    ['done with a path not taken', { phase: 'done', report, results: notTaken },
      'saved *1.2 MB* · 3.0 MB → 1.8 MB · 1.2s · 2 written, 1 unchanged, 1 not written'],
    ['done without a report', { phase: 'done', report: null, queued: 2, writing: 2, total: 10 }, '*2 workbooks* · 10 B'],
  ];
  for (const [name, figures, line] of cases) assert.equal(readSummary(figures), line, name);
  const [saved] = summaryItems({ phase: 'done', report, results: new Map() });
  assert.equal(saved[1].className, 'accent');
});

test('runLabel and destinationText', () => {
  const labels = [[true, 3, 'Writing…'], [false, 0, 'Shrink'], [false, 1, 'Shrink 1 workbook'], [false, 3, 'Shrink 3 workbooks']];
  for (const [running, writing, label] of labels) assert.equal(runLabel(running, writing), label, `${running} ${writing}`);
  const folders = [[null, 'no folder chosen'], ['/srv/out', '/srv/out'], ['/srv/\u202Eout', '/srv/\\u202Eout']];
  for (const [output, text] of folders) assert.equal(destinationText(output), text, String(output));
});

test('visible: hidden and reordering characters are written out; a joiner between letters stays', () => {
  const cases = [
    ['plain.xlsx', 'plain.xlsx'],
    ['a\u0000b', 'a\\u0000b'],
    ['\u202Egnp.xlsx', '\\u202Egnp.xlsx'],
    ['line\u2028break', 'line\\u2028break'],
    ['tag\u{E0041}', 'tag\\u{E0041}'],
    ['\u0645\u200C\u06CC', '\u0645\u200C\u06CC'],
    ['a\u200Cb', 'a\\u200Cb'],
    ['\u200C\u0645', '\\u200C\u0645'],
    [42, '42'],
  ];
  for (const [text, shown] of cases) assert.equal(visible(text), shown, JSON.stringify(text));
});

test('the rail words: short names, cautions, colours and amounts', () => {
  assert.equal(shortName('calc-chain'), 'Calculation cache');
  for (const unknown of ['no-such-slug', 'constructor', '__proto__']) assert.equal(shortName(unknown), unknown);
  assert.equal(cautionOf('data-model'), 'The queries have to be re-run to restore it.');
  for (const none of ['calc-chain', 'toString']) assert.equal(cautionOf(none), null);
  const colours = [['lossless', 'green'], ['visibly_lossless', 'green'], ['recoverable', 'yellow'], [undefined, 'yellow']];
  for (const [safety, colour] of colours) assert.equal(riskOf({ safety }), colour, String(safety));
  const amounts = [[1500, 0, ''], [0, 2, '—'], [1500, 2, '1.5 KB']];
  for (const [bytes, written, text] of amounts) assert.equal(amountText(bytes, written), text, `${bytes} ${written}`);
});

test('factsText: the row takings, nothing, or where a shared plan counted them', () => {
  const line = (slug, bytes, files) => ({ entry: { slug }, bytes, files });
  const both = new Set(['used-range', 'used-range-aggressive']);
  const aggressive = new Map([['used-range-aggressive', { bytes: 500, files: 1 }]]);
  const cases = [
    ['took something', line('calc-chain', 2500, 2), { written: 3, ran: new Set(), totals: new Map() },
      '2.5 KB out of 2 of the 3 written so far.'],
    ['took nothing', line('calc-chain', 0, 0), { written: 3, ran: new Set(), totals: new Map() },
      'Nothing of this kind in what has been written.'],
    ['counted under the other plan', line('used-range', 0, 0), { written: 3, ran: both, totals: aggressive },
      'With "Painted empty cells" also on, what this takes out is counted there.'],
    ['the other plan took nothing', line('used-range', 0, 0), { written: 3, ran: both, totals: new Map() },
      'Nothing of this kind in what has been written.'],
    ['the other was not in the run', line('used-range', 0, 0), { written: 3, ran: new Set(['used-range']), totals: aggressive },
      'Nothing of this kind in what has been written.'],
  ];
  for (const [name, l, figures, text] of cases) assert.equal(factsText(l, figures), text, name);
});

test('parentOf and folderOf: the folder part of a path, and as a person reads it', () => {
  const cases = [
    [{ path: '/srv/books/Book.xlsx', name: 'Book.xlsx' }, '/srv/books/', '/srv/books'],
    [{ path: '/Book.xlsx', name: 'Book.xlsx' }, '/', '/'],
    [{ path: '/srv/odd', name: 'other.xlsx' }, '/srv/odd', '/srv/odd'],
  ];
  for (const [entry, parent, folder] of cases) {
    assert.equal(parentOf(entry), parent, entry.path);
    assert.equal(folderOf(entry), folder, entry.path);
  }
});

test('emptyFolderTexts: a given folder that listed nothing and was not skipped is told', () => {
  const listing = {
    files: [{ path: '/in/full/a.xlsx' }],
    skipped: ['/in/bad: not a folder that can be read', '/in/half/b.xlsx: not a workbook'],
  };
  const given = ['/in/full', '/in/bad', '/in/half/', '/in/empty', '/in/gone.xlsx', '/in/fullness'];
  assert.deepEqual(emptyFolderTexts(given, listing),
    ['No workbook was found in /in/empty.', 'No workbook was found in /in/fullness.']);
});

test('errorText and capped', () => {
  const errors = [[new Error('the catalogue is gone'), 'the catalogue is gone'], ['a plain text', 'a plain text'],
    [{ message: 5 }, '[object Object]'], [undefined, 'undefined']];
  for (const [error, text] of errors) assert.equal(errorText(error), text);
  const titles = [['x'.repeat(400), 'x'.repeat(400)], ['x'.repeat(401), `${'x'.repeat(400)}…`]];
  for (const [text, title] of titles) assert.equal(capped(text), title, `${text.length} characters`);
});
