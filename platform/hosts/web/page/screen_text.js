// The screen's text over the picture: one row element per screen row, transparent, so a screen
// reader reads it and a user selects and copies it; a live region that says what text appears,
// not the echo of what the user types; and on a narrow screen, the part of the picture in view
// following the cursor and the latest drawing.
const FILL = /[\u00b7\u2500-\u259f\u25a0\u25aa\u25ac\u2219\u2022]+/g;  // field fill, lines, blocks
const ECHO_MS = 3000;  // a typed key whose echo has not come by then has none

export class ScreenText {
  constructor({ stage, viewport, mirror, announcer, onCursor }) {
    this.stage = stage;
    this.viewport = viewport;
    this.mirror = mirror;
    this.announcer = announcer;
    this.onCursor = onCursor;
    this.rows = [];      // what the row elements show
    this.elements = [];
    this.pending = null; // the latest text from the program, shown at the next animation frame
    this.typed = [];     // keys typed whose echo is still to come: { ch, at }
    this.cursor = { row: -1, column: -1 };
    new ResizeObserver(() => this.fit()).observe(stage);
  }

  // A new run: a blank screen, nothing waiting to be said.
  reset() {
    this.pending = null;
    this.typed = [];
    this.setRows([]);
    this.announcer.textContent = '';
  }

  // The program's text changed: kept until the next animation frame, so a burst of changes
  // costs one update of the page.
  update(text, cursorRow, cursorColumn, moved) {
    const first = !this.pending;
    this.pending = { rows: text.split('\n'), cursorRow, cursorColumn,
                     moved: moved || (this.pending && this.pending.moved) };
    if (first) requestAnimationFrame(() => this.apply());
  }

  // What the user typed: its echo on the screen is not news.
  typedText(text) {
    const at = performance.now();
    for (const ch of text) if (ch >= ' ') this.typed.push({ ch: ch.toUpperCase(), at });
  }
  typedErase() { this.typed.push({ ch: '\b', at: performance.now() }); }
  forgetTyped() { this.typed = []; }

  apply() {
    const p = this.pending;
    this.pending = null;
    if (!p) return;
    const now = performance.now();
    this.typed = this.typed.filter((t) => now - t.at < ECHO_MS);
    const said = [];  // each row's news
    let first = 80, last = -1;
    for (let r = 0; r < p.rows.length; ++r) {
      const before = this.rows[r] || '', after = p.rows[r];
      if (before === after) continue;
      const news = [];
      for (const run of changedRuns(before, after)) {
        first = Math.min(first, run.start);
        last = Math.max(last, run.end - 1);
        if (!p.moved) news.push(this.news(run.text));
      }
      said.push(news.join(' '));
    }
    this.setRows(p.rows);
    const news = said.map((s) => s.replace(FILL, ' ').replace(/\s+/g, ' ').trim()).filter((s) => s).join('\n');
    if (news) this.announcer.textContent = news;
    this.cursor = { row: p.cursorRow, column: p.cursorColumn };
    this.onCursor(this.cursor, this.cellSize());
    this.follow(first, last, p.cursorColumn);
  }

  // The part of a changed run that is news: what is left when the echo of keys the user typed
  // (its end, as the program echoes them in order) is cut off; those keys leave the queue. A
  // run left blank after a Backspace is that key's echo.
  news(text) {
    const chars = [...text.replace(FILL, ' ').toUpperCase()];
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
  // mask's literals passed over); 0 when a letter or digit in it was not typed.
  echoes(chars) {
    let at = 0, matched = 0;
    for (const ch of chars) {
      if (ch === ' ' && (at >= this.typed.length || this.typed[at].ch !== ' ')) continue;
      let i = at;
      while (i < this.typed.length && this.typed[i].ch !== ch) ++i;
      if (i < this.typed.length) {
        at = i + 1;
        ++matched;
      } else if (/[\p{L}\p{N}]/u.test(ch)) {
        return 0;
      }
    }
    return matched ? at : 0;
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
      if (text !== this.rows[r] || this.elements[r].textContent === '') this.elements[r].textContent = text || '\u200b';
    }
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
}

// The runs of cells that differ between two rows, with the new row's text over each.
function changedRuns(before, after) {
  const a = [...before], b = [...after];
  const n = Math.max(a.length, b.length);
  const runs = [];
  let start = -1;
  for (let c = 0; c <= n; ++c) {
    const differs = c < n && (a[c] || ' ') !== (b[c] || ' ');
    if (differs && start < 0) start = c;
    if (!differs && start >= 0) {
      runs.push({ start, end: c, text: b.slice(start, c).join('') });
      start = -1;
    }
  }
  return runs;
}
