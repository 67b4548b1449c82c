// The reductions rail: its order, its amounts, when it is rebuilt, how rows slide, and
// the tip beside a row.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, golden, listingOf, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

const GREEN_FIRST = ['calc-chain', 'conditional-formats', 'used-range', 'shapes', 'empty-strings',
  'defined-names', 'external-links', 'used-range-aggressive', 'pivot-cache-records', 'data-model'];

async function running(names = ['a.xlsx', 'b.xlsx', 'c.xlsx']) {
  const session = await open();
  await session.queue(listingOf(names.map((name) => ({ name }))));
  await session.chooseFolder();
  await session.startRun();
  return session;
}

const pathOf = (name) => `/srv/books/Archive/${name}`;

function written(name, savings) {
  return {
    path: pathOf(name), fraction: null, outcome: 'shrunk', why: null, after_bytes: 500,
    savings: Object.entries(savings).map(([slug, bytes]) => ({ slug, bytes })),
  };
}

function amounts(session) {
  return session.page.evaluate(() => Object.fromEntries(Array.from(
    document.querySelectorAll('#reductions > .reduction'),
    (row) => {
      const amount = row.querySelector('.amount');
      return [row.dataset.slug, `${amount.textContent}${amount.classList.contains('faint') ? ' (faint)' : ''}`];
    })));
}

test('the rail sorts green first until something is written, then by bytes and files', async () => {
  const session = await running();
  assert.deepEqual(await session.railOrder(), GREEN_FIRST);
  const steps = [
    [golden('file-step-shrunk.json').savings, 'a.xlsx',
      ['used-range', 'calc-chain', 'conditional-formats', 'shapes', 'defined-names', 'empty-strings',
        'external-links', 'used-range-aggressive', 'pivot-cache-records', 'data-model']],
    // Equal bytes: the reduction that took from more workbooks comes first.
    [[{ slug: 'shapes', bytes: 100 }, { slug: 'empty-strings', bytes: 50 }], 'b.xlsx', null],
    [[{ slug: 'empty-strings', bytes: 50 }], 'c.xlsx',
      ['used-range', 'calc-chain', 'empty-strings', 'shapes', 'conditional-formats', 'defined-names',
        'external-links', 'used-range-aggressive', 'pivot-cache-records', 'data-model']],
  ];
  for (const [savings, name, order] of steps) {
    await session.emit('file-step', { ...golden('file-step-shrunk.json'), path: pathOf(name), savings });
    await session.settle();
    if (order) assert.deepEqual(await session.railOrder(), order, name);
  }
  await session.close();
});

test('a written workbook with nothing credited reorders the rail by catalogue order', async () => {
  const session = await running();
  await session.emit('file-step', { ...golden('file-step-shrunk-nothing-credited.json'), path: pathOf('a.xlsx') });
  await session.settle();
  assert.deepEqual(await session.railOrder(), golden('transforms.json').map((e) => e.slug));
  const shown = await amounts(session);
  assert.ok(Object.values(shown).every((a) => a === '— (faint)'), JSON.stringify(shown));
  await session.close();
});

test('amounts: nothing before any file is written, then the total or a dash; faint unless on and taking', async () => {
  const session = await running();
  let shown = await amounts(session);
  assert.ok(Object.values(shown).every((a) => a === ' (faint)'), JSON.stringify(shown));
  await session.emit('file-step', golden('file-step-unchanged.json'));
  await session.emit('file-step', written('a.xlsx', { 'calc-chain': 412330, 'used-range': 437576 }));
  await session.emit('file-step', written('b.xlsx', { 'calc-chain': 20480, shapes: 999 }));
  await session.settle();
  shown = await amounts(session);
  assert.equal(shown['calc-chain'], '432.8 KB');
  assert.equal(shown['used-range'], '437.6 KB');
  assert.equal(shown.shapes, '999 B');
  assert.equal(shown['data-model'], '— (faint)');
  await session.finishRun({ ok: golden('run-batch-report.json') });
  await session.page.click('#reductions > .reduction[data-slug="shapes"]');
  shown = await amounts(session);
  assert.equal(shown.shapes, '999 B (faint)', 'a row that is off is faint');
  assert.equal(await session.page.$eval('[data-slug="shapes"]', (r) => r.classList.contains('off')), true);
  assert.equal(await session.page.$eval('[data-slug="shapes"]', (r) => r.getAttribute('aria-checked')), 'false');
  await session.close();
});

test('the rows are rebuilt only when the signature changes', async () => {
  const session = await running();
  const mark = () => session.page.evaluate(() => {
    for (const row of document.querySelectorAll('#reductions > .reduction')) row.__old = true;
  });
  const kept = () => session.page.evaluate(() =>
    Array.from(document.querySelectorAll('#reductions > .reduction')).every((r) => r.__old === true));
  const cases = [
    ['a progress step', golden('file-step-step.json'), true],
    ['an unchanged workbook', golden('file-step-unchanged.json'), true],
    ['a saving', written('a.xlsx', { shapes: 10 }), false],
    ['a failure', golden('file-step-failed-other.json'), true],
    // The rows keep their places: only the amount changes, in the row that was there.
    ['the same saving again for another workbook', written('b.xlsx', { shapes: 10 }), true],
    ['a saving that moves a row', written('d.xlsx', { 'calc-chain': 30 }), false],
    ['a workbook with nothing credited', written('c.xlsx', {}), true],
  ];
  for (const [label, step, same] of cases) {
    await mark();
    await session.emit('file-step', step);
    await session.settle();
    assert.equal(await kept(), same, label);
  }
  assert.equal((await amounts(session)).shapes, '20 B', 'the kept row shows the new amount');
  await session.finishRun({ ok: golden('run-batch-report.json') });
  await mark();
  await session.page.click('#reductions > .reduction[data-slug="data-model"]');
  assert.equal(await kept(), false, 'switching a reduction changes the signature');
  await session.queue(listingOf([{ name: 'z.xlsx' }]));
  await mark();
  await session.queue(listingOf([{ name: 'y.xlsx' }]));
  assert.equal(await kept(), true, 'nothing changed since');
  await mark();
  await session.page.click('#clear');
  assert.equal(await kept(), false, 'clearing forgets the signature');
  await session.close();
});

test('moved rows slide over 620 ms; rows that keep their place do not', async () => {
  const session = await running();
  const animations = await session.page.evaluate(async (step) => {
    window.__fake.emit('file-step', step);
    await new Promise((resolve) => setTimeout(resolve, 200));
    return Object.fromEntries(Array.from(document.querySelectorAll('#reductions > .reduction'), (row) => [
      row.dataset.slug,
      row.getAnimations().map((a) => {
        const timing = a.effect.getTiming();
        return `${timing.duration} ${timing.easing}`;
      }),
    ]));
  }, written('a.xlsx', { 'used-range': 5000, 'calc-chain': 4000 }));
  const slide = ['620 cubic-bezier(0.22, 0.68, 0.24, 1)'];
  assert.deepEqual(animations['used-range'], slide);
  assert.deepEqual(animations['calc-chain'], slide);
  assert.deepEqual(animations['empty-strings'], slide);
  assert.deepEqual(animations.shapes, [], 'fourth before and after');
  assert.deepEqual(animations['data-model'], [], 'last before and after');
  assert.deepEqual(animations['pivot-cache-records'], [], 'second to last before and after');
  await session.close();
});

async function tipFor(session, slug) {
  await session.page.hover(`#reductions > .reduction[data-slug="${slug}"]`);
  return session.page.evaluate(() => {
    const tip = document.getElementById('tip');
    return tip.hidden ? null : Array.from(tip.children, (c) => `${c.tagName}:${c.textContent}`);
  });
}

test('the tip: name, description, facts once written, and the caution of a yellow row', async () => {
  const session = await running();
  const catalogue = Object.fromEntries(golden('transforms.json').map((e) => [e.slug, e.describe]));
  assert.deepEqual(await tipFor(session, 'calc-chain'), ['B:Calculation cache', `P:${catalogue['calc-chain']}`]);
  assert.deepEqual(await tipFor(session, 'defined-names'), ['B:Dead defined names', `P:${catalogue['defined-names']}`,
    'P:A formula using a dead name goes from #REF! to #NAME?.']);

  await session.emit('file-step', golden('file-step-unchanged.json'));
  await session.emit('file-step', written('a.xlsx', { 'used-range': 437576, 'calc-chain': 412330 }));
  await session.emit('file-step', written('b.xlsx', {}));
  await session.settle();
  const cases = [
    ['used-range', ['B:Empty cells past your data', `P:${catalogue['used-range']}`,
      'P:437.6 KB out of 1 of the 2 written so far.']],
    ['shapes', ['B:Empty invisible shapes', `P:${catalogue.shapes}`, 'P:Nothing of this kind in what has been written.']],
    ['used-range-aggressive', ['B:Painted empty cells', `P:${catalogue['used-range-aggressive']}`,
      'P:Nothing of this kind in what has been written.',
      'P:A fill or border on empty rows past your data goes. One repaint puts it back.']],
    ['pivot-cache-records', ['B:Pivot table source copies', `P:${catalogue['pivot-cache-records']}`,
      'P:Nothing of this kind in what has been written.',
      'P:Excel rebuilds the pivot data from this workbook when the file opens.']],
    ['external-links', ['B:Linked-workbook caches', `P:${catalogue['external-links']}`,
      'P:Nothing of this kind in what has been written.',
      'P:Formulas show #REF! on recalculation until the source workbook is reachable.']],
    ['data-model', ['B:Power Pivot data model', `P:${catalogue['data-model']}`,
      'P:Nothing of this kind in what has been written.', 'P:The queries have to be re-run to restore it.']],
  ];
  for (const [slug, parts] of cases) assert.deepEqual(await tipFor(session, slug), parts, slug);

  await session.page.mouse.move(10, 400);
  assert.equal(await session.page.locator('#tip').isHidden(), true, 'it hides when the pointer leaves');
  await session.close();
});

test('every short name, and the slug for a reduction the page does not know', async () => {
  const catalogue = golden('transforms.json');
  const extra = { default_on: false, describe: 'Something new', id: 'brand-new', safety: 'lossless', slug: 'brand-new' };
  const session = await open({ answers: { transforms: [{ ok: [...catalogue, extra] }] } });
  const names = await session.page.$$eval('#reductions > .reduction',
    (rows) => Object.fromEntries(rows.map((r) => [r.dataset.slug, r.querySelector('.label').textContent])));
  assert.deepEqual(names, {
    'used-range': 'Empty cells past your data',
    'used-range-aggressive': 'Painted empty cells',
    'calc-chain': 'Calculation cache',
    'pivot-cache-records': 'Pivot table source copies',
    'conditional-formats': 'Split conditional formats',
    shapes: 'Empty invisible shapes',
    'empty-strings': 'Empty-string cells',
    'data-model': 'Power Pivot data model',
    'defined-names': 'Dead defined names',
    'external-links': 'Linked-workbook caches',
    'brand-new': 'brand-new',
  });
  const state = await session.page.$$eval('#reductions > .reduction', (rows) => rows.map((r) =>
    `${r.dataset.slug}:${r.querySelector('.dot').classList.contains('green') ? 'green' : 'yellow'}:` +
    `${r.querySelector('.switch').classList.contains('on') ? 'on' : 'off'}`));
  assert.deepEqual(state.slice(-6), ['brand-new:green:off', 'defined-names:yellow:on', 'external-links:yellow:on',
    'used-range-aggressive:yellow:on', 'pivot-cache-records:yellow:on', 'data-model:yellow:on'],
  'default_on decides the switch; the safety decides the colour');
  assert.deepEqual(await session.page.$$eval('.key span', (s) => s.map((x) => x.textContent || x.className)),
    ['dot green', 'safe', 'dot yellow', 'low risk']);
  await session.close();
});

// Where the tip goes: beside the row, inside the window. The rail sits at the right, so the
// tip goes to the left; moved to the left edge, the tip goes to the right.
test('the tip sits 8 px beside the row, 6 px above it, and stays 6 px inside the window', async () => {
  const cases = [
    { label: 'rail at the right', css: '', slug: 'calc-chain', side: 'left', vertical: 'row' },
    { label: 'rail at the left', css: '.body { grid-template-columns: 320px minmax(0, 1fr); } .rail { order: -1; }',
      slug: 'calc-chain', side: 'right', vertical: 'row' },
    { label: 'row at the very top', css: '.strip { display: none; } .body { grid-row: 1 / 3; } .rail { padding-top: 0; } .rail-head { display: none; }',
      slug: 'calc-chain', side: 'left', vertical: 'top' },
    { label: 'row at the very bottom', css: '#reductions { position: fixed; right: 0; bottom: 0; width: 320px; margin: 0; }',
      slug: 'data-model', side: 'left', vertical: 'bottom' },
  ];
  for (const c of cases) {
    const session = await open({ viewport: { width: 860, height: 560 } });
    if (c.css) await session.page.addStyleTag({ content: c.css });
    await session.page.hover(`#reductions > .reduction[data-slug="${c.slug}"]`);
    const got = await session.page.evaluate((slug) => {
      const row = document.querySelector(`#reductions > .reduction[data-slug="${slug}"]`).getBoundingClientRect();
      const tip = document.getElementById('tip').getBoundingClientRect();
      return { row: row.toJSON(), tip: tip.toJSON(), width: innerWidth, height: innerHeight };
    }, c.slug);
    const { row, tip } = got;
    assert.equal(tip.width, 278, c.label);
    if (c.side === 'left') assert.equal(tip.right, row.left - 8, c.label);
    else assert.equal(tip.left, row.right + 8, c.label);
    if (c.vertical === 'row') assert.equal(tip.top, row.top - 6, c.label);
    if (c.vertical === 'top') assert.deepEqual([row.top, tip.top], [0, 6], c.label);
    if (c.vertical === 'bottom') {
      assert.ok(row.top - 6 + tip.height > got.height - 6, `${c.label}: the case needs the clamp`);
      assert.equal(tip.bottom, got.height - 6, c.label);
    }
    await session.close();
  }
});

test('switching a reduction hides the tip', async () => {
  const session = await open();
  await session.page.hover('#reductions > .reduction[data-slug="shapes"]');
  assert.equal(await session.page.locator('#tip').isVisible(), true);
  const box = await session.page.locator('#reductions > .reduction[data-slug="shapes"]').boundingBox();
  await session.page.mouse.click(box.x + 40, box.y + 10);
  await session.page.waitForTimeout(200); // time for the engine's own pointer updates
  assert.equal(await session.page.locator('#tip').isHidden(), true);
  assert.equal(await session.page.locator('[data-slug="shapes"] .switch.on').count(), 0);
  await session.page.mouse.move(box.x + 44, box.y + 12);
  assert.equal(await session.page.locator('#tip').isVisible(), true, 'moving the pointer brings it back');
  await session.close();
});
