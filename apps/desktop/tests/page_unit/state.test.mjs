// The page's state and its changes, and how the bridge reads what the application sends,
// without a browser.

import test from 'node:test';
import assert from 'node:assert/strict';

import { reportResults, reportSkips, stepOf } from '../../ui/bridge.js';
import {
  beginRun, clearQueue, finishRun, setOutput, showRunNotice, state, takeCatalog, takeListing, takeStep,
  tickAll, toggleChecked, toggleReduction,
} from '../../ui/state.js';

const entry = (name, extra = {}) => ({
  path: `/in/${name}`, name, source: 'in', bytes: 1000, collides: false, ...extra,
});

// A queue of three, one of them colliding, with the catalogue taken and a folder chosen.
function ready() {
  state.phase = 'empty';
  takeCatalog([{ slug: 'calc-chain', default_on: true }, { slug: 'shapes', default_on: false }]);
  takeListing({ files: [entry('a.xlsx'), entry('b.xlsx'), entry('c.xlsx', { collides: true })], skipped: [] }, []);
  setOutput('/out');
}

const changes = [
  ['take a listing', () => takeListing({ files: [entry('d.xlsx')], skipped: ['/x: broken'] }, [])],
  ['clear the queue', () => clearQueue()],
  ['tick a row', () => toggleChecked('/in/a.xlsx')],
  ['tick all', () => tickAll()],
  ['switch a reduction', () => toggleReduction('shapes')],
  ['choose a folder', () => setOutput('/elsewhere')],
  ['say what became of a run', () => showRunNotice('The run was stopped.')],
  ['start a run', () => beginRun()],
];

test('while a run goes, no change the user asks for is made; otherwise each is', () => {
  for (const [name, change] of changes) {
    ready();
    beginRun();
    const before = structuredClone(state);
    assert.equal(change(), false, `${name} while running`);
    assert.deepEqual(state, before, `${name} leaves the state as it was`);

    ready();
    assert.ok(change(), `${name} while ready`);
  }
});

test('changes that refuse on their own', () => {
  const cases = [
    ['a colliding row cannot be ticked', () => toggleChecked('/in/c.xlsx')],
    ['an unknown row cannot be ticked', () => toggleChecked('/in/nothing.xlsx')],
    ['an empty notice is not shown', () => showRunNotice('')],
    ['a notice that is not a text is not shown', () => showRunNotice(null)],
  ];
  for (const [name, change] of cases) {
    ready();
    const before = structuredClone(state);
    assert.equal(change(), false, name);
    assert.deepEqual(state, before, name);
  }
  ready();
  setOutput(null);
  assert.equal(beginRun(), false, 'no run without a folder');
  ready();
  tickAll();
  assert.equal(state.checked.size, 0, 'every tickable row was ticked, so tick-all clears');
  assert.equal(beginRun(), false, 'no run with nothing ticked');
});

test('beginRun: the ticked workbooks in queue order, the folder and the reductions switched on', () => {
  ready();
  toggleChecked('/in/a.xlsx');
  toggleChecked('/in/a.xlsx');
  assert.deepEqual(beginRun(), { paths: ['/in/a.xlsx', '/in/b.xlsx'], output: '/out', reductions: ['calc-chain'] });
  assert.equal(state.phase, 'running');
});

test('takeStep: progress and ends of the run in flight feed the results, savings and totals', () => {
  ready();
  const final = (path, outcome, savings) =>
    stepOf({ path, fraction: null, outcome, why: null, after_bytes: 900, savings });
  assert.equal(takeStep(stepOf({ path: '/in/a.xlsx', fraction: 0.5 })), false, 'no run, no step');

  beginRun();
  const steps = [
    stepOf({ path: '/in/a.xlsx', fraction: 0.5 }),
    final('/in/a.xlsx', 'shrunk', [{ slug: 'calc-chain', bytes: 100 }]),
    final('/in/b.xlsx', 'shrunk', []),
    final('/in/c.xlsx', 'unchanged', []),
  ];
  for (const step of steps) assert.equal(takeStep(step), true);
  assert.equal(takeStep(stepOf({ fraction: 0.5 })), false, 'a step without a path');
  assert.deepEqual([...state.savings.keys()], ['/in/a.xlsx', '/in/b.xlsx'], 'an unchanged workbook is not written');
  assert.deepEqual(state.totals.get('calc-chain'), { bytes: 100, files: 1 });

  // A second end for one workbook replaces what its first one counted.
  takeStep(final('/in/a.xlsx', 'shrunk', [{ slug: 'calc-chain', bytes: 40 }]));
  assert.deepEqual(state.totals.get('calc-chain'), { bytes: 40, files: 1 });
});

test('finishRun: a queued path the run could not take says why, unless it has a result', () => {
  ready();
  const run = beginRun();
  const report = {
    files: [{ path: '/in/a.xlsx', outcome: 'shrunk', why: null, before_bytes: 1000, after_bytes: 800, savings: [] }],
    skipped_paths: [
      { path: '/in/a.xlsx', reason: 'twice' },
      { path: '/in/b.xlsx', reason: '/in/b.xlsx: gone' },
      { path: '/in/never-sent.xlsx', reason: 'not ours' },
    ],
  };
  finishRun(report, reportResults(report), reportSkips(report), run.paths);
  assert.equal(state.phase, 'done');
  assert.deepEqual([...state.results.keys()], ['/in/a.xlsx', '/in/b.xlsx']);
  assert.deepEqual(state.results.get('/in/b.xlsx'), { skipped: '/in/b.xlsx: gone', detail: '/in/b.xlsx: gone' });
});

test('stepOf: what the page keeps of a file-step payload', () => {
  const base = { path: '/in/a.xlsx', fraction: null, outcome: null, why: null, after_bytes: null, savings: [] };
  const cases = [
    ['no payload', null, null],
    ['no path', { ...base, path: 7 }, null],
    ['progress', { ...base, fraction: 0.25 }, { path: '/in/a.xlsx', fraction: 0.25 }],
    ['progress without a fraction', base, { path: '/in/a.xlsx', fraction: 0 }],
    ['written', { ...base, outcome: 'shrunk', after_bytes: 800, savings: [{ slug: 'shapes', bytes: 5 }] },
      { path: '/in/a.xlsx', result: { outcome: 'shrunk', after_bytes: 800, why: null }, savings: new Map([['shapes', 5]]) }],
    ['failed, the size read', { ...base, outcome: 'failed', why: 'stopped', before_bytes: 1000 },
      { path: '/in/a.xlsx', result: { outcome: 'failed', after_bytes: null, why: 'stopped', before_bytes: 1000 }, savings: null }],
  ];
  for (const [name, payload, step] of cases) assert.deepEqual(stepOf(payload), step, name);
});

test('reportResults: the detail is the error, else the reason, else empty', () => {
  const file = { path: '/p', outcome: 'failed', why: 'other', before_bytes: 1, after_bytes: 1 };
  const cases = [
    [{ ...file, error: 'broken', reason: 'ignored' }, 'broken'],
    [{ ...file, reason: 'too small a saving' }, 'too small a saving'],
    [file, ''],
  ];
  for (const [f, detail] of cases) assert.equal([...reportResults({ files: [f] })][0][1].detail, detail);
  assert.deepEqual([...reportSkips({ files: [] })], [], 'a report without skipped paths');
});
