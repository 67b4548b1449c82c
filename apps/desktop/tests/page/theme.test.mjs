// The theme: the stored choice, the two root attributes, the pressed button and the live
// following of the system's preference.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, useBrowser } from './support/harness.mjs';

const shared = useBrowser();
const open = (options) => Session.open(shared.browser, shared.server, options);

function look(session) {
  return session.page.evaluate(() => ({
    choice: document.documentElement.dataset.themeChoice,
    theme: document.documentElement.dataset.theme,
    pressed: Array.from(document.querySelectorAll('[data-theme-set][aria-pressed="true"]'),
      (b) => b.dataset.themeSet),
    stored: (() => { try { return localStorage.getItem('theme'); } catch { return 'refused'; } })(),
    paper: getComputedStyle(document.body).backgroundColor,
  }));
}

test('the stored value decides the choice; anything else means the system', async () => {
  const cases = [
    [null, 'light', { choice: 'system', theme: 'light' }],
    [null, 'dark', { choice: 'system', theme: 'dark' }],
    ['light', 'dark', { choice: 'light', theme: 'light' }],
    ['dark', 'light', { choice: 'dark', theme: 'dark' }],
    ['blue', 'dark', { choice: 'system', theme: 'dark' }],
    ['Dark', 'light', { choice: 'system', theme: 'light' }],
  ];
  for (const [stored, scheme, expected] of cases) {
    const session = await open({ colorScheme: scheme });
    await session.page.evaluate((value) => {
      if (value === null) localStorage.removeItem('theme');
      else localStorage.setItem('theme', value);
    }, stored);
    await session.page.reload();
    await session.started();
    const got = await look(session);
    assert.deepEqual({ choice: got.choice, theme: got.theme }, expected, `${stored} under ${scheme}`);
    assert.deepEqual(got.pressed, [expected.choice]);
    await session.close();
  }
});

test('a choice is applied, pressed and stored; "system" removes the key and follows the system live', async () => {
  const session = await open({ colorScheme: 'light' });
  const light = (await look(session)).paper;
  await session.page.click('[data-theme-set="dark"]');
  let got = await look(session);
  assert.deepEqual([got.choice, got.theme, got.pressed, got.stored], ['dark', 'dark', ['dark'], 'dark']);
  assert.notEqual(got.paper, light, 'the palette changes');

  await session.page.click('[data-theme-set="light"]');
  await session.page.emulateMedia({ colorScheme: 'dark' });
  await session.settle();
  assert.equal((await look(session)).theme, 'light', 'a fixed choice ignores the system');
  await session.page.click('[data-theme-set="dark"]');

  await session.page.reload();
  await session.started();
  got = await look(session);
  assert.deepEqual([got.choice, got.theme, got.pressed], ['dark', 'dark', ['dark']], 'the choice persists');

  await session.page.click('[data-theme-set="system"]');
  got = await look(session);
  assert.deepEqual([got.choice, got.theme, got.pressed, got.stored], ['system', 'dark', ['system'], null],
    'the system is dark by now');
  // The engine tells the page of a changed preference on its next frame.
  const shown = (theme) => session.page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
  await session.page.emulateMedia({ colorScheme: 'light' });
  await shown('light');
  await session.page.emulateMedia({ colorScheme: 'dark' });
  await shown('dark');

  await session.page.click('[data-theme-set="light"]');
  got = await look(session);
  assert.deepEqual([got.choice, got.theme, got.stored], ['light', 'light', 'light']);
  assert.equal(got.paper, light);
  await session.close();
});

test('a clicked icon inside a theme button counts as a click on the button', async () => {
  const session = await open();
  await session.page.click('[data-theme-set="dark"] svg');
  assert.equal((await look(session)).choice, 'dark');
  await session.close();
});

test('refused storage counts as "system" and a choice holds for the open window', async () => {
  const session = await open({ colorScheme: 'dark', refuseStorage: true });
  let got = await look(session);
  assert.deepEqual([got.choice, got.theme, got.stored], ['system', 'dark', 'refused']);
  await session.page.click('[data-theme-set="light"]');
  got = await look(session);
  assert.deepEqual([got.choice, got.theme], ['light', 'light']);
  await session.close();
});
