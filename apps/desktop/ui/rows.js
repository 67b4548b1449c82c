// The queue's rows: one per workbook, drawn only while in view, each with its tick, name,
// folder, size and result; the tick-all box; the keyboard's moves from row to row; and the
// notice line, which tells the reason of the row the keyboard is on.

import { bold, byId, element, isolated } from './dom.js';
import { isRunning, state } from './state.js';
import { barPercent, folderOf, human, parentOf, saidOf, sizeOf, smallerText, visible } from './texts.js';

// Queue rows have one fixed height, so the list draws only the rows in view (and a few
// either side) however long the queue grows.
const ROW_HEIGHT = 32;
const ROWS_AROUND = 6;
// A queue of up to this many rows is drawn whole, so that a reader can browse all of it.
const WHOLE_LIST = 200;

const rows = {
  byPath: new Map(),       // path -> its row, for the rows drawn now
  pathOf: new WeakMap(),   // row -> its path
  serial: 0,               // numbers the rows' name cells
  // The row the keyboard is on: the one row whose box Tab reaches.
  focusIndex: 0,
  // The list's scroll and height as its scroll events and its resize observer last told
  // them: reading them from the list itself would make the engine lay the page out again.
  view: { top: 0, height: 0 },
};

// The row an event happened in, or null.
export function rowOf(event) {
  return event.target.closest('.row');
}

export function pathOf(row) {
  return rows.pathOf.get(row);
}

function makeRow() {
  const row = element('div', 'row grid');
  row.setAttribute('role', 'listitem');
  const tick = element('span', 'cell tick');
  const box = document.createElement('input');
  box.type = 'checkbox';
  tick.append(box);
  const name = element('span', 'cell name');
  name.id = `row-name-${++rows.serial}`;
  row.append(tick, name, element('span', 'cell from'), element('span', 'cell size'), element('span', 'cell result'));
  return row;
}

function renderBar(cell, fraction, nameId) {
  const percent = barPercent(fraction);
  const fresh = !cell.querySelector('.bar');
  const bar = fresh ? element('span', 'bar') : cell.querySelector('.bar');
  if (fresh) {
    bar.setAttribute('role', 'progressbar');
    bar.setAttribute('aria-valuemin', '0');
    bar.setAttribute('aria-valuemax', '100');
    bar.append(element('span', 'fill'));
  }
  bar.setAttribute('aria-labelledby', nameId);
  bar.setAttribute('aria-valuenow', String(percent));
  bar.firstChild.style.width = `${percent}%`;
  if (fresh) cell.replaceChildren(bar);
  cell.className = 'cell result';
  cell.title = '';
}

function renderResult(cell, entry, result, checked, nameId) {
  if (result && result.fraction !== undefined && !entry.collides) {
    renderBar(cell, result.fraction, nameId);
    return;
  }
  cell.title = visible(result?.detail ?? '');
  if (!entry.collides && result?.outcome === 'shrunk' && Number.isFinite(result.after_bytes)) {
    const parts = [bold(human(result.after_bytes), 'after')];
    const smaller = smallerText(entry, result);
    if (smaller !== null) parts.push(element('span', 'off', smaller));
    cell.replaceChildren(...parts);
    cell.className = 'cell result good';
    return;
  }
  const said = saidOf(entry, result, checked);
  cell.replaceChildren(...(said ? [said.word] : []));
  cell.className = `cell result${said ? ` ${said.tone}` : ''}`;
}

// A row is written again only when something it shows has changed.
function renderRow(row, entry, index, running) {
  const view = {
    entry, index, running,
    result: state.results.get(entry.path),
    checked: state.checked.has(entry.path),
    tabbable: index === rows.focusIndex,
    total: state.files.length,
  };
  const old = row.view;
  if (old && Object.keys(view).every((key) => old[key] === view[key])) return;
  row.view = view;
  const [tick, name, from, size, result] = row.children;
  const box = tick.firstChild;
  box.checked = view.checked;
  box.disabled = entry.collides || running;
  box.tabIndex = view.tabbable ? 0 : -1;
  // Two files of one name are told apart by their folders.
  box.setAttribute('aria-label', `${visible(entry.name)}, ${visible(folderOf(entry))}`);
  row.setAttribute('aria-posinset', String(index + 1));
  row.setAttribute('aria-setsize', String(view.total));
  name.textContent = visible(entry.name);
  name.title = visible(entry.path);
  from.textContent = visible(entry.source);
  from.title = visible(parentOf(entry));
  size.textContent = human(sizeOf(entry, view.result));
  size.title = size.textContent;
  renderResult(result, entry, view.result, view.checked, name.id);
  row.classList.toggle('out', !view.checked);
  row.classList.toggle('collides', entry.collides);
}

// The rows in view and a few either side; two spacers stand in for the others.
export function rowsInView(queued) {
  if (queued <= WHOLE_LIST) return [0, queued];
  // The list is never taller than the window, whatever its layout says while it settles.
  const height = Math.min(rows.view.height || window.innerHeight, window.innerHeight);
  const first = Math.max(0, Math.floor(rows.view.top / ROW_HEIGHT) - ROWS_AROUND);
  const last = Math.min(queued, Math.ceil((rows.view.top + height) / ROW_HEIGHT) + ROWS_AROUND);
  return [first, Math.max(first, last)];
}

// Started once the page is up: a page that failed to start draws nothing more. `redraw`
// is called after the window or the list changed size or the list scrolled.
export function watchList(redraw) {
  window.addEventListener('resize', redraw);
  const list = byId('rows');
  list.addEventListener('scroll', () => {
    rows.view.top = list.scrollTop;
    redraw();
  }, { passive: true });
  new ResizeObserver(([entry]) => {
    rows.view.height = entry.contentRect.height;
    redraw();
  }).observe(list);
}

function renderTickAll(running) {
  const all = byId('check-all');
  const { eligible } = state.queueFacts;
  all.checked = eligible > 0 && state.checked.size === eligible;
  all.indeterminate = state.checked.size > 0 && state.checked.size < eligible;
  all.disabled = running;
}

export function renderRows(range) {
  const queued = state.files.length;
  const running = isRunning();
  byId('thead').hidden = queued === 0;
  byId('empty').hidden = queued > 0;
  const container = byId('rows');
  container.hidden = queued === 0;
  document.querySelector('.queue').classList.toggle('with-from', state.queueFacts.showFrom);
  renderTickAll(running);

  rows.focusIndex = Math.min(rows.focusIndex, Math.max(0, queued - 1));
  const [first, last] = range ?? rowsInView(queued);
  const wanted = [];
  for (let index = first; index < last; index += 1) {
    const entry = state.files[index];
    let row = rows.byPath.get(entry.path);
    if (!row) {
      row = makeRow();
      rows.byPath.set(entry.path, row);
      rows.pathOf.set(row, entry.path);
    }
    renderRow(row, entry, index, running);
    wanted.push(row);
  }
  placeRows(container, wanted);
  container.style.setProperty('--above', `${first * ROW_HEIGHT}px`);
  container.style.setProperty('--below', `${(queued - last) * ROW_HEIGHT}px`);
}

// Puts the wanted rows in the list in order, moving as few as it can: a row that has the
// focus stays where it is unless it leaves the view.
function placeRows(container, wanted) {
  const keep = new Set(wanted);
  for (const [path, row] of rows.byPath) {
    if (keep.has(row)) continue;
    if (row.contains(document.activeElement)) container.focus({ preventScroll: true });
    row.remove();
    rows.byPath.delete(path);
  }
  let cursor = container.firstElementChild;
  for (const row of wanted) {
    if (row === cursor) cursor = cursor.nextElementSibling;
    else container.insertBefore(row, cursor);
  }
}

// The arrow keys, Page Up and Down, Home and End move the keyboard from row to row.
export function onRowsKey(event) {
  const queued = state.files.length;
  if (queued === 0) return;
  const page = Math.max(1, Math.floor(byId('rows').clientHeight / ROW_HEIGHT) - 1);
  const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -queued, End: queued };
  if (!Object.hasOwn(moves, event.key)) return;
  event.preventDefault();
  focusRow(Math.min(queued - 1, Math.max(0, rows.focusIndex + moves[event.key])));
}

function focusRow(index) {
  const container = byId('rows');
  const top = index * ROW_HEIGHT;
  if (top < container.scrollTop) container.scrollTop = top;
  else if (top + ROW_HEIGHT > container.scrollTop + container.clientHeight) {
    container.scrollTop = top + ROW_HEIGHT - container.clientHeight;
  }
  rows.view.top = container.scrollTop;
  rows.focusIndex = index;
  renderRows();
  rows.byPath.get(state.files[index].path)?.querySelector('input').focus({ preventScroll: true });
}

export function onRowFocus(event) {
  const row = rowOf(event);
  const index = row ? state.queueFacts.indexOf.get(rows.pathOf.get(row)) : undefined;
  if (index !== undefined && index !== rows.focusIndex) {
    rows.focusIndex = index;
    renderRows();
  }
  renderNotice();
}

// The notice line: the reason of the row that has the keyboard's focus, else what the
// page says about a drop it did not take.
export function renderNotice() {
  const line = byId('notice');
  const row = document.activeElement?.closest?.('#rows > .row');
  const entry = row ? state.files[state.queueFacts.indexOf.get(rows.pathOf.get(row))] : undefined;
  const detail = entry ? state.results.get(entry.path)?.detail ?? '' : '';
  if (detail !== '') line.replaceChildren(isolated(visible(entry.name)), ': ', isolated(visible(detail)));
  else line.replaceChildren(...(state.notice ? [state.notice] : []));
  line.hidden = line.childNodes.length === 0;
}
