// The computed texts: the size rule, the run button, the summary line and the skipped line.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, golden, listingOf, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

test('sizes count in thousands and round after the unit is chosen', async () => {
  const cases = [
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1.0 KB'],
    [1049, '1.0 KB'],
    [98304, '98.3 KB'],
    [999999, '1000.0 KB'],
    [1000000, '1.0 MB'],
    [999999999, '1000.0 MB'],
    [1000000000, '1.0 GB'],
    [2500000000000, '2.5 TB'],
    [4000000000000000, '4000.0 TB'],
  ];
  const session = await open();
  await session.queue(listingOf(cases.map(([bytes], i) => ({ name: `b${String(i).padStart(2, '0')}.xlsx`, bytes }))));
  const shown = await session.page.$$eval('#rows .cell.size', (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(shown, cases.map(([, text]) => text));
  await session.close();
});

test('the run button reads the count and needs a folder and a ticked workbook', async () => {
  const cases = [
    { queued: 0, untick: 0, folder: false, text: 'Shrink', disabled: true },
    { queued: 3, untick: 0, folder: false, text: 'Shrink 3 workbooks', disabled: true },
    { queued: 3, untick: 0, folder: true, text: 'Shrink 3 workbooks', disabled: false },
    { queued: 3, untick: 2, folder: true, text: 'Shrink 1 workbook', disabled: false },
    { queued: 1, untick: 0, folder: true, text: 'Shrink 1 workbook', disabled: false },
    { queued: 2, untick: 2, folder: true, text: 'Shrink', disabled: true },
  ];
  for (const c of cases) {
    const session = await open();
    if (c.queued > 0) {
      await session.queue(listingOf(Array.from({ length: c.queued }, (_, i) => ({ name: `w${i}.xlsx` }))));
    }
    for (let i = 0; i < c.untick; i += 1) await session.page.click(`#rows > .row:nth-child(${i + 1}) .cell.name`);
    if (c.folder) await session.chooseFolder();
    const run = session.page.locator('#run');
    assert.equal(await run.textContent(), c.text, JSON.stringify(c));
    assert.equal(await run.isDisabled(), c.disabled, JSON.stringify(c));
    await session.close();
  }
});

test('while a run goes the button reads "Writing…" and stays disabled', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  await session.chooseFolder();
  await session.startRun();
  const run = session.page.locator('#run');
  assert.equal(await run.textContent(), 'Writing…');
  assert.equal(await run.isDisabled(), true);
  await session.finishRun({ ok: golden('run-batch-report.json') });
  assert.equal(await run.textContent(), 'Shrink 5 workbooks');
  await session.close();
});

async function summary(session) {
  return session.page.evaluate(() => {
    const kpi = document.getElementById('kpi');
    return {
      text: kpi.textContent,
      bold: Array.from(kpi.querySelectorAll('b'), (b) => `${b.className}:${b.textContent}`),
    };
  });
}

test('the summary line in each phase', async () => {
  const session = await open();
  assert.deepEqual(await summary(session), { text: '', bold: [] }, 'empty');

  const three = listingOf([{ name: 'a.xlsx', bytes: 1500 }, { name: 'b.xlsx', bytes: 2500 }, { name: 'c.xlsx', bytes: 6000 }]);
  await session.queue(three);
  assert.deepEqual(await summary(session), { text: '3 workbooks · 10.0 KB', bold: [':3 workbooks'] });
  await session.page.click('#rows > .row:nth-child(2) .cell.name');
  assert.deepEqual(await summary(session), { text: '2 of 3 queued · 10.0 KB', bold: [':2 of 3 queued'] });

  await session.queue(listingOf([{ name: 'one.xlsx', bytes: 999 }]));
  assert.deepEqual(await summary(session), { text: '1 workbook · 999 B', bold: [':1 workbook'] }, 'singular');

  const listing = golden('queue-two-folders.json');
  await session.queue(listing);
  assert.deepEqual(await summary(session), { text: '5 of 6 queued · 6.8 MB', bold: [':5 of 6 queued'] },
    'a colliding entry is never checked');

  await session.chooseFolder();
  await session.startRun();
  assert.deepEqual(await summary(session), { text: '0 of 5 written', bold: [':0 of 5 written'] });
  await session.emit('file-step', golden('file-step-started.json'));
  await session.emit('file-step', golden('file-step-unchanged.json'));
  await session.settle();
  assert.deepEqual((await summary(session)).text, '0 of 5 written', 'an unchanged workbook is not written');
  await session.emit('file-step', golden('file-step-shrunk.json'));
  await session.settle();
  assert.deepEqual((await summary(session)).text, '1 of 5 written');

  // Old.xlsm, gone before the run, is not written either.
  await session.finishRun({ ok: golden('run-batch-report.json') });
  assert.deepEqual(await summary(session), {
    text: 'saved 882.7 KB · 3.6 MB → 2.7 MB · 2.4s · 2 written, 1 unchanged, 2 not written',
    bold: ['accent:882.7 KB'],
  });
  await session.close();
});

test('the done summary names failures only when there are some', async () => {
  const cases = [
    ['run-batch-stopped.json', 'saved 0 B · 3.6 MB → 3.6 MB · 0.5s · 0 written, 0 unchanged, 3 not written'],
    ['run-batch-nothing.json', 'saved 0 B · 0 B → 0 B · 0.0s · 0 written, 0 unchanged'],
  ];
  for (const [file, text] of cases) {
    const session = await open();
    await session.queue(golden('queue-two-folders.json'));
    await session.chooseFolder();
    await session.startRun();
    await session.finishRun({ ok: golden(file) });
    assert.equal((await summary(session)).text, text, file);
    await session.close();
  }
});

test('the skipped line', async () => {
  const cases = [
    [[], null],
    [['/x/a.txt: not a workbook (xlsx, xlsm, xltx, xltm)'], '/x/a.txt: not a workbook (xlsx, xlsm, xltx, xltm)'],
    [['one', 'two'], '2 paths were skipped: one; two'],
    [['one', 'two', 'three'], '3 paths were skipped: one; two…'],
    [golden('queue-two-folders.json').skipped,
      '3 paths were skipped: /srv/books/Reports/Latest.xlsx: symbolic link, not followed; ' +
      '/srv/books/Reports/notes.txt: not a workbook (xlsx, xlsm, xltx, xltm)…'],
  ];
  const session = await open();
  for (const [skipped, text] of cases) {
    await session.queue({ ...listingOf([{ name: 'a.xlsx' }]), skipped });
    const line = session.page.locator('#skipped');
    if (text === null) assert.equal(await line.isHidden(), true);
    else assert.equal(await line.textContent(), text);
  }
  await session.close();
});
