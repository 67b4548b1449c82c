// The window's page against a queue of thousands, in Debian's Chromium (playwright-core,
// through the page tests' harness): how long the listing takes to show, how late progress
// shows, the longest frame, and how soon a tick and Stop take effect while events stream in.
//
//   node bench/page_bench.mjs [--files N] [--rate EVENTS_PER_SECOND] [--ui DIR]
//
// The events come from a stand-in for the application inside the page: N workbooks, eight
// at a time, each announced, stepped ten times and finished, sent in bursts every 4 ms as
// the shell delivers them. `--ui DIR` measures another copy of the page's files (an older
// one, for a comparison). Prints one JSON object; nothing here passes or fails.

import { parseArgs } from 'node:util';
import { Session, launchBrowser, listingOf, startServer } from '../apps/desktop/tests/page/support/harness.mjs';

const { values } = parseArgs({
  options: {
    files: { type: 'string', default: '5000' },
    rate: { type: 'string', default: '3000' },
    ui: { type: 'string' },
  },
});
if (values.ui) process.env.CORVANE_UI_DIR = values.ui;
const files = Number(values.files);
const rate = Number(values.rate);

function listing(count) {
  return listingOf(Array.from({ length: count }, (_, i) => ({
    path: `/bench/f${String(i % 50).padStart(2, '0')}/book-${String(i).padStart(5, '0')}.xlsx`, bytes: 4700,
  })));
}

// Time from a real click to the frame after its handler ran, in the page's clock.
async function clickToFrame(session, selector) {
  await session.page.evaluate((s) => {
    window.__click = new Promise((resolve) => {
      document.querySelector(s).addEventListener('click', (event) => {
        const created = event.timeStamp;
        requestAnimationFrame(() => resolve(performance.now() - created));
      }, { once: true, capture: true });
    });
  }, selector);
  await session.page.click(selector, { force: true, noWaitAfter: true });
  return session.page.evaluate(() => window.__click);
}

// Runs in the page: streams the run's events, samples the lag of a row in view and of
// the summary, and watches the frames.
function stream({ count, rate }) {
  const paths = Array.from(document.querySelectorAll('#rows > .row'), (row) => row.querySelector('.cell.name').title);
  return new Promise((resolve) => {
    const emit = (payload) => window.__fake.emit('file-step', payload);
    const step = (path, fraction) => ({ path, fraction, outcome: null, why: null, after_bytes: null, savings: [] });
    const done = (path) => ({
      path, fraction: null, outcome: 'shrunk', why: null, after_bytes: 4000,
      savings: [{ slug: 'calc-chain', bytes: 500 }, { slug: 'used-range', bytes: 200 }],
    });
    const all = window.__benchPaths;
    const events = [];
    for (let start = 0; start < count; start += 8) {
      const group = all.slice(start, start + 8);
      for (const path of group) events.push(step(path, 0));
      for (let k = 1; k <= 10; k += 1) for (const path of group) events.push(step(path, k / 11));
      for (const path of group) events.push(done(path));
    }
    const frames = [];
    let lastFrame = performance.now();
    let watching = true;
    const watch = (now) => {
      frames.push(now - lastFrame);
      lastFrame = now;
      if (watching) requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);

    // Every 100 ms a row in view gets a step of its own; its lag is until its bar shows it.
    const lags = [];
    let probe = 0;
    const sample = () => {
      const path = paths[probe % paths.length];
      const value = 1 + (probe % 97);
      probe += 1;
      const sent = performance.now();
      emit(step(path, value / 100));
      const check = () => {
        const row = Array.from(document.querySelectorAll('#rows > .row')).find((r) => r.querySelector('.cell.name').title === path);
        const bar = row?.querySelector('.bar');
        const shown = bar && (bar.getAttribute('aria-valuenow') === String(value) || bar.firstChild.style.width === `${value}%`);
        if (shown) lags.push(performance.now() - sent);
        else if (performance.now() - sent < 30000) requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    };
    const sampler = setInterval(sample, 100);

    // The summary's lag: how far the count written trails the count finished.
    const trail = [];
    let finished = 0;
    const trailer = setInterval(() => {
      const shown = Number((document.getElementById('kpi').textContent.match(/^(\d+) of/) ?? [])[1] ?? 0);
      trail.push(finished - shown);
    }, 250);

    const perTick = Math.max(1, Math.round(rate * 0.004));
    let next = 0;
    const began = performance.now();
    const tick = () => {
      const end = Math.min(events.length, next + perTick);
      for (; next < end; next += 1) {
        emit(events[next]);
        if (events[next].outcome) finished += 1;
      }
      if (next < events.length) {
        setTimeout(tick, 4);
        return;
      }
      const sent = performance.now() - began;
      clearInterval(sampler);
      clearInterval(trailer);
      // The summary catches up: the time from the last event to "N of N written".
      const caught = () => {
        if (document.getElementById('kpi').textContent.startsWith(`${count} of`)) {
          watching = false;
          resolve({ events: events.length, sent_ms: sent, catch_up_ms: performance.now() - began - sent, frames, lags, trail });
        } else requestAnimationFrame(caught);
      };
      requestAnimationFrame(caught);
    };
    tick();
  });
}

function stats(list) {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? null;
  const round = (v) => (v === null ? null : Math.round(v));
  return { median: round(at(0.5)), p95: round(at(0.95)), max: round(sorted.at(-1) ?? null), samples: list.length };
}

async function main() {
  const [server, browser] = await Promise.all([startServer(), launchBrowser()]);
  try {
    const session = await Session.open(browser, server, { ownTab: true });
    const queue = listing(files);
    await session.answer('pick', [{ ok: ['/bench'] }]);
    await session.answer('queue', [{ ok: queue }]);
    const listed = await session.page.evaluate((count) => new Promise((resolve) => {
      const began = performance.now();
      document.getElementById('add').click();
      const check = () => {
        if (document.getElementById('kpi').textContent.startsWith(`${count} workbook`)) {
          requestAnimationFrame(() => resolve(performance.now() - began));
        } else setTimeout(check, 1);
      };
      check();
    }), files);
    const tickIdle = await clickToFrame(session, '#rows > .row:nth-child(2) .cell.name');
    await clickToFrame(session, '#rows > .row:nth-child(2) .cell.name');
    await session.chooseFolder('/bench-out');
    await session.startRun();
    await session.page.evaluate((paths) => { window.__benchPaths = paths; }, queue.files.map((f) => f.path));

    const running = session.page.evaluate(stream, { count: files, rate });
    // Stop, half-way through the stream: the press until the `stop` call and "Stopping…".
    await session.page.waitForTimeout(Math.min(4000, (files * 12 / rate) * 500));
    await session.page.evaluate(() => {
      window.__stopSeen = new Promise((resolve) => {
        document.getElementById('stop').addEventListener('click', (event) => {
          const created = event.timeStamp;
          const check = () => {
            const called = window.__fake.log.some((e) => e.cmd === 'stop');
            if (called && document.getElementById('stop').textContent === 'Stopping…') resolve(performance.now() - created);
            else requestAnimationFrame(check);
          };
          check();
        }, { once: true, capture: true });
      });
    });
    await session.page.click('#stop', { noWaitAfter: true });
    const stopMs = await session.page.evaluate(() => window.__stopSeen);
    const result = await running;
    const memory = await session.page.evaluate(() => ({
      js_heap_mb: Math.round((performance.memory?.usedJSHeapSize ?? 0) / 1e6),
      elements: document.getElementsByTagName('*').length,
    }));
    console.log(JSON.stringify({
      files,
      events: result.events,
      event_rate_per_s: rate,
      queue_listing_ms: Math.round(listed),
      tick_idle_ms: Math.round(tickIdle),
      stop_ms: Math.round(stopMs),
      row_lag_ms: stats(result.lags),
      summary_trail_workbooks: stats(result.trail),
      summary_catch_up_ms: Math.round(result.catch_up_ms),
      longest_frame_ms: Math.round(Math.max(...result.frames)),
      frames_over_50_ms: result.frames.filter((f) => f > 50).length,
      stream_ms: Math.round(result.sent_ms),
      ...memory,
    }, null, 1));
    await session.context.close();
  } finally {
    await browser.close();
    await server.close();
  }
}

await main();
