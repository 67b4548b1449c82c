// The queue: rows, their ticks, the result cell and the "From" column, and the calls the
// page makes for adding, choosing and running.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { OUT, Session, golden, listingOf, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

const A = '/srv/books/Archive/';
const R = '/srv/books/Reports/';

async function running(listing = golden('queue-two-folders.json')) {
  const session = await open();
  await session.queue(listing);
  await session.chooseFolder();
  await session.startRun();
  return session;
}

function byName(results) {
  return Object.fromEntries(results.map((r) => [r.name, r]));
}

test('each final outcome shows its word and tone, chosen from why and never from the error', async () => {
  const listing = listingOf([
    { name: 'a-shrunk.xlsx', bytes: 2480113 },
    { name: 'b-unchanged.xlsx', bytes: 98304 },
    { name: 'c-destination.xlsx' },
    { name: 'd-name.xlsx' },
    { name: 'e-stopped.xlsx' },
    { name: 'f-other.xlsx' },
    { name: 'g-unknown.xlsx' },
    { name: 'h-waiting.xlsx' },
    { name: 'i-left-out.xlsx' },
    { name: 'j-empty.xlsx', bytes: 0 },
  ]);
  const session = await open();
  await session.queue(listing);
  await session.page.click('#rows > .row:nth-child(9) .cell.name'); // leave i-left-out out
  await session.chooseFolder();
  await session.startRun();
  const at = (name) => listing.files.find((f) => f.name === name).path;
  const final = (file, name, change = {}) => ({ ...golden(file), path: at(name), ...change });
  for (const step of [
    final('file-step-shrunk.json', 'a-shrunk.xlsx'),
    final('file-step-unchanged.json', 'b-unchanged.xlsx'),
    final('file-step-failed-destination-taken.json', 'c-destination.xlsx'),
    final('file-step-failed-name-taken.json', 'd-name.xlsx'),
    final('file-step-failed-stopped.json', 'e-stopped.xlsx'),
    final('file-step-failed-other.json', 'f-other.xlsx'),
    final('file-step-failed-other.json', 'g-unknown.xlsx', { why: 'something new' }),
    final('file-step-shrunk.json', 'j-empty.xlsx', { after_bytes: 0 }),
  ]) await session.emit('file-step', step);
  await session.settle();
  const rows = byName(await session.results());
  const expected = {
    'a-shrunk.xlsx': ['1.6 MB34.3% smaller', 'good'],
    'b-unchanged.xlsx': ['already smallest', 'quiet'],
    'c-destination.xlsx': ['already in that folder', 'quiet'],
    'd-name.xlsx': ['another file has this name', 'bad'],
    'e-stopped.xlsx': ['stopped', 'quiet'],
    'f-other.xlsx': ['not written', 'bad'],
    'g-unknown.xlsx': ['not written', 'bad'],
    'h-waiting.xlsx': ['', ''],
    'i-left-out.xlsx': ['left out', 'quiet'],
    'j-empty.xlsx': ['0 B', 'good'],
  };
  for (const [name, [text, tone]] of Object.entries(expected)) {
    assert.deepEqual([rows[name].text, rows[name].tone], [text, tone], name);
  }
  const parts = await session.page.$$eval('#rows > .row:first-child .cell.result > *',
    (nodes) => nodes.map((n) => `${n.tagName}:${n.textContent}`));
  assert.deepEqual(parts, ['B:1.6 MB', 'SPAN:34.3% smaller'], 'the new size is bold');

  // The report's error texts become hover titles; the words stay those of `why`.
  const report = {
    ...golden('run-batch-report.json'),
    files: [
      { path: at('f-other.xlsx'), before_bytes: 1000, after_bytes: 1000, savings: [], outcome: 'failed',
        error: 'already in that folder', why: 'other' },
      { path: at('b-unchanged.xlsx'), before_bytes: 98304, after_bytes: 98304, savings: [], outcome: 'unchanged',
        reason: 'saving below the threshold' },
      { path: at('c-destination.xlsx'), before_bytes: 1000, after_bytes: 1000, savings: [], outcome: 'failed',
        error: `${OUT}/c-destination.xlsx is already there. Nothing was overwritten. (File exists (os error 17))`,
        why: 'destination_taken' },
    ],
  };
  await session.finishRun({ ok: report });
  const done = byName(await session.results());
  assert.deepEqual([done['f-other.xlsx'].text, done['f-other.xlsx'].title], ['not written', 'already in that folder']);
  assert.deepEqual([done['b-unchanged.xlsx'].text, done['b-unchanged.xlsx'].title],
    ['already smallest', 'saving below the threshold']);
  assert.equal(done['c-destination.xlsx'].title,
    `${OUT}/c-destination.xlsx is already there. Nothing was overwritten. (File exists (os error 17))`);
  assert.equal(done['a-shrunk.xlsx'].title, '');
  await session.close();
});

test('progress shows a 104 by 4 bar filled to the rounded percentage', async () => {
  const session = await running();
  const bar = '#rows > .row:first-child .bar';
  const cases = [[0.0, '0%'], [0.4375, '44%'], [0.994, '99%'], [1, '100%']];
  for (const [fraction, width] of cases) {
    await session.emit('file-step', { ...golden('file-step-step.json'), fraction });
    await session.settle();
    assert.equal(await session.page.$eval(`${bar} .fill`, (f) => f.style.width), width, String(fraction));
  }
  const look = await session.page.$eval(bar, (b) => {
    const box = b.getBoundingClientRect();
    return { width: box.width, height: box.height, transition: getComputedStyle(b.firstChild).transition };
  });
  assert.deepEqual([look.width, look.height], [104, 4]);
  assert.match(look.transition, /^width 0\.14s/);
  await session.close();
});

test('the "From" column shows only for entries from more than one folder', async () => {
  const cases = [
    ['one folder', [{ path: '/a/x/One.xlsx' }, { path: '/a/x/Two.xlsx' }], false],
    ['two folders', [{ path: '/a/x/One.xlsx' }, { path: '/a/y/Two.xlsx' }], true],
    ['two folders of one name', [{ path: '/a/Downloads/One.xlsx' }, { path: '/b/Downloads/Two.xlsx' }], true],
    ['a single file', [{ path: '/a/x/One.xlsx' }], false],
  ];
  const session = await open();
  for (const [label, entries, shown] of cases) {
    await session.queue(listingOf(entries));
    const visible = await session.page.evaluate(() => ({
      head: getComputedStyle(document.querySelector('#thead .from')).display !== 'none',
      cells: Array.from(document.querySelectorAll('#rows .cell.from'),
        (c) => (getComputedStyle(c).display !== 'none' ? c.textContent : null)),
    }));
    assert.equal(visible.head, shown, label);
    assert.deepEqual(visible.cells, entries.map((e) => (shown ? e.path.split('/').at(-2) : null)), label);
  }
  await session.close();
});

test('a colliding entry arrives unchecked, cannot be ticked and keeps its word whatever the run did', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  const clash = '#rows > .row:nth-child(4)';
  let rows = await session.results();
  assert.deepEqual(rows.map((r) => r.checked), [true, true, true, false, true, true]);
  assert.deepEqual([rows[3].text, rows[3].tone, rows[3].out], ['another file has this name', 'bad', true]);
  await session.page.click(`${clash} .cell.name`);
  await session.page.click(`${clash} input`, { force: true });
  rows = await session.results();
  assert.equal(rows[3].checked, false, 'a click does not tick it');

  // Tick-all takes every entry that does not collide, and then clears them.
  await session.page.click('#check-all');
  assert.deepEqual((await session.results()).map((r) => r.checked), [false, false, false, false, false, false]);
  await session.page.click('#check-all');
  assert.deepEqual((await session.results()).map((r) => r.checked), [true, true, true, false, true, true]);

  await session.chooseFolder();
  await session.startRun();
  assert.deepEqual((await session.calls('run_batch'))[0].paths,
    [`${A}Budget.xlsx`, `${A}Forecast.xltx`, `${A}Old.xlsm`, `${R}Sales "Q3".xlsm`, `${R}Übersicht.xlsx`]);
  await session.emit('file-step', { ...golden('file-step-shrunk.json'), path: `${R}Budget.xlsx` });
  await session.settle();
  rows = await session.results();
  assert.deepEqual([rows[3].text, rows[3].tone], ['another file has this name', 'bad']);
  await session.close();
});

test('ticks, tick-all, switches, Add, Choose and Clear are marked disabled and ignored while a run goes', async () => {
  const session = await running();
  const before = await session.results();
  const controls = ['#rows > .row:nth-child(2) input', '#check-all', '#reductions > .reduction:first-child',
    '#clear', '#choose-out', '#add', '#add-big', '#drop'];
  for (const control of controls) {
    assert.equal(await session.page.locator(control).first().isDisabled(), true, `${control} is marked disabled`);
  }
  await session.page.click('#rows > .row:first-child .cell.name');
  for (const control of controls.slice(0, 5)) await session.page.click(control, { force: true });
  assert.deepEqual((await session.results()).map((r) => r.checked), before.map((r) => r.checked));
  assert.equal((await session.calls('openDialog')).length, 1, 'the folder stays the one the run writes to');
  assert.equal(await session.page.$eval('#check-all', (b) => b.checked), true, 'tick-all stays ticked');
  assert.equal(await session.page.locator('#reductions .switch.on').count(), 10);
  assert.equal(await session.page.locator('#rows > .row').count(), 6);
  await session.finishRun({ ok: golden('run-batch-report.json') });
  for (const control of controls.slice(1)) {
    assert.equal(await session.page.locator(control).first().isDisabled(), false, `${control} after the run`);
  }
  await session.close();
});

test('a row click toggles its tick and unchecked rows are drawn faint', async () => {
  const session = await open();
  await session.queue(listingOf([{ name: 'a.xlsx' }, { name: 'b.xlsx' }]));
  await session.page.click('#rows > .row:first-child .cell.size');
  let rows = await session.results();
  assert.deepEqual(rows.map((r) => [r.checked, r.out, r.text]), [[false, true, 'left out'], [true, false, '']]);
  assert.equal(await session.page.$eval('#check-all', (b) => b.indeterminate), true);
  await session.page.click('#rows > .row:first-child input');
  rows = await session.results();
  assert.deepEqual(rows.map((r) => r.checked), [true, true]);
  assert.equal(await session.page.$eval('#check-all', (b) => b.checked), true);
  await session.close();
});

test('the calls carry what the page holds', async () => {
  const session = await open();
  const first = golden('queue-two-folders.json');
  await session.queue(first, ['/srv/books/Archive', '/srv/books/Reports']);
  await session.page.click('#reductions > .reduction[data-slug="shapes"]');
  await session.page.click('#reductions > .reduction[data-slug="data-model"]');
  const more = listingOf([...first.files, { path: '/srv/more/New.xlsx' }]);
  await session.queue(more, ['/srv/more/New.xlsx']);
  assert.deepEqual(await session.calls('queue'), [
    { paths: ['/srv/books/Archive', '/srv/books/Reports'] },
    { paths: [...first.files.map((f) => f.path), '/srv/more/New.xlsx'] },
  ]);

  await session.answer('openDialog', [{ ok: null }]);
  await session.page.click('#choose-out');
  assert.equal(await session.text('#dest-path'), 'no folder chosen', 'a dismissed dialog changes nothing');
  assert.equal(await session.page.$eval('#dest', (d) => d.classList.contains('wants')), true);
  await session.chooseFolder('/srv/out');
  assert.equal(await session.page.$eval('#dest', (d) => d.classList.contains('wants')), false);
  assert.deepEqual(await session.calls('openDialog'), [
    { directory: true, multiple: false }, { directory: true, multiple: false },
  ]);

  await session.startRun();
  assert.deepEqual(await session.calls('run_batch'), [{
    paths: more.files.filter((f) => !f.collides).map((f) => f.path),
    output: '/srv/out',
    transforms: ['calc-chain', 'conditional-formats', 'used-range', 'defined-names', 'empty-strings',
      'external-links', 'used-range-aggressive', 'pivot-cache-records'],
    minSavingPercent: 0,
  }]);
  await session.finishRun({ ok: golden('run-batch-report.json') });
  assert.equal(await session.page.locator('#open-out').isVisible(), true);
  await session.page.click('#open-out');
  assert.deepEqual(await session.calls('reveal'), [{ path: '/srv/out' }]);
  await session.close();
});

test('a long output folder gives up its start and keeps its own name in view', async () => {
  const session = await open();
  const folder = '/home/someone/Documents/Quarterly reports of every department/2024/Shrunk copies';
  await session.chooseFolder(folder);
  const seen = await session.page.$eval('#dest-path', (box) => {
    const outer = box.getBoundingClientRect();
    const text = box.firstElementChild.getBoundingClientRect();
    return {
      text: box.textContent, title: box.title, overflows: text.width > outer.width,
      startCut: text.left < outer.left - 1, endShown: Math.abs(text.right - outer.right) <= 1,
    };
  });
  assert.deepEqual(seen, { text: folder, title: folder, overflows: true, startCut: true, endShown: true });
  await session.close();
});

test('one click opens one dialog, from the Add button, the panel or its button', async () => {
  for (const target of ['#add', '#drop', '#add-big', '#drop .drop-title']) {
    const session = await open({ answers: { pick: [{ ok: [] }] } });
    await session.page.click(target);
    await session.page.waitForFunction(() => window.__fake.log.some((e) => e.cmd === 'pick'));
    await session.settle();
    assert.equal((await session.calls('pick')).length, 1, target);
    assert.equal((await session.calls('queue')).length, 0, `${target}: an empty answer adds nothing`);
    await session.close();
  }
});

test('the phases: a failed run goes back to ready, adding after a run discards its results, Clear empties', async () => {
  const session = await running();
  await session.finishRun({ err: 'A run is already in progress.' });
  assert.equal(await session.text('#skipped'), 'A run is already in progress.');
  assert.equal(await session.text('#run'), 'Shrink 5 workbooks');
  assert.equal(await session.page.locator('#stop').isHidden(), true);
  assert.equal(await session.page.locator('#open-out').isHidden(), true);

  await session.startRun();
  assert.equal(await session.page.locator('#stop').isVisible(), true);
  await session.emit('file-step', golden('file-step-shrunk.json'));
  await session.finishRun({ ok: golden('run-batch-report.json') });
  assert.equal((await session.results())[0].text, '1.6 MB34.3% smaller');
  assert.equal(await session.page.locator('#open-out').isVisible(), true);

  await session.queue(golden('queue-two-folders.json'));
  assert.deepEqual((await session.results()).map((r) => r.text),
    ['', '', '', 'another file has this name', '', ''], 'adding after a run clears its results');
  assert.equal(await session.text('#kpi'), '5 of 6 queued · 6.8 MB');
  assert.equal(await session.page.locator('#open-out').isHidden(), true);

  await session.page.click('#reductions > .reduction[data-slug="shapes"]');
  await session.page.click('#clear');
  assert.equal(await session.page.locator('#rows > .row').count(), 0);
  assert.equal(await session.page.locator('#thead').isHidden(), true);
  assert.equal(await session.page.locator('#empty').isVisible(), true);
  assert.equal(await session.page.locator('#skipped').isHidden(), true);
  assert.equal(await session.text('#kpi'), '');
  assert.equal(await session.page.locator('#clear').isDisabled(), true);
  assert.equal(await session.text('#dest-path'), OUT, 'the folder stays');
  assert.equal(await session.page.locator('#reductions .switch:not(.on)').count(), 1, 'the selection stays');
  await session.close();
});

test('"Show copies" appears only after a run that wrote something', async () => {
  const cases = [['run-batch-report.json', true], ['run-batch-stopped.json', false], ['run-batch-nothing.json', false]];
  for (const [file, shown] of cases) {
    const session = await running();
    assert.equal(await session.page.locator('#open-out').isHidden(), true);
    await session.finishRun({ ok: golden(file) });
    assert.equal(await session.page.locator('#open-out').isVisible(), shown, file);
    await session.close();
  }
});

test('Stop is disabled, reads "Stopping…" and calls stop', async () => {
  const session = await running();
  const stop = session.page.locator('#stop');
  assert.deepEqual([await stop.textContent(), await stop.isDisabled()], ['Stop', false]);
  await stop.click();
  assert.deepEqual([await stop.textContent(), await stop.isDisabled()], ['Stopping…', true]);
  assert.deepEqual(await session.calls('stop'), [{}]);
  await session.finishRun({ ok: golden('run-batch-stopped.json') });
  assert.equal(await stop.isHidden(), true);
  await session.startRun();
  assert.deepEqual([await stop.textContent(), await stop.isDisabled()], ['Stop', false], 'a new run resets it');
  await session.close();
});

test('file names and error texts are shown as text, never as markup', async () => {
  const markup = '<img src=x onerror="window.__owned=1">.xlsx';
  const session = await open();
  await session.queue(listingOf([{ path: `/srv/${markup}`, name: markup }]));
  await session.chooseFolder('/srv/<b>out</b>');
  await session.startRun();
  await session.finishRun({ err: '<img src=y onerror="window.__owned=2">' });
  const seen = await session.page.evaluate(() => ({
    images: document.querySelectorAll('img').length,
    bold: document.querySelectorAll('#dest-path b').length,
    owned: window.__owned ?? null,
    name: document.querySelector('#rows .cell.name').textContent,
    skipped: document.getElementById('skipped').textContent,
  }));
  assert.deepEqual(seen, {
    images: 0, bold: 0, owned: null, name: markup, skipped: '<img src=y onerror="window.__owned=2">',
  });
  await session.close();
});

test('a failed call shows its text in the skipped line', async () => {
  const cases = [
    ['pick', '#add', 'the dialog broke'],
    ['queue', '#add', 'queue: missing key paths'],
    ['openDialog', '#choose-out', 'dialog.open not allowed'],
    ['reveal', '#open-out', '/srv/out is not a folder that is there'],
  ];
  for (const [cmd, button, text] of cases) {
    const session = await open({ answers: { pick: [{ ok: ['/srv/a.xlsx'] }] } });
    if (cmd === 'reveal') {
      await session.queue(golden('queue-two-folders.json'));
      await session.chooseFolder();
      await session.startRun();
      await session.finishRun({ ok: golden('run-batch-report.json') });
    }
    await session.answer(cmd, [{ err: text }]);
    await session.page.click(button);
    await session.page.waitForFunction((t) => document.getElementById('skipped').textContent === t, text);
    await session.close();
  }
});

test('progress that arrives after the report leaves the results alone', async () => {
  const session = await running();
  await session.finishRun({ ok: golden('run-batch-report.json') });
  const before = await session.results();
  await session.emit('file-step', golden('file-step-step.json'));
  await session.emit('file-step', golden('file-step-failed-other.json'));
  await session.settle();
  assert.deepEqual(await session.results(), before);
  await session.close();
});
