// SPDX-License-Identifier: GPL-2.0-or-later
// The screen's text over the picture: one row element per screen row, transparent, so a screen
// reader reads it and a user selects and copies it; a live region that says what text appears,
// not the echo of what the user types; and on a narrow screen, the part of the picture in view
// following the cursor and the latest drawing.
// Dots, lines and blocks: the screen's drawing, not words to say.
const DRAWING = /[\u00b7\u2500-\u259f\u25a0\u25aa\u25ac\u2219\u2022]+/g;
// A typed key whose echo has not come by then has none; generous, as a busy machine may take
// seconds to run what was typed ahead.
const ECHO_MS = 15000;

// The news on the screen: what the user typed is echoed by the program, and that is not news.
export class Echoes {
  constructor() {
    this.typed = [];  // keys typed whose echo is still to come: { ch, at }
  }

  typedText(text, at) {
    for (const ch of text) if (ch >= ' ') this.typed.push({ ch: ch.toUpperCase(), at });
  }
  typedErase(at) { this.typed.push({ ch: '\b', at }); }
  forget() { this.typed = []; }
  // Keys typed by `now - ECHO_MS` have no echo to come.
  expire(now) { this.typed = this.typed.filter((t) => now - t.at < ECHO_MS); }

  // The part of a changed run that is news: what is left when the echo of keys the user typed
  // (its end, as the program echoes them in order) is cut off; those keys leave the queue. A
  // run left blank after a Backspace is that key's echo.
  news(text) {
    const chars = [...text.replace(DRAWING, ' ').toUpperCase()];
    if (chars.every((ch) => ch === ' ')) {
      const i = this.typed.findIndex((t) => t.ch === '\b');
      if (i >= 0) this.typed.splice(0, i + 1);
      return '';
    }
    for (let s = 0; s < chars.length; ++s) {
      const used = this.echoes(chars.slice(s));
      if (used > 0) {
        this.typed.splice(0, used);
        return [...text].slice(0, s).join('');
      }
    }
    return text;
  }

  // How many queued keys `chars` echoes in order (keys the program did not take skipped, the
  // mask's literals passed over); 0 when it does not start with a typed key or a letter or
  // digit in it was not typed.
  echoes(chars) {
    let at = 0, matched = 0;
    for (const ch of chars) {
      if (ch === ' ' && (at >= this.typed.length || this.typed[at].ch !== ' ')) continue;
      let i = at;
      while (i < this.typed.length && this.typed[i].ch !== ch) ++i;
      if (i < this.typed.length) {
        at = i + 1;
        ++matched;
      } else if (matched === 0 || /[\p{L}\p{N}]/u.test(ch)) {
        return 0;  // an echo starts with a typed key
      }
    }
    return matched ? at : 0;
  }
}

// What changed from rows `before` to rows `after`: the news to say (a line for each row with
// some, fill and runs of blanks squeezed; nothing when the text only `moved`), and the first and
// last column that changed (last < first: none).
// `fieldAt(row, text)`, when given, is the column where a form's field starts on that row (-1:
// none): what is typed there is the user's own, so only the row's text before it is news.
export function screenNews(before, after, moved, echoes, fieldAt = () => -1) {
  const said = [];
  let first = 80, last = -1;
  for (let r = 0; r < after.length; ++r) {
    const was = before[r] || '', now = after[r];
    if (was === now) continue;
    const run = changedSpan(was, now);
    if (!run) continue;
    first = Math.min(first, run.start);
    last = Math.max(last, run.end - 1);
    if (moved) continue;
    const field = fieldAt(r, now);
    if (field < 0) {
      said.push(echoes.news(run.text));
    } else {
      const prompt = changedSpan([...was].slice(0, field).join(''), [...now].slice(0, field).join(''));
      if (prompt) said.push(prompt.text);
      // The echo is told apart by where it stands: keys waiting for one would only mistake
      // later text for it.
      echoes.forget();
    }
  }
  const news = said.map((s) => s.replace(DRAWING, ' ').replace(/\s+/g, ' ').trim()).filter((s) => s).join('\n');
  return { news, first, last };
}

export class ScreenText {
  constructor({ stage, viewport, mirror, announcer, onCursor, onText }) {
    this.stage = stage;
    this.viewport = viewport;
    this.mirror = mirror;
    this.announcer = announcer;
    this.onCursor = onCursor;
    this.rows = [];      // what the row elements show
    this.elements = [];
    this.pending = null; // the latest text from the program, shown at the next animation frame
    this.echoes = new Echoes();
    this.cursor = { row: -1, column: -1 };
    this.fieldAt = () => -1;  // where a form's field starts on a row (see screenNews)
    this.fillRuns = null;     // a form's empty cells in a row, not read out (access.js fillRuns)
    this.onText = onText || (() => {});
    this.stale = false;       // the row elements hold an earlier scroll position's text
    new ResizeObserver(() => this.fit()).observe(stage);
  }

  // A new run: a blank screen, nothing waiting to be said.
  reset() {
    this.pending = null;
    this.echoes.forget();
    this.setRows([]);
    this.announcer.textContent = '';
  }

  // One announcement, added to the live region after the ones before it, so that a screen
  // reader says each in order (a paste runs through several fields within a frame); the
  // oldest go once there are more than a screen's worth.
  say(line) {
    const e = document.createElement('p');
    e.textContent = line;
    this.announcer.append(e);
    while (this.announcer.childElementCount > 25) this.announcer.firstElementChild.remove();
  }

  // A `text` event: kept until the next animation frame, so a burst of changes costs one
  // update of the page.
  update(rows, cursor, moved) {
    const first = !this.pending;
    this.pending = { rows, cursor, moved: moved || (this.pending && this.pending.moved) };
    if (first) requestAnimationFrame(() => this.apply());
  }

  // What the user typed: its echo on the screen is not news.
  typedText(text) { this.echoes.typedText(text, performance.now()); }
  typedErase() { this.echoes.typedErase(performance.now()); }
  forgetTyped() { this.echoes.forget(); }

  // Shows the latest text now. At the end of a run (`final`) its last screen is read at once,
  // and a picture that only scrolled is written out as it now stands.
  apply(final = false) {
    const p = this.pending;
    this.pending = null;
    if (!p) {
      if (final && this.stale) this.setRows(this.rows);
      return;
    }
    this.echoes.expire(performance.now());
    const { news, first, last } = screenNews(this.rows, p.rows, p.moved, this.echoes, this.fieldAt);
    const rowsChanged = changedRows(this.rows, p.rows);
    // Text that only scrolled (the roster's bounce) stays in the row elements as it was first
    // written: a screen reader finds the picture's text once, not a new copy for each step.
    if (!final && p.moved && this.rows.some((row) => row.trim() !== '')) {
      this.rows = p.rows.slice();
      this.stale = true;
    } else {
      this.setRows(p.rows);
    }
    this.onText(p.rows, p.cursor);
    for (const line of news ? news.split('\n') : []) this.say(line);
    this.cursor = p.cursor;
    this.onCursor(this.cursor, this.cellSize());
    this.follow(first, last, p.cursor.column);
    this.followRows(p.moved ? { first: 0, last: -1 } : rowsChanged, p.cursor.row);
  }

  setRows(rows) {
    while (this.elements.length < rows.length) {
      const e = document.createElement('div');
      this.mirror.append(e);
      this.elements.push(e);
    }
    for (let r = 0; r < this.elements.length; ++r) {
      const text = rows[r] || '';
      // An empty row still takes its line, and copies as an empty line.
      if (this.stale || text !== this.rows[r] || this.elements[r].textContent === '') {
        showRow(this.elements[r], text || '\u200b', this.fillRuns);
      }
    }
    this.stale = false;
    this.rows = rows.slice();
    this.fit();
  }

  cellSize() {
    const r = this.stage.getBoundingClientRect();
    const rows = Math.max(this.rows.length, 25);
    return { width: r.width / 80, height: r.height / rows };
  }

  // Each row's glyphs stand over the picture's cells: the row's height as the font's line,
  // the letter spacing making every advance one cell wide.
  fit() {
    const cell = this.cellSize();
    if (!(cell.width > 0)) return;
    if (this.fitted && this.fitted.width === cell.width && this.fitted.height === cell.height) return;
    this.fitted = cell;
    const size = Math.max(1, cell.height * 0.8);
    const probe = document.createElement('canvas').getContext('2d');
    probe.font = `${size}px ${getComputedStyle(this.mirror).fontFamily}`;
    const advance = probe.measureText('M'.repeat(80)).width / 80;
    this.mirror.style.fontSize = `${size}px`;
    this.mirror.style.lineHeight = `${cell.height}px`;
    this.mirror.style.letterSpacing = `${cell.width - advance}px`;
    this.onCursor(this.cursor, cell);
  }

  // A picture wider than its window (a narrow portrait screen) shows the columns that changed
  // last and the cursor, as a small terminal does with rows.
  follow(first, last, cursorColumn) {
    const v = this.viewport;
    if (v.scrollWidth <= v.clientWidth + 1) return;
    const cellWidth = this.cellSize().width;
    const columns = Math.floor(v.clientWidth / cellWidth);
    let left = Math.round(v.scrollLeft / cellWidth);
    const keep = (a, b) => {
      if (a < left) left = a;
      if (b >= left + columns) left = b - columns + 1;
    };
    if (last >= first) {
      if (last - first < columns) keep(first, last);
      else if (left < first || left + columns - 1 > last) left = first;
    }
    if (cursorColumn >= 0) keep(Math.max(0, cursorColumn - 2), Math.min(79, cursorColumn + 2));
    left = Math.max(0, Math.min(80 - columns, left));
    // Whole CSS pixels at whole cells: the picture stays on the device's pixel grid.
    v.scrollLeft = Math.round(left * cellWidth);
  }

  // A window lower than the screen (a phone on its side, an on-screen keyboard up) shows the
  // cursor's row and the rows drawn last, as a short terminal does.
  followRows({ first, last }, cursorRow) {
    const v = this.viewport;
    if (v.scrollHeight <= v.clientHeight + 1) return;
    const cellHeight = this.cellSize().height;
    const rows = Math.max(1, Math.floor(v.clientHeight / cellHeight));
    let top = Math.round(v.scrollTop / cellHeight);
    const keep = (a, b) => {
      if (b - a >= rows) b = a + rows - 1;
      if (a < top) top = a;
      if (b >= top + rows) top = b - rows + 1;
    };
    if (last >= first) keep(first, last);
    if (cursorRow >= 0) keep(cursorRow, cursorRow);
    top = Math.max(0, Math.min(Math.max(this.rows.length, 25) - rows, top));
    // From the top of a row, past the frame's padding.
    v.scrollTop = top > 0 ? Math.round(top * cellHeight + parseFloat(getComputedStyle(v).paddingTop)) : 0;
  }
}

// A row's text in its element; a form's empty cells (`fillRuns`: the fill, with the mask's
// literals among it) are there to be copied but not read out as a run of dots and punctuation.
function showRow(element, text, fillRuns) {
  if (!fillRuns || !fillRuns.test(text)) {
    element.textContent = text;
    return;
  }
  element.replaceChildren(...text.split(fillRuns).filter((part) => part).map((part) => {
    if (!fillRuns.test(part)) return document.createTextNode(part);
    const fill = document.createElement('span');
    fill.setAttribute('aria-hidden', 'true');
    fill.textContent = part;
    return fill;
  }));
}

// The first and last row that differ between two screens (last < first: none).
export function changedRows(before, after) {
  let first = after.length, last = -1;
  for (let r = 0; r < Math.max(before.length, after.length); ++r) {
    if ((before[r] || '') === (after[r] || '')) continue;
    first = Math.min(first, r);
    last = r;
  }
  return { first, last };
}

// The cells from the first to the last that differ between two rows, with the new row's text
// over them: a word drawn over another keeps its letters that happen to stand where they were.
export function changedSpan(before, after) {
  const a = [...before], b = [...after];
  const n = Math.max(a.length, b.length);
  const differs = (c) => (a[c] || ' ') !== (b[c] || ' ');
  let start = 0, end = n;
  while (start < n && !differs(start)) ++start;
  if (start === n) return null;
  while (!differs(end - 1)) --end;
  return { start, end, text: b.slice(start, end).join('') };
}
