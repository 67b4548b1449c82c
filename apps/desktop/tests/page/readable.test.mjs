// Readable at the window's minimum size, in both themes: every figure whole, long texts
// wrapped or cut with the whole text in reach; and what the page says about what it was
// given.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, golden, listingOf, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);
const SMALLEST = { width: 860, height: 560 };

// The texts in the page that are cut: their box holds less than their text.
function cut(session, selector) {
  return session.page.$$eval(selector, (nodes) => nodes
    .filter((n) => n.scrollWidth > n.clientWidth + 0.5 || n.scrollHeight > n.clientHeight + 0.5)
    .map((n) => n.textContent));
}

test('at 860 x 560 the summary, the sizes and a written result are read whole', async () => {
  for (const colorScheme of ['light', 'dark']) {
    const session = await open({ viewport: SMALLEST, colorScheme });
    const listing = listingOf([
      { path: '/srv/a/Huge.xlsx', bytes: 999999999 }, { path: '/srv/b/Other.xlsx', bytes: 5100 },
      ...Array.from({ length: 22 }, (_, i) => ({ path: `/srv/b/x${i}.xlsx`, bytes: 999999999 })),
    ]);
    await session.queue(listing);
    await session.chooseFolder();
    await session.startRun();
    const report = {
      ...golden('run-batch-report.json'),
      files: [
        { path: listing.files[0].path, before_bytes: 999999999, after_bytes: 99999999, savings: [], outcome: 'shrunk' },
        ...listing.files.slice(2).map((f) => ({
          path: f.path, before_bytes: f.bytes, after_bytes: f.bytes, savings: [], outcome: 'failed',
          error: 'saving below the threshold', why: 'other',
        })),
      ],
      total_before_bytes: 123456789012, total_after_bytes: 23456789012, shrunk: 1, unchanged: 1, failed: 21,
      elapsed_seconds: 1234.5, skipped_paths: [],
    };
    await session.finishRun({ ok: report });
    assert.equal(await session.text('#kpi'),
      'saved 100.0 GB · 123.5 GB → 23.5 GB · 1234.5s · 1 written, 1 unchanged, 21 not written');
    assert.deepEqual(await cut(session, '#kpi, .kpi-item'), [], colorScheme);
    assert.deepEqual(await cut(session, '#rows > .row .cell.size, #rows > .row:first-child .cell.result'), [], colorScheme);
    assert.equal(await session.text('#rows > .row:first-child .cell.size'), '1000.0 MB');
    assert.equal(await session.text('#rows > .row:first-child .cell.result'), '100.0 MB90.0% smaller');
    await session.screenshot(`smallest-${colorScheme}-done`);
    await session.close();
  }
});

test('a long skipped text keeps its hover title short and opens whole in a list that wraps', async () => {
  const long = `/srv/${'deep-folder-name/'.repeat(249)}book.txt: not a workbook (xlsx, xlsm, xltx, xltm)`;
  assert.ok(long.length > 4246);
  const session = await open({ viewport: SMALLEST });
  await session.queue({ ...listingOf([{ name: 'a.xlsx' }]), skipped: [long, '/srv/b: not a regular file'] });
  const title = await session.page.$eval('#skipped', (n) => n.title);
  assert.ok(title.length <= 401, `a title of ${title.length} characters`);
  assert.equal(await session.page.locator('#skipped-all').isHidden(), true);
  await session.page.focus('#skipped');
  await session.page.keyboard.press('Enter');
  const list = await session.page.$eval('#skipped-all', (n) => ({
    texts: Array.from(n.children, (c) => c.textContent),
    wide: n.scrollWidth > n.clientWidth,
    inside: n.getBoundingClientRect().bottom <= innerHeight && n.getBoundingClientRect().height < innerHeight / 2,
  }));
  assert.deepEqual(list, { texts: [long, '/srv/b: not a regular file'], wide: false, inside: true });
  assert.equal(await session.page.$eval('#skipped', (n) => n.getAttribute('aria-expanded')), 'true');
  await session.screenshot('smallest-light-skipped-open');
  await session.page.click('#skipped');
  assert.equal(await session.page.locator('#skipped-all').isHidden(), true);
  await session.close();
});

// How a tick box is drawn: its fill and whether its tick mark shows.
function boxes(session) {
  return session.page.$$eval('#rows > .row input', (inputs) => inputs.map((box) => ({
    checked: box.checked,
    disabled: box.disabled,
    fill: getComputedStyle(box).backgroundColor,
    mark: getComputedStyle(box, '::before').visibility === 'visible' && getComputedStyle(box, '::before').content !== 'none',
  })));
}

test('in the dark theme a disabled box that is not ticked reads empty', async () => {
  const session = await open({ colorScheme: 'dark' });
  await session.queue(golden('queue-two-folders.json'));
  const seen = await boxes(session);
  const clash = seen[3];
  assert.deepEqual([clash.checked, clash.disabled, clash.mark, clash.fill], [false, true, false, 'rgba(0, 0, 0, 0)']);
  assert.equal(seen[0].mark, true, 'a ticked box shows its mark');
  await session.chooseFolder();
  await session.startRun();
  const running = await boxes(session);
  assert.deepEqual(running.map((b) => [b.disabled, b.mark]),
    [[true, true], [true, true], [true, true], [true, false], [true, true], [true, true]]);
  await session.screenshot('dark-running-ticks');
  await session.close();
});

test('a path given twice, or told twice, gives one skip text', async () => {
  const session = await open();
  await session.answer('queue', [{ ok: { ...listingOf([{ name: 'a.xlsx' }]), skipped: ['/x/a.txt: not a workbook (xlsx, xlsm, xltx, xltm)', '/x/a.txt: not a workbook (xlsx, xlsm, xltx, xltm)'] } }]);
  await session.emit('drag-drop', { paths: ['/x/a.txt', '/x/a.txt', '/srv/books/Archive/a.xlsx'] });
  await session.page.waitForFunction(() => !document.getElementById('skipped').hidden);
  assert.deepEqual((await session.calls('queue'))[0].paths, ['/x/a.txt', '/srv/books/Archive/a.xlsx']);
  assert.equal(await session.text('#skipped'), '/x/a.txt: not a workbook (xlsx, xlsm, xltx, xltm)');
  await session.close();
});

test('a dropped folder that holds no workbook gets a line that says so', async () => {
  const session = await open();
  await session.answer('queue', [{ ok: { ...listingOf([{ path: '/srv/full/a.xlsx' }]), skipped: ['/srv/odd/x.xlsx: not a regular file'] } }]);
  await session.emit('drag-drop', { paths: ['/srv/full', '/srv/empty', '/srv/odd/', '/srv/gone.xlsx'] });
  await session.page.waitForFunction(() => !document.getElementById('skipped').hidden);
  assert.equal(await session.text('#skipped'),
    '2 paths were skipped: /srv/odd/x.xlsx: not a regular file; No workbook was found in /srv/empty.');
  await session.close();
});

test('a drag over a listed queue shows where the drop lands', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  const look = () => session.page.$eval('#rows', (rows) => getComputedStyle(rows).outlineStyle);
  assert.equal(await look(), 'none');
  await session.emit('drag-enter', {});
  assert.equal(await look(), 'solid');
  await session.screenshot('light-drag-over-queue');
  await session.emit('drag-leave', {});
  assert.equal(await look(), 'none');
  await session.close();
});
