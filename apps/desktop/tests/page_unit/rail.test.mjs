// The rail's order and the signature it is rebuilt by, without a browser.

import test from 'node:test';
import assert from 'node:assert/strict';

import { railLines, signatureOf } from '../../ui/rail.js';

// A catalogue in the order `transforms` gives it, yellow and green mixed.
const catalog = [
  { slug: 'y1', safety: 'recoverable' },
  { slug: 'g1', safety: 'lossless' },
  { slug: 'y2', safety: 'recoverable' },
  { slug: 'g2', safety: 'visibly_lossless' },
  { slug: 'g3', safety: 'lossless' },
];

const totalsOf = (pairs) => new Map(pairs.map(([slug, bytes, files]) => [slug, { bytes, files }]));

test('railLines: green before yellow until something is written, then by bytes and files; ties keep the catalogue order', () => {
  const cases = [
    ['nothing written', new Map(), 0, ['g1', 'g2', 'g3', 'y1', 'y2']],
    ['nothing written, takings ignored', totalsOf([['y2', 900, 1]]), 0, ['g1', 'g2', 'g3', 'y1', 'y2']],
    ['written, by bytes', totalsOf([['g3', 100, 1], ['y2', 900, 1], ['g1', 500, 2]]), 2, ['y2', 'g1', 'g3', 'y1', 'g2']],
    ['written, equal bytes by files', totalsOf([['g2', 500, 1], ['y1', 500, 3]]), 3, ['y1', 'g2', 'g1', 'y2', 'g3']],
    ['written, nothing taken', new Map(), 1, ['y1', 'g1', 'y2', 'g2', 'g3']],
  ];
  for (const [name, totals, written, order] of cases) {
    const lines = railLines({ catalog, totals, on: new Set(), written });
    assert.deepEqual(lines.map((l) => l.entry.slug), order, name);
  }
});

test('railLines: each row carries its takings, colour and switch', () => {
  const [line] = railLines({
    catalog: [catalog[1]], totals: totalsOf([['g1', 700, 2]]), on: new Set(['g1']), written: 2,
  });
  assert.deepEqual({ ...line, entry: line.entry.slug }, { entry: 'g1', bytes: 700, files: 2, risk: 'green', on: true });
});

test('signatureOf: slug, bytes and 1 when on, joined by colons, rows by bars', () => {
  const cases = [
    ['empty', [], ''],
    ['one off', [{ slug: 'g1', bytes: 0, on: false }], 'g1:0:0'],
    ['two', [{ slug: 'y2', bytes: 900, on: true }, { slug: 'g1', bytes: 0, on: false }], 'y2:900:1|g1:0:0'],
  ];
  for (const [name, rows, signature] of cases) {
    const lines = rows.map(({ slug, ...rest }) => ({ entry: { slug }, files: 0, ...rest }));
    assert.equal(signatureOf(lines), signature, name);
  }
  // A switch or a change of takings changes the signature; the files count alone does not.
  const base = signatureOf([{ entry: { slug: 'a' }, bytes: 5, files: 1, on: true }]);
  assert.notEqual(signatureOf([{ entry: { slug: 'a' }, bytes: 5, files: 1, on: false }]), base);
  assert.notEqual(signatureOf([{ entry: { slug: 'a' }, bytes: 6, files: 1, on: true }]), base);
  assert.equal(signatureOf([{ entry: { slug: 'a' }, bytes: 5, files: 2, on: true }]), base);
});
