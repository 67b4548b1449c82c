// Drives the page in Debian's Chromium through playwright-core.
//
// A small HTTP server on 127.0.0.1 serves the page's files (every .html, .js and .css file
// of its folder) under the window's content security policy (icons.js generated into a
// temporary folder by tools/gen_icons.mjs). Each
// page gets a fake window.__CORVANE__ before any of its scripts run: it logs every call,
// replies from scripted lists (fed with the golden JSON) and lets a test emit events.
//
// A browser tab costs far more to open than a page costs to load, so the sessions of a test
// file take turns in one tab: each starts from an empty page of the same origin with its
// storage cleared, its own size, colour scheme and fake, and a new document. A test that
// changes the tab itself, beyond its document (a fake clock, an init script, a route, an
// exposed function, closing it), opens its session with `ownTab: true`.

import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

export const CSP = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

const desktop = fileURLToPath(new URL('../../../', import.meta.url));
// The page's files; a benchmark may point at another copy of them.
const uiDir = () => process.env.CORVANE_UI_DIR || join(desktop, 'ui');
const goldenDir = join(desktop, 'tests', 'golden');
// Pictures for a person to look at: where the test run says (CTest points into the build
// folder), else a folder under the system's temporary folder; never the source tree.
export const artifactsDir = process.env.CORVANE_TEST_ARTIFACTS ||
  join(tmpdir(), 'corvane-test-artifacts');

export function golden(name) {
  return JSON.parse(readFileSync(join(goldenDir, name), 'utf8'));
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

function generateIcons() {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-icons-'));
  const out = join(dir, 'icons.js');
  execFileSync(process.execPath, [join(desktop, 'tools', 'gen_icons.mjs'), out]);
  const text = readFileSync(out);
  rmSync(dir, { recursive: true, force: true });
  return text;
}

// The page a tab shows between sessions: same origin as the page, so its storage can be
// cleared, and nothing that runs.
const BETWEEN = '/between.html';

export async function startServer() {
  const files = new Map();
  for (const name of readdirSync(uiDir())) {
    if (Object.hasOwn(TYPES, extname(name))) files.set(`/${name}`, readFileSync(join(uiDir(), name)));
  }
  files.set('/icons.js', generateIcons());
  files.set(BETWEEN, Buffer.from('<!doctype html><title>between sessions</title>'));
  const server = http.createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const body = files.get(path);
    if (!body) {
      // Chromium asks for a favicon the page does not have.
      response.writeHead(path === '/favicon.ico' ? 204 : 404, { 'Content-Security-Policy': CSP });
      response.end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.slice(path.lastIndexOf('.'))],
      'Content-Security-Policy': CSP,
      'Cache-Control': 'no-store',
    });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// The session storage key that carries a session's fake to every document of its tab: a
// reload or a second visit starts with the same replies, as a freshly added script would.
const FAKE_KEY = 'corvane-test-fake';

// Runs in the page before its own scripts. `config.answers` maps a command (and
// "openDialog") to a list of replies {ok}, {err} or {hold}; each call takes the first, the
// last one stays. Held calls wait for __fake.release.
function installFake(config) {
  const answers = config.answers;
  const log = [];
  const listeners = {};
  const held = {};
  const violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  // Counts the page's timers that have not fired, so a test can wait for a pending redraw.
  let timers = 0;
  const setTimer = window.setTimeout.bind(window);
  window.setTimeout = (callback, delay, ...rest) => {
    timers += 1;
    return setTimer(() => {
      timers -= 1;
      callback(...rest);
    }, delay);
  };
  if (config.refuseStorage) {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('storage is off', 'SecurityError'); },
    });
  }
  function next(cmd) {
    const list = answers[cmd];
    if (!list || list.length === 0) return { ok: null };
    return list.length > 1 ? list.shift() : list[0];
  }
  function settle(cmd, reply) {
    if (reply.hold) return new Promise((resolve, reject) => (held[cmd] ??= []).push({ resolve, reject }));
    if ('err' in reply) return Promise.reject(new Error(reply.err));
    return Promise.resolve(structuredClone(reply.ok));
  }
  const bridge = {
    invoke(cmd, args) {
      log.push({ cmd, args: structuredClone(args ?? null) });
      return settle(cmd, next(cmd));
    },
    listen(name, handler) {
      if (config.listenError) throw new Error(config.listenError);
      (listeners[name] ??= []).push(handler);
      return () => { listeners[name] = listeners[name].filter((h) => h !== handler); };
    },
    openDialog(options) {
      log.push({ cmd: 'openDialog', args: structuredClone(options ?? null) });
      return settle('openDialog', next('openDialog'));
    },
  };
  if (!config.noBridge) {
    Object.defineProperty(window, '__CORVANE__', { value: Object.freeze(bridge), enumerable: true });
  }
  window.__fake = {
    log,
    violations,
    emit(name, payload) {
      for (const handler of listeners[name] ?? []) handler(structuredClone(payload));
    },
    listening(name) { return (listeners[name] ?? []).length; },
    timers() { return timers; },
    answer(cmd, replies) { answers[cmd] = replies; },
    pending(cmd) { return (held[cmd] ?? []).length; },
    release(cmd, reply) {
      const waiter = held[cmd].shift();
      if ('err' in reply) waiter.reject(new Error(reply.err));
      else waiter.resolve(structuredClone(reply.ok));
    },
  };
}

// Added to a tab once: installs the fake with the config its current session left in
// session storage.
function installSessionFake(key, between, install) {
  if (location.pathname === between) return;
  const stored = sessionStorage.getItem(key);
  if (stored !== null) install(JSON.parse(stored));
}

export const OUT = '/srv/out';

// One tab per browser, shared by the sessions that run one after another in a test file.
// (playwright-core starts Chromium without its back-forward cache, so a session's document
// is gone, timers and all, once the tab moves on.)
const tabs = new WeakMap();

// A fake clock, when asked for, goes in before the fake so that the fake counts its timers.
async function newTab(browser, clock = false) {
  const context = await browser.newContext();
  const page = await context.newPage();
  if (clock) await page.clock.install();
  await page.addInitScript({
    content: `(${installSessionFake})(${JSON.stringify(FAKE_KEY)}, ${JSON.stringify(BETWEEN)}, ${installFake});`,
  });
  return { context, page, session: null };
}

async function sharedTab(browser) {
  let tab = tabs.get(browser);
  if (!tab || tab.page.isClosed()) {
    tab = await newTab(browser);
    tabs.set(browser, tab);
  }
  return tab;
}

export class Session {
  constructor(tab, owned) {
    this.tab = tab;
    this.context = tab.context;
    this.page = tab.page;
    this.owned = owned;
    this.errors = [];
    this.onPageError = (error) => this.errors.push(`page error: ${error.message}`);
    this.onConsole = (message) => {
      if (message.type() === 'error') this.errors.push(`console: ${message.text()}`);
    };
    this.page.on('pageerror', this.onPageError);
    this.page.on('console', this.onConsole);
    tab.session = this;
  }

  // Opens the page with the golden catalogue unless told otherwise; waits for start-up to end.
  // A session with a fake clock (which stays with the tab's context), or one that asks with
  // `ownTab`, gets a tab of its own that closes with it.
  static async open(browser, server, options = {}) {
    const owned = Boolean(options.ownTab || options.clock);
    const tab = owned ? await newTab(browser, options.clock ?? false) : await sharedTab(browser);
    const { page } = tab;
    // The last session on this tab is over, whether or not its test got to close it.
    tab.session?.detach();
    tab.session = null;
    await page.goto(`${server.url}${BETWEEN.slice(1)}`);
    // The pointer starts where it does in a new tab, over nothing of the page.
    await page.mouse.move(0, 0);
    await page.setViewportSize(options.viewport ?? { width: 1160, height: 700 });
    await page.emulateMedia({ colorScheme: options.colorScheme ?? 'light' });
    const answers = { transforms: [{ ok: golden('transforms.json') }], ...(options.answers ?? {}) };
    const config = {
      answers,
      noBridge: options.noBridge ?? false,
      listenError: options.listenError ?? null,
      refuseStorage: options.refuseStorage ?? false,
    };
    // Nothing an earlier session stored survives into this one.
    await page.evaluate(([key, text]) => {
      localStorage.clear();
      sessionStorage.clear();
      sessionStorage.setItem(key, text);
    }, [FAKE_KEY, JSON.stringify(config)]);
    const session = new Session(tab, owned);
    await page.goto(`${server.url}index.html`);
    if (options.waitForStart !== false) await session.started();
    return session;
  }

  detach() {
    this.page.off('pageerror', this.onPageError);
    this.page.off('console', this.onConsole);
  }

  async started() {
    await this.page.waitForFunction(() =>
      document.body.classList.contains('failed') ||
      (window.__fake && window.__fake.listening('drag-drop') > 0 &&
        document.querySelectorAll('#reductions > .reduction').length > 0));
  }

  // Ends the session; a script error or console error during the test fails it. The shared
  // tab stays for the next session, which leaves this one's document first.
  async close() {
    this.detach();
    if (this.tab.session === this) this.tab.session = null;
    if (this.owned) await this.context.close();
    if (this.errors.length > 0) throw new Error(`the page reported:\n${this.errors.join('\n')}`);
  }

  calls(cmd) {
    return this.page.evaluate((c) => window.__fake.log.filter((e) => e.cmd === c).map((e) => e.args), cmd);
  }

  answer(cmd, replies) {
    return this.page.evaluate(([c, s]) => window.__fake.answer(c, s), [cmd, replies]);
  }

  emit(name, payload) {
    return this.page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
  }

  async release(cmd, reply) {
    await this.page.waitForFunction((c) => window.__fake.pending(c) > 0, cmd);
    await this.page.evaluate(([c, s]) => window.__fake.release(c, s), [cmd, reply]);
  }

  violations() {
    return this.page.evaluate(() => window.__fake.violations.slice());
  }

  // Waits until the page's pending timers have fired and two frames have been drawn: the
  // page draws what came in (events, a scroll) in the frame after it.
  async settle() {
    await this.page.waitForTimeout(20);
    await this.page.waitForFunction(() => window.__fake.timers() === 0);
    await this.page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
  }

  // Waits until no transition or animation runs in the page: a slide of the rail, a bar
  // that grows, a border that changes colour. (Asking for the animations brings the styles
  // up to date first, so one that is about to start counts.)
  async animationsDone() {
    await this.page.waitForFunction(() => document.getAnimations().length === 0);
  }

  text(selector) {
    return this.page.locator(selector).textContent();
  }

  // Queues a listing as if the user had picked files.
  async queue(listing, picked = ['/picked.xlsx']) {
    const before = (await this.calls('queue')).length;
    await this.answer('pick', [{ ok: picked }]);
    await this.answer('queue', [{ ok: listing }]);
    await this.page.click('#add');
    // A long queue shows only the rows in view, each row knowing how many there are.
    await this.page.waitForFunction(([n, count]) => {
      const rows = document.querySelectorAll('#rows > .row');
      return window.__fake.log.filter((e) => e.cmd === 'queue').length > n &&
        (rows.length === count || (rows.length > 0 && rows[0].getAttribute('aria-setsize') === String(count)));
    }, [before, listing.files.length]);
  }

  async chooseFolder(folder = OUT) {
    await this.answer('openDialog', [{ ok: folder }]);
    await this.page.click('#choose-out');
    await this.page.waitForFunction((f) => document.getElementById('dest-path').textContent === f, folder);
  }

  // Presses Shrink with run_batch held open; the test releases it with finishRun.
  async startRun() {
    await this.answer('run_batch', [{ hold: true }]);
    await this.page.click('#run');
    await this.page.waitForFunction(() => window.__fake.pending('run_batch') > 0);
  }

  async finishRun(reply) {
    await this.release('run_batch', reply);
    await this.page.waitForFunction(() => document.getElementById('run').textContent !== 'Writing…');
  }

  // The result cells by file name.
  results() {
    return this.page.evaluate(() => Array.from(document.querySelectorAll('#rows > .row'), (row) => {
      const cell = row.querySelector('.cell.result');
      return {
        name: row.querySelector('.cell.name').textContent,
        text: cell.textContent,
        tone: ['bad', 'quiet', 'good'].find((t) => cell.classList.contains(t)) ?? '',
        title: cell.title,
        out: row.classList.contains('out'),
        checked: row.querySelector('input').checked,
      };
    }));
  }

  railOrder() {
    return this.page.evaluate(() => Array.from(document.querySelectorAll('#reductions > .reduction'),
      (row) => row.dataset.slug));
  }

  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    await this.page.screenshot({ path: join(artifactsDir, `${name}.png`) });
  }
}

// The listing a test needs: the golden two-folder queue, or entries made from names.
export function listingOf(entries) {
  const files = entries.map((e) => {
    const path = e.path ?? `/srv/books/Archive/${e.name}`;
    const name = e.name ?? path.slice(path.lastIndexOf('/') + 1);
    const parent = path.slice(0, path.lastIndexOf('/'));
    return {
      path, name, source: e.source ?? parent.slice(parent.lastIndexOf('/') + 1),
      bytes: e.bytes ?? 1000, collides: e.collides ?? false,
    };
  });
  return { files, total_bytes: files.reduce((s, f) => s + f.bytes, 0), skipped: [] };
}

// A suite-wide browser and server, started once per test file.
export function useBrowser() {
  const shared = {};
  before(async () => {
    [shared.server, shared.browser] = await Promise.all([startServer(), launchBrowser()]);
  });
  after(async () => {
    // Closes the shared tab with it.
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}
