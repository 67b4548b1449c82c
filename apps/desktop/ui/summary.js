// The summary line in the strip: what is queued, how far a run has got, or what the last
// run saved.

import { bold, byId, element } from './dom.js';
import { state } from './state.js';
import { summaryItems } from './texts.js';

// Each item is kept whole on one line; the line wraps between them.
export function renderSummary(queued, writing, total) {
  const items = summaryItems({
    phase: state.phase, report: state.report, results: state.results,
    written: state.savings.size, queued, writing, total,
  });
  const parts = [];
  for (const item of items) {
    const span = element('span', 'kpi-item');
    span.append(...item.map((part) => (typeof part === 'string' ? part : bold(part.bold, part.className))));
    if (parts.length > 0) parts.push(' · ');
    parts.push(span);
  }
  const kpi = byId('kpi');
  kpi.replaceChildren(...parts);
  kpi.title = kpi.textContent;
}
