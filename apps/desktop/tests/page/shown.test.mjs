// What the page shows is what happened, and names as they are: every queued workbook of a
// run ends with a row that says what became of it, a refusal goes once a run starts, and
// characters that show nothing or reorder their neighbours are written out.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { OUT, Session, golden, listingOf, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

const A = '/srv/books/Archive/';

// Chooses a folder whose text the page shows as `shown`.
async function chooseShown(session, folder, shown) {
  await session.answer('openDialog', [{ ok: folder }]);
  await session.page.click('#choose-out');
  await session.page.waitForFunction((f) => document.getElementById('dest-path').textContent === f, shown);
}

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

test('names, paths and errors show hidden characters as their code and are isolated', async () => {
  const cases = [
    // [the text, as shown]
    ['\u202Egnp.xlsx', '\\u202Egnp.xlsx'],
    ['a\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C.xlsx',
      'a\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F\\u061C.xlsx'],
    ['nul\u0000tab\u0009line\u000Adel\u007F.xlsx', 'nul\\u0000tab\\u0009line\\u000Adel\\u007F.xlsx'],
    ['zero\u200Bwidth\uFEFFsoft\u00ADhyphen\u2028\u2029.xlsx', 'zero\\u200Bwidth\\uFEFFsoft\\u00ADhyphen\\u2028\\u2029.xlsx'],
    ['tag\u{E0041}\u{E007F}.xlsx', 'tag\\u{E0041}\\u{E007F}.xlsx'],
    ['a\u200Db\u200Cc.xlsx', 'a\\u200Db\\u200Cc.xlsx'],
    // Joiners between letters of scripts that join stay, as do emoji sequences.
    ['\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.xlsx', '\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.xlsx'],
    ['\u{1F468}\u200D\u{1F469}\u200D\u{1F467}.xlsx', '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}.xlsx'],
    ['\u0645\u200C\u202E.xlsx', '\u0645\\u200C\\u202E.xlsx'],
    ['Übersicht „Q3“.xlsx', 'Übersicht „Q3“.xlsx'],
  ];
  const session = await open();
  for (const [name, shown] of cases) {
    const folder = `/srv/${name}`;
    const path = `${folder}/${name}`;
    const listing = {
      ...listingOf([{ path, name, source: name }, { path: `/srv/other/${name}`, name, source: 'other' }]),
      skipped: [`${folder}/x: not a regular file`],
    };
    await session.queue(listing);
    const shownFolder = `/srv/${shown}`;
    await chooseShown(session, folder, shownFolder);
    const seen = await session.page.evaluate(() => {
      const row = document.querySelector('#rows > .row');
      return {
        name: row.querySelector('.cell.name').textContent,
        title: row.querySelector('.cell.name').title,
        from: row.querySelector('.cell.from').textContent,
        label: row.querySelector('input').getAttribute('aria-label'),
        dest: document.getElementById('dest-path').textContent,
        destTitle: document.getElementById('dest-path').title,
        skipped: document.getElementById('skipped').textContent,
      };
    });
    assert.deepEqual(seen, {
      name: shown, title: `${shownFolder}/${shown}`, from: shown, label: `${shown}, ${shownFolder}`,
      dest: shownFolder, destTitle: shownFolder, skipped: `${shownFolder}/x: not a regular file`,
    }, JSON.stringify(name));
    await session.startRun();
    await session.finishRun({
      ok: {
        ...golden('run-batch-nothing.json'),
        files: [{ path, before_bytes: 1, after_bytes: 1, savings: [], outcome: 'failed', error: `${path}: gone`,
          why: 'other' }],
        failed: 1,
      },
    });
    assert.equal((await session.results())[0].title, `${shownFolder}/${shown}: gone`, JSON.stringify(name));
  }

  // Each skipped text reads left to right on its own, apart from the words around it.
  const texts = ['/srv/\u05D3\u05D5\u05D7: not a workbook (xlsx, xlsm, xltx, xltm)', '/srv/b: not a regular file',
    '/srv/c: not a regular file'];
  await session.queue({ ...listingOf([{ name: 'a.xlsx' }]), skipped: texts });
  const parts = await session.page.$$eval('#skipped > bdi', (nodes) => nodes.map((n) => [n.dir, n.textContent]));
  assert.deepEqual(parts, [['ltr', texts[0]], ['ltr', texts[1]]]);
  assert.equal(await session.text('#skipped'), `3 paths were skipped: ${texts[0]}; ${texts[1]}…`);
  await session.close();
});

test('an error text holding a NUL shows whole, the NUL written out', async () => {
  const cases = [
    ['reveal', '#open-out', '/tmp\u0000/etc is not a folder that is there', '/tmp\\u0000/etc is not a folder that is there'],
    ['run_batch', '#run', 'Unknown reduction: calc\u0000-chain', 'Unknown reduction: calc\\u0000-chain'],
  ];
  for (const [cmd, button, text, shown] of cases) {
    const session = await open();
    await session.queue(golden('queue-two-folders.json'));
    await session.chooseFolder();
    if (cmd === 'reveal') {
      await session.startRun();
      await session.finishRun({ ok: golden('run-batch-report.json') });
    }
    await session.answer(cmd, [{ err: text }]);
    await session.page.click(button);
    await session.page.waitForFunction(() => !document.getElementById('skipped').hidden);
    assert.equal(await session.text('#skipped'), shown, cmd);
    assert.equal(await session.page.$eval('#skipped', (n) => n.title), shown, cmd);
    await session.close();
  }
});

test('a start-up failure shows its text with hidden characters written out', async () => {
  const session = await open({ answers: { transforms: [{ err: 'no catalogue\u202E here' }] } });
  assert.equal(await session.text('body'), 'Could not start: no catalogue\\u202E here');
  await session.close();
});

test('the output folder is reported under its own text when shown; the run gets the exact one', async () => {
  const folder = `${OUT}/\u202Eweiv`;
  const session = await open();
  await session.queue(listingOf([{ name: 'a.xlsx' }]));
  await chooseShown(session, folder, `${OUT}/\\u202Eweiv`);
  await session.startRun();
  const [call] = await session.calls('run_batch');
  assert.equal(call.output, folder);
  await session.finishRun({ ok: golden('run-batch-nothing.json') });
  await session.close();
});
