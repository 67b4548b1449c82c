// The keyboard and assistive technology: focus stays where the user is, Tab comes round
// again, a row's reason is reachable, and controls say what they are.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, golden, listingOf, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

const focused = (session) => session.page.evaluate(() => {
  const node = document.activeElement;
  return node.id || node.dataset.slug || node.getAttribute('aria-label') || node.tagName;
});

test('a switch toggled from the keyboard keeps the focus, in its new place too', async () => {
  const session = await open();
  await session.page.focus('#reductions > .reduction[data-slug="shapes"]');
  await session.page.keyboard.press('Space');
  assert.equal(await session.page.locator('[data-slug="shapes"] .switch.on').count(), 0);
  assert.equal(await focused(session), 'shapes');
  await session.page.keyboard.press('Enter');
  assert.equal(await session.page.locator('[data-slug="shapes"] .switch.on').count(), 1);
  assert.equal(await focused(session), 'shapes');
  await session.close();
});

test('Shrink pressed from the keyboard keeps the focus while the run goes and after', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  await session.chooseFolder();
  await session.answer('run_batch', [{ hold: true }]);
  await session.page.focus('#run');
  await session.page.keyboard.press('Enter');
  await session.page.waitForFunction(() => window.__fake.pending('run_batch') > 0);
  assert.equal(await focused(session), 'run');
  assert.equal(await session.page.locator('#run').isDisabled(), true, 'marked disabled while the run goes');
  await session.page.keyboard.press('Enter');
  assert.equal((await session.calls('run_batch')).length, 1, 'a second press starts nothing');
  await session.finishRun({ ok: golden('run-batch-report.json') });
  assert.equal(await focused(session), 'run');

  // Stop pressed from the keyboard keeps it too, and hands it back to Shrink when the run ends.
  await session.startRun();
  await session.page.focus('#stop');
  await session.page.keyboard.press('Enter');
  assert.equal(await focused(session), 'stop');
  await session.finishRun({ ok: golden('run-batch-stopped.json') });
  assert.equal(await focused(session), 'run');
  await session.close();
});

test('Tab past the last control comes back to the first, and Shift+Tab the other way', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  await session.chooseFolder();
  await session.page.focus('#run');
  await session.page.keyboard.press('Tab');
  assert.equal(await focused(session), 'add');
  await session.page.keyboard.press('Shift+Tab');
  assert.equal(await focused(session), 'run');
  await session.close();
});

test('the reason of a row that was not written is read from the keyboard', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  await session.chooseFolder();
  await session.startRun();
  await session.finishRun({ ok: golden('run-batch-report.json') });
  // Tab reaches one row; the arrow keys go from row to row.
  await session.page.focus('#check-all');
  await session.page.keyboard.press('Tab');
  assert.equal(await focused(session), 'Budget.xlsx, /srv/books/Archive');
  for (let i = 0; i < 5; i += 1) await session.page.keyboard.press('ArrowDown');
  assert.equal(await focused(session), 'Übersicht.xlsx, /srv/books/Reports');
  assert.equal(await session.text('#notice'),
    'Übersicht.xlsx: /srv/out/Übersicht.xlsx is already there. Nothing was overwritten. (File exists (os error 17))');
  await session.page.keyboard.press('Home');
  assert.equal(await focused(session), 'Budget.xlsx, /srv/books/Archive');
  assert.equal(await session.page.locator('#notice').isHidden(), true, 'a written row has nothing more to say');
  await session.close();
});

test('Return pressed three times on Add opens one dialog', async () => {
  const session = await open({ answers: { pick: [{ hold: true }] } });
  await session.page.focus('#add');
  for (let i = 0; i < 3; i += 1) await session.page.keyboard.press('Enter');
  await session.settle();
  assert.equal((await session.calls('pick')).length, 1);
  await session.release('pick', { ok: [] });
  await session.page.keyboard.press('Enter');
  await session.page.waitForFunction(() => window.__fake.pending('pick') > 0);
  assert.equal((await session.calls('pick')).length, 2, 'once it is closed Add opens it again');
  await session.close();
});

test('files of one name are told apart by their folders, and progress is a progress bar with a value', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  const labels = await session.page.$$eval('#rows > .row input', (boxes) => boxes.map((b) => b.getAttribute('aria-label')));
  assert.equal(labels[0], 'Budget.xlsx, /srv/books/Archive');
  assert.equal(labels[3], 'Budget.xlsx, /srv/books/Reports');
  await session.chooseFolder();
  await session.startRun();
  await session.emit('file-step', golden('file-step-step.json'));
  await session.settle();
  const bar = await session.page.$eval('#rows > .row:first-child .bar', (b) => ({
    role: b.getAttribute('role'), now: b.getAttribute('aria-valuenow'), min: b.getAttribute('aria-valuemin'),
    max: b.getAttribute('aria-valuemax'), name: document.getElementById(b.getAttribute('aria-labelledby')).textContent,
  }));
  assert.deepEqual(bar, { role: 'progressbar', now: '44', min: '0', max: '100', name: 'Budget.xlsx' });
  await session.close();
});

test('in a long queue the keyboard row is brought into view and keeps the focus while it scrolls', async () => {
  const session = await open();
  const listing = listingOf(Array.from({ length: 300 }, (_, i) => ({ name: `book-${String(i).padStart(3, '0')}.xlsx` })));
  await session.queue(listing);
  await session.page.focus('#check-all');
  await session.page.keyboard.press('Tab');
  await session.page.keyboard.press('End');
  assert.equal(await focused(session), 'book-299.xlsx, /srv/books/Archive');
  await session.page.keyboard.press('PageUp');
  await session.page.keyboard.press('ArrowUp');
  // A page of the 1160 x 700 window is 19 rows; Page Up keeps one of them in view.
  assert.equal(await focused(session), 'book-280.xlsx, /srv/books/Archive');
  const inView = await session.page.evaluate(() => {
    const box = document.activeElement.getBoundingClientRect();
    const list = document.getElementById('rows').getBoundingClientRect();
    return box.top >= list.top && box.bottom <= list.bottom;
  });
  assert.equal(inView, true);
  await session.page.keyboard.press('Space');
  assert.equal(await session.text('#kpi'), '299 of 300 queued · 300.0 KB');
  await session.close();
});
