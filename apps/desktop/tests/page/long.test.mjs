// Long queues and true figures: a queue of thousands keeps the page small and quick, and
// each row's figures are those the run read.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, golden, listingOf, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

function thousands(count) {
  return listingOf(Array.from({ length: count }, (_, i) =>
    ({ path: `/srv/many/f${String(i % 50).padStart(2, '0')}/book-${String(i).padStart(4, '0')}.xlsx`, bytes: 5000 + i })));
}

// Counts the rows that something in them changed, from now on.
function watchRows(session) {
  return session.page.evaluate(() => {
    window.__touched = new Set();
    new MutationObserver((records) => {
      for (const record of records) {
        const row = (record.target.nodeType === 1 ? record.target : record.target.parentNode).closest('.row');
        if (row) window.__touched.add(row.querySelector('.cell.name').textContent);
      }
    }).observe(document.getElementById('rows'), { subtree: true, childList: true, attributes: true, characterData: true });
  });
}

const touched = (session) => session.page.evaluate(() => [...window.__touched].sort());

test('a queue of 5,000 holds only the rows in view, and a tick or a step redraws only its own row', async () => {
  const listing = thousands(5000);
  const session = await open();
  await session.queue(listing);
  const count = () => session.page.locator('#rows > .row').count();
  assert.ok(await count() < 60, `${await count()} rows in the page`);
  assert.equal(await session.text('#kpi'), '5000 workbooks · 37.5 MB');

  // Scrolled to the end, the last entries are drawn where they belong and no more rows.
  await session.page.$eval('#rows', (rows) => { rows.scrollTop = rows.scrollHeight; });
  await session.settle();
  const last = await session.page.evaluate(() => {
    const rows = document.querySelectorAll('#rows > .row');
    const list = document.getElementById('rows').getBoundingClientRect();
    const end = rows[rows.length - 1].getBoundingClientRect();
    return { name: rows[rows.length - 1].querySelector('.cell.name').textContent, bottom: end.bottom - list.bottom };
  });
  assert.deepEqual(last, { name: 'book-4999.xlsx', bottom: 0 });
  assert.ok(await count() < 60);

  await watchRows(session);
  await session.page.click('#rows > .row:last-child .cell.name');
  assert.deepEqual(await touched(session), ['book-4999.xlsx']);
  assert.equal(await session.text('#kpi'), '4999 of 5000 queued · 37.5 MB');

  await session.chooseFolder();
  await session.startRun();
  await watchRows(session);
  const path = listing.files[4990].path;
  await session.emit('file-step', { ...golden('file-step-step.json'), path });
  await session.emit('file-step', { ...golden('file-step-step.json'), path: listing.files[3].path });
  await session.settle();
  // Starting the run redraws every row in view once (their ticks are disabled); from then
  // on a step touches its own row, and a row out of view costs nothing.
  await watchRows(session);
  await session.emit('file-step', { ...golden('file-step-step.json'), path, fraction: 0.9 });
  await session.emit('file-step', { ...golden('file-step-step.json'), path: listing.files[3].path, fraction: 0.9 });
  await session.settle();
  assert.deepEqual(await touched(session), ['book-4990.xlsx']);
  await session.close();
});

test('a row\'s size and percentage are those of the run, not of the queue', async () => {
  // The file was 5.1 KB when queued and 2.7 MB when the run read it.
  const listing = listingOf([{ name: 'grew.xlsx', bytes: 5100 }, { name: 'told.xlsx', bytes: 5100 }]);
  const session = await open();
  await session.queue(listing);
  await session.chooseFolder();
  await session.startRun();
  const [grew, told] = listing.files.map((f) => f.path);
  await session.emit('file-step', { ...golden('file-step-shrunk.json'), path: grew, after_bytes: 2660000 });
  await session.emit('file-step', {
    ...golden('file-step-shrunk.json'), path: told, after_bytes: 2660000, before_bytes: 2692000,
  });
  await session.settle();
  const sizes = () => session.page.$$eval('#rows > .row .cell.size', (cells) => cells.map((c) => c.textContent));
  let rows = await session.results();
  assert.deepEqual(rows.map((r) => [r.text, r.tone]), [['2.7 MB', 'good'], ['2.7 MB1.2% smaller', 'good']],
    'no percentage against a size the run did not read');
  assert.deepEqual(await sizes(), ['5.1 KB', '2.7 MB']);

  const report = {
    ...golden('run-batch-nothing.json'),
    files: listing.files.map((f) => ({
      path: f.path, before_bytes: 2692000, after_bytes: 2660000, savings: [{ id: 'calc-chain', bytes: 32000 }],
      outcome: 'shrunk',
    })),
    total_before_bytes: 5384000, total_after_bytes: 5320000, shrunk: 2,
  };
  await session.finishRun({ ok: report });
  rows = await session.results();
  assert.deepEqual(rows.map((r) => r.text), ['2.7 MB1.2% smaller', '2.7 MB1.2% smaller']);
  assert.deepEqual(await sizes(), ['2.7 MB', '2.7 MB']);
  await session.close();
});

async function tipFacts(session, slug) {
  await session.page.mouse.move(0, 0);
  await session.page.hover(`#reductions > .reduction[data-slug="${slug}"]`);
  return session.page.$eval('#tip .tip-facts', (p) => p.textContent);
}

test('a safe reduction whose work was credited to the aggressive one says so, not "Nothing of this kind"', async () => {
  const credited = { ...golden('file-step-shrunk.json'), savings: [{ slug: 'used-range-aggressive', bytes: 328500 }] };
  const cases = [
    ['both on', [], 'With "Painted empty cells" also on, what this takes out is counted there.'],
    ['the aggressive one off', ['used-range-aggressive'], 'Nothing of this kind in what has been written.'],
  ];
  for (const [label, off, facts] of cases) {
    const session = await open();
    await session.queue(golden('queue-two-folders.json'));
    for (const slug of off) await session.page.click(`#reductions > .reduction[data-slug="${slug}"]`);
    await session.chooseFolder();
    await session.startRun();
    const savings = off.length === 0 ? credited.savings : [{ slug: 'calc-chain', bytes: 10 }];
    await session.emit('file-step', { ...credited, savings });
    await session.settle();
    assert.equal(await tipFacts(session, 'used-range'), facts, label);
    assert.equal(await tipFacts(session, 'shapes'), 'Nothing of this kind in what has been written.', label);
    await session.close();
  }
});
