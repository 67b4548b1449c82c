// The page as a whole: its fixed texts and icons, start-up and its failure, the security
// policy, window drags, the redraw delay, and screenshots of both themes for a person to see;
// last, that the harness starts each session clean.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CSP, Session, golden, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

test('the fixed texts, titles and icons', async () => {
  const session = await open();
  const seen = await session.page.evaluate(() => {
    const title = (sel) => document.querySelector(sel).title;
    const text = (sel) => document.querySelector(sel).textContent.trim();
    const icon = (sel) => {
      const svg = document.querySelector(`${sel} > svg`);
      return svg && ['width', 'height', 'viewBox', 'fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin']
        .map((a) => svg.getAttribute(a)).join(' ');
    };
    return {
      titles: ['#add', '#clear', '[data-theme-set="system"]', '[data-theme-set="light"]', '[data-theme-set="dark"]']
        .map(title),
      texts: ['#stop', '#open-out', '#thead .name', '#thead .from', '#thead .size', '#thead .result',
        '.drop-title', '.drop-hint', '#add-big', '.drop-types', '.rail h2', '.dest-label', '#dest-path',
        '#choose-out', '#run'].map(text),
      icons: ['#add', '#clear', '[data-theme-set="system"]', '#drop [data-icon]'].map(icon),
      shapes: Array.from(document.querySelectorAll('[data-icon]'), (e) => e.querySelectorAll('svg *').length > 0),
      resetGroups: Array.from(document.querySelectorAll('#clear svg > g'), (g) => g.getAttribute('stroke-width')),
    };
  });
  assert.deepEqual(seen.titles, ['Add workbooks or folders', 'Clear the list', 'Follow the system', 'Light', 'Dark']);
  assert.deepEqual(seen.texts, ['Stop', 'Show copies', 'Workbook', 'From', 'Size', 'Result',
    'Drop workbooks or folders here', 'or click to choose', 'Choose files or folders…', '.xlsx · .xlsm · .xltx · .xltm',
    'Reductions', 'Copies into', 'no folder chosen', 'Choose…', 'Shrink']);
  assert.deepEqual(seen.icons, [
    '19 19 0 0 24 24 none currentColor 1.6 round round',
    '19 19 0 0 24 24 none currentColor 1.6 round round',
    '16 16 0 0 24 24 none currentColor 1.6 round round',
    '34 34 0 0 24 24 none currentColor 1.5 round round',
  ]);
  assert.ok(seen.shapes.every(Boolean), 'every icon has shapes');
  assert.equal(seen.resetGroups.length, 2, 'reset-x: the arrow and the crossed disc');
  assert.equal(Number(seen.resetGroups[0]), 1.6 / 0.78, 'the scaled arrow keeps the stroke');

  const ids = ['add', 'clear', 'stop', 'open-out', 'kpi', 'thead', 'check-all', 'rows', 'empty', 'drop', 'add-big',
    'skipped', 'reductions', 'dest', 'dest-path', 'choose-out', 'run', 'tip'];
  const missing = await session.page.evaluate((list) => list.filter((id) => !document.getElementById(id)), ids);
  assert.deepEqual(missing, []);
  await session.close();
});

test('a failed start-up shows "Could not start: ${error}" as the whole page', async () => {
  const cases = [
    [{ answers: { transforms: [{ err: 'the catalogue is gone' }] } }, 'Could not start: the catalogue is gone'],
    [{ answers: { transforms: [{ ok: { not: 'a list' } }] } }, 'Could not start: the reduction list is not a list'],
    [{ listenError: 'no events here' }, 'Could not start: no events here'],
    [{ noBridge: true }, 'Could not start: the application bridge is missing'],
  ];
  for (const [options, text] of cases) {
    const session = await open(options);
    const body = await session.page.evaluate(() => ({
      text: document.body.textContent, elements: document.body.children.length,
    }));
    assert.deepEqual(body, { text, elements: 0 }, text);
    await session.close();
  }
});

test('start-up asks for the catalogue once, then what became of a run, and listens to file-step and the three drags, not batch-progress', async () => {
  const session = await open();
  await session.page.waitForFunction(() => window.__fake.log.length >= 2);
  const seen = await session.page.evaluate(() => ({
    calls: window.__fake.log.map((e) => e.cmd),
    listening: ['file-step', 'drag-enter', 'drag-leave', 'drag-drop', 'batch-progress']
      .map((n) => window.__fake.listening(n)),
  }));
  assert.deepEqual(seen, { calls: ['transforms', 'run_notice'], listening: [1, 1, 1, 1, 0] });
  assert.equal(await session.page.locator('#skipped').isHidden(), true, 'no run was stopped: nothing is said');
  await session.close();
});

test('a page shown anew during a run says that the run was stopped, with the copies written and where', async () => {
  const text = 'The page was reloaded, so the run was stopped: 12 copies were written to /srv/out.';
  const session = await open({ answers: { run_notice: [{ ok: text }] } });
  await session.page.waitForFunction((t) => document.getElementById('skipped').textContent === t, text);
  await session.close();
  // A failed ask says nothing and leaves the page working.
  const failed = await open({ answers: { run_notice: [{ err: 'no such command' }] } });
  await failed.page.waitForFunction(() => window.__fake.log.some((e) => e.cmd === 'run_notice'));
  assert.equal(await failed.text('#skipped'), '');
  assert.equal(await failed.page.locator('#reductions .reduction').count(), 10);
  await failed.close();
});

test('the page runs under the window\'s security policy without a violation', async () => {
  const session = await open();
  const response = await session.page.goto(`${shared.server.url}index.html`);
  assert.equal(response.headers()['content-security-policy'], CSP);
  await session.started();
  await session.queue(golden('queue-two-folders.json'));
  await session.chooseFolder();
  await session.page.hover('#reductions > .reduction:nth-child(3)');
  await session.page.click('[data-theme-set="dark"]');
  await session.startRun();
  await session.emit('file-step', golden('file-step-step.json'));
  await session.emit('file-step', golden('file-step-shrunk.json'));
  await session.settle();
  await session.finishRun({ ok: golden('run-batch-report.json') });
  assert.deepEqual(await session.violations(), []);

  // The policy is in force: an inline script is refused (and reported).
  const ran = await session.page.evaluate(async () => {
    const script = document.createElement('script');
    script.textContent = 'window.__inline = true;';
    document.body.append(script);
    await new Promise((resolve) => setTimeout(resolve, 50));
    return window.__inline ?? false;
  });
  assert.equal(ran, false);
  assert.equal((await session.violations()).length, 1);
  session.errors = session.errors.filter((e) => !e.includes('Content Security Policy'));
  await session.close();
});

test('window drags mark the body and a drop adds its paths', async () => {
  const session = await open({ answers: { queue: [{ ok: golden('queue-two-folders.json') }] } });
  const dragging = () => session.page.evaluate(() => document.body.classList.contains('dragging'));
  const cases = [
    ['drag-enter', null, true],
    ['drag-leave', null, false],
    ['drag-enter', null, true],
    ['drag-drop', { paths: [] }, false],
    ['drag-enter', null, true],
    ['drag-drop', {}, false],
    ['drag-enter', null, true],
    ['drag-drop', { paths: ['/srv/books/Archive', '/srv/books/Reports'] }, false],
  ];
  for (const [name, payload, expected] of cases) {
    await session.emit(name, payload);
    assert.equal(await dragging(), expected, `${name} ${JSON.stringify(payload)}`);
  }
  await session.page.waitForFunction(() => document.querySelectorAll('#rows > .row').length === 6);
  assert.deepEqual(await session.calls('queue'), [{ paths: ['/srv/books/Archive', '/srv/books/Reports'] }],
    'empty and absent lists add nothing');

  await session.page.click('#clear');
  await session.emit('drag-enter', null);
  await session.animationsDone(); // past the border's short transition
  const look = await session.page.evaluate(() => {
    const drop = getComputedStyle(document.getElementById('drop'));
    return { style: drop.borderTopStyle, color: drop.borderTopColor, wash: drop.backgroundColor };
  });
  assert.equal(look.style, 'solid', 'the drop target shows a solid border while dragging');
  assert.notEqual(look.wash, 'rgba(0, 0, 0, 0)');
  await session.close();
});

test('drops while a run goes leave the queue alone and say why', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  await session.chooseFolder();
  await session.startRun();
  await session.emit('drag-drop', { paths: ['/srv/late.xlsx'] });
  await session.page.click('#add', { force: true });
  await session.settle();
  assert.equal((await session.calls('queue')).length, 1);
  assert.equal((await session.calls('pick')).length, 1);
  assert.equal(await session.text('#notice'),
    'Files dropped during a run are not added. Drop them again when it ends.');
  await session.finishRun({ ok: golden('run-batch-report.json') });
  assert.equal(await session.page.locator('#notice').isVisible(), true, 'the line stays until the next addition');
  await session.queue(golden('queue-two-folders.json'));
  assert.equal(await session.page.locator('#notice').isHidden(), true);
  await session.close();
});

// Counts the writes to the first row's result cell from now on.
function watchFirstResult(session) {
  return session.page.evaluate(() => {
    window.__writes = 0;
    new MutationObserver((records) => { window.__writes += records.length; })
      .observe(document.querySelector('#rows > .row:first-child .cell.result'),
        { subtree: true, childList: true, attributes: true, attributeFilter: ['style'] });
  });
}

test('progress is drawn in the next frame, once for every event that came before it', async () => {
  const session = await open();
  await session.queue(golden('queue-two-folders.json'));
  await session.chooseFolder();
  await session.startRun();
  await watchFirstResult(session);
  const seen = await session.page.evaluate(async ([started, step]) => {
    const cell = () => document.querySelector('#rows > .row:first-child .cell.result').innerHTML;
    const empty = cell();
    window.__fake.emit('file-step', started);
    for (let i = 0; i < 50; i += 1) window.__fake.emit('file-step', { ...step, fraction: i / 100 });
    window.__fake.emit('file-step', step);
    const before = [cell() === empty, window.__writes];
    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    return { before, after: cell(), writes: window.__writes };
  }, [golden('file-step-started.json'), golden('file-step-step.json')]);
  assert.deepEqual(seen.before, [true, 0], 'nothing is drawn while the events come in');
  assert.match(seen.after, /width: 44%/, 'the frame draws the last state');
  assert.equal(seen.writes, 1, 'one write for 52 events: the bar put in place once');
  await session.close();
});

test('screenshots of both themes: empty, queued, running and done', async () => {
  for (const scheme of ['light', 'dark']) {
    const session = await open({ colorScheme: scheme });
    await session.screenshot(`${scheme}-empty`);
    await session.queue(golden('queue-two-folders.json'));
    await session.chooseFolder();
    await session.screenshot(`${scheme}-queued`);
    await session.startRun();
    await session.emit('file-step', golden('file-step-shrunk.json'));
    await session.emit('file-step', golden('file-step-unchanged.json'));
    await session.emit('file-step', { ...golden('file-step-step.json'), path: '/srv/books/Reports/Sales "Q3".xlsm' });
    await session.emit('file-step', { ...golden('file-step-started.json'), path: '/srv/books/Reports/Übersicht.xlsx' });
    await session.settle();
    await session.animationsDone(); // let the rail finish sliding
    await session.screenshot(`${scheme}-running`);
    await session.page.hover('#reductions > .reduction[data-slug="defined-names"]');
    await session.screenshot(`${scheme}-running-tip`);
    await session.emit('file-step', golden('file-step-shrunk-second.json'));
    await session.finishRun({ ok: golden('run-batch-report.json') });
    await session.page.mouse.move(400, 500);
    await session.animationsDone();
    await session.screenshot(`${scheme}-done`);
    await session.close();
  }
});

function sessionState(session) {
  return session.page.evaluate(() => ({
    stored: [localStorage.length, localStorage.getItem('theme')],
    calls: window.__fake.log.map((e) => e.cmd),
    rows: document.querySelectorAll('#rows > .row').length,
    hovered: document.querySelectorAll('#reductions :hover').length,
    size: [innerWidth, innerHeight],
    dark: matchMedia('(prefers-color-scheme: dark)').matches,
    running: document.body.classList.contains('running'),
  }));
}

// The harness: sessions take turns in one tab, so each must start as if the tab were new,
// whatever the one before it did or left undone.
test('a session starts clean after one that changed everything and was never closed', async () => {
  const fresh = { stored: [0, null], calls: ['transforms', 'run_notice'], rows: 0, hovered: 0, size: [1160, 700], dark: false, running: false };
  const first = await open({ viewport: { width: 900, height: 600 }, colorScheme: 'dark' });
  await first.page.click('[data-theme-set="light"]');
  await first.queue(golden('queue-two-folders.json'));
  await first.chooseFolder();
  await first.startRun();
  await first.page.hover('#reductions > .reduction[data-slug="shapes"]');
  const left = await sessionState(first);
  for (const key of Object.keys(fresh)) assert.notDeepEqual(left[key], fresh[key], `the first session changed ${key}`);
  // No close: as when an assertion fails half-way through a test.

  const next = await open();
  assert.deepEqual(await sessionState(next), fresh);
  await next.close();
});

test('a page error fails the session that saw it and not the next one', async () => {
  const broken = await open();
  await broken.page.evaluate(() => setTimeout(() => { throw new Error('thrown by the page'); }));
  await broken.page.waitForFunction(() => window.__fake.timers() === 0);
  await assert.rejects(broken.close(), /page error: thrown by the page/);
  const next = await open();
  await next.close();
});
