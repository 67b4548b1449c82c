// What the user's presses and the application's events do: each asks the application
// through the bridge when it has to, changes the state, and draws the window.

import * as bridge from './bridge.js';
import { byId } from './dom.js';
import {
  beginRun, clearQueue, failRun, finishRun, newPaths, noteProblem, queuedPaths, refuseDrop,
  setOutput, showRunNotice, state, takeListing, takeStep, tickAll, toggleChecked, unlessRunning,
} from './state.js';
import { forgetRail } from './rail.js';
import { pathOf, rowOf } from './rows.js';
import { render, scheduleRender } from './view.js';

const calls = {
  // One dialog at a time: presses while it is open (Return held on Add) open no second one.
  picking: false,
  // Additions run one after another, so each `queue` call sends the queue the previous one
  // returned. The last addition asked for.
  additions: Promise.resolve(),
};

function showProblem(error) {
  noteProblem(error);
  render();
}

export const pickFiles = unlessRunning(async () => {
  if (calls.picking) return;
  calls.picking = true;
  let paths;
  try {
    paths = await bridge.pick();
  } catch (error) {
    showProblem(error);
    return;
  } finally {
    calls.picking = false;
  }
  await addPaths(paths);
});

function addPaths(paths) {
  const next = calls.additions.then(() => addNow(paths));
  calls.additions = next.catch(() => {});
  return next;
}

// A run works on the queue it was given; the queue does not change under it.
const addNow = unlessRunning(async (paths) => {
  if (!Array.isArray(paths) || paths.length === 0) return;
  const known = queuedPaths();
  const fresh = newPaths(paths);
  let listing;
  try {
    listing = await bridge.queue([...known, ...fresh]);
  } catch (error) {
    showProblem(error);
    return;
  }
  if (takeListing(listing, fresh)) render();
});

export function clearList() {
  if (!clearQueue()) return;
  forgetRail();
  render();
}

export function onRowClick(event) {
  const row = rowOf(event);
  if (!row) return;
  if (!toggleChecked(pathOf(row))) {
    event.preventDefault(); // keeps a clicked box as it was
    return;
  }
  render();
}

export function onTickAll(event) {
  if (!tickAll()) {
    event.preventDefault();
    return;
  }
  render();
}

export const chooseOutput = unlessRunning(async () => {
  let chosen;
  try {
    chosen = await bridge.chooseFolder();
  } catch (error) {
    showProblem(error);
    return;
  }
  if (typeof chosen !== 'string' || chosen === '') return;
  if (setOutput(chosen)) render();
});

export async function runBatch() {
  const run = beginRun();
  if (!run) return;
  const stop = byId('stop');
  stop.removeAttribute('aria-disabled');
  stop.textContent = 'Stop';
  render();
  try {
    const report = await bridge.runBatch(run);
    finishRun(report, bridge.reportResults(report), bridge.reportSkips(report), run.paths);
  } catch (error) {
    failRun(error);
  }
  const stopFocused = document.activeElement === stop;
  render();
  // Stop goes with the run; the keyboard carries on from Shrink.
  if (stopFocused) byId('run').focus();
}

// Stop reads "Stopping…" and takes no second press, yet keeps the keyboard's focus.
export async function stopRun() {
  const stop = byId('stop');
  if (stop.getAttribute('aria-disabled') === 'true') return;
  stop.setAttribute('aria-disabled', 'true');
  stop.textContent = 'Stopping…';
  try {
    await bridge.stop();
  } catch (error) {
    stop.removeAttribute('aria-disabled');
    stop.textContent = 'Stop';
    showProblem(error);
  }
}

// A page shown anew while a run went on (its process had ended) asks what became of that
// run, and says it in the skipped line.
export async function tellStoppedRun() {
  let text;
  try {
    text = await bridge.runNotice();
  } catch {
    return;
  }
  if (showRunNotice(text)) render();
}

export async function revealOutput() {
  if (!state.output) return;
  try {
    await bridge.reveal(state.output);
  } catch (error) {
    showProblem(error);
  }
}

// ---- the application's events ----

export function onFileStep(step) {
  if (takeStep(step)) scheduleRender();
}

export function onDragEnter() {
  document.body.classList.add('dragging');
}

export function onDragLeave() {
  document.body.classList.remove('dragging');
}

export function onDrop(paths) {
  document.body.classList.remove('dragging');
  if (paths.length > 0 && refuseDrop()) {
    render();
    return;
  }
  addPaths(paths);
}
