// What the page shows is what happened, and names as they are: every queued workbook of a
// run ends with a row that says what became of it, a refusal goes once a run starts, and
// characters that show nothing or reorder their neighbours are written out.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { OUT, Session, golden, listingOf, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

const A = '/srv/books/Archive/';

test('a queued workbook the run could not take shows why in its row, and counts as not written', async () => {
  const listing = listingOf([
    { name: 'Budget.xlsx', bytes: 2480113 },
    { name: 'Gone.xlsx' },
    { name: 'Pipe.xlsx' },
    { name: 'Kept out.xlsx' },
  ]);
  const session = await open();
  await session.queue(listing);
  await session.page.click('#rows > .row:nth-child(4) .cell.name'); // not sent
  await session.chooseFolder();
  await session.startRun();
  await session.emit('file-step', { ...golden('file-step-shrunk.json'), path: `${A}Budget.xlsx` });
  await session.settle();
  const report = {
    ...golden('run-batch-report.json'),
    files: [{ path: `${A}Budget.xlsx`, before_bytes: 2480113, after_bytes: 1630207, savings: [], outcome: 'shrunk' }],
    total_before_bytes: 2480113, total_after_bytes: 1630207, shrunk: 1, unchanged: 0, failed: 0,
    unreadable: [`${A}Gone.xlsx: No such file or directory (os error 2)`, `${A}Pipe.xlsx: not a regular file`,
      `${A}Kept out.xlsx: not a regular file`, '/elsewhere/x.xlsx: not a regular file'],
    skipped_paths: [
      { path: `${A}Gone.xlsx`, reason: 'No such file or directory (os error 2)' },
      { path: `${A}Pipe.xlsx`, reason: 'not a regular file' },
      // Neither was sent by this run: no row takes them.
      { path: `${A}Kept out.xlsx`, reason: 'not a regular file' },
      { path: '/elsewhere/x.xlsx', reason: 'not a regular file' },
    ],
  };
  await session.finishRun({ ok: report });
  const rows = Object.fromEntries((await session.results()).map((r) => [r.name, [r.text, r.tone, r.title]]));
  assert.deepEqual(rows, {
    'Budget.xlsx': ['1.6 MB34.3% smaller', 'good', ''],
    'Gone.xlsx': ['No such file or directory (os error 2)', 'bad', 'No such file or directory (os error 2)'],
    'Pipe.xlsx': ['not a regular file', 'bad', 'not a regular file'],
    'Kept out.xlsx': ['left out', 'quiet', ''],
  });
  assert.equal((await session.text('#kpi')).split(' · ').pop(), '1 written, 0 unchanged, 2 not written');

  // The golden story: Old.xlsm vanished after it was queued.
  const story = await open();
  await story.queue(golden('queue-two-folders.json'));
  await story.chooseFolder();
  await story.startRun();
  await story.finishRun({ ok: golden('run-batch-report.json') });
  const old = (await story.results()).find((r) => r.name === 'Old.xlsm');
  assert.deepEqual([old.text, old.tone], ['No such file or directory (os error 2)', 'bad']);
  assert.equal((await story.text('#kpi')).split(' · ').pop(), '2 written, 1 unchanged, 2 not written');
  await story.close();
  await session.close();
});

test('a refusal in the skipped line goes when the next run starts; the queue\'s own texts stay', async () => {
  const cases = [
    [[], null],
    [['/srv/books/notes.txt: not a workbook (xlsx, xlsm, xltx, xltm)'],
      '/srv/books/notes.txt: not a workbook (xlsx, xlsm, xltx, xltm)'],
  ];
  for (const [skipped, after] of cases) {
    const session = await open();
    await session.queue({ ...listingOf([{ name: 'a.xlsx' }]), skipped });
    await session.chooseFolder(A.slice(0, -1));
    await session.startRun();
    await session.finishRun({ err: 'That folder already holds a workbook you queued. Choose a different one.' });
    assert.equal(await session.text('#skipped'),
      'That folder already holds a workbook you queued. Choose a different one.');
    await session.chooseFolder();
    await session.startRun();
    const line = session.page.locator('#skipped');
    if (after === null) assert.equal(await line.isHidden(), true, 'cleared');
    else assert.equal(await line.textContent(), after);
    await session.finishRun({ ok: golden('run-batch-nothing.json') });
    await session.close();
  }
});
