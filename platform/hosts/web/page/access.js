// SPDX-License-Identifier: GPL-2.0-or-later
// What a screen reader is told of the form, from the form's own table of fields
// (appform-facts.json): the input element carries the current field's text as its value, the
// field's prompt as its name and its length and what it takes as its description; the cursor's
// row and column are part of the description wherever the cursor is.
const FILL = /[\u00b7\u2219]/;
const LITERAL_NAMES = { '(': 'brackets', ')': 'brackets', '-': 'dash', '/': 'slash', '.': 'dot', ':': 'colon' };

// The form's fields as the page uses them: 0-based row and column.
export function formFields(facts) {
  return (facts && facts.fields || []).map((f) => ({
    prompt: f.prompt, row: f.row - 1, column: f.column - 1, mask: f.mask,
    name: f.prompt.trim().replace(/:$/, ''),
  }));
}

// The field on screen row `row` of `rows`, or null: its prompt must stand at the row's start.
export function fieldOn(fields, rows, row) {
  const f = fields.find((field) => field.row === row);
  return f && (rows[row] || '').startsWith(f.prompt.trimEnd()) ? f : null;
}

// What the user typed into `field`: its cells up to the last one typed, fill as blanks, the
// mask's literals as they stand between typed cells; empty when nothing was typed.
export function fieldValue(rows, field) {
  const cells = [...(rows[field.row] || '')].slice(field.column, field.column + field.mask.length);
  let end = 0;
  cells.forEach((ch, i) => {
    const cell = field.mask[i];
    if ((cell === 'A' || cell === '0' || cell === ' ') && ch !== ' ' && !FILL.test(ch)) end = i + 1;
  });
  return cells.slice(0, end).map((ch) => (FILL.test(ch) ? ' ' : ch)).join('');
}

// The field's length and what it takes, in words.
export function describeField(field) {
  const cells = [...field.mask];
  const letters = cells.filter((c) => c === 'A').length;
  const digits = cells.filter((c) => c === '0').length;
  const literals = [...new Set(cells.filter((c) => c !== 'A' && c !== '0' && c !== ' ' && c !== '_')
    .map((c) => LITERAL_NAMES[c] || `"${c}"`))];
  const parts = [];
  if (letters) parts.push(`up to ${letters} letters, digits or blanks`);
  if (digits) parts.push(`${digits} digits`);
  let text = `${field.name}: ${parts.join(' and ')}`;
  if (literals.length) text += `; the ${literals.join(' and ')} are filled in`;
  return `${text}. Enter ends the field, Backspace takes a character back.`;
}

// Whether any field on the screen holds something typed: a form with an answer in it.
export function answered(fields, rows) {
  return fields.some((f) => fieldOn(fields, rows, f.row) && fieldValue(rows, f) !== '');
}

export class FieldReader {
  constructor({ input, help, place }) {
    this.input = input;
    this.help = help;    // the element that describes the field
    this.place = place;  // the element that says where the cursor is
    this.label = input.getAttribute('aria-label');
    this.fields = [];
    this.rows = [];
    this.value = '';     // what the input element holds, as the page set it
  }

  setFacts(facts) { this.fields = formFields(facts); }

  // The column where a field starts on `row`, for the screen's news; -1 when none is there.
  fieldColumn(row, text) {
    const f = this.fields.find((field) => field.row === row);
    return f && text.startsWith(f.prompt.trimEnd()) ? f.column : -1;
  }

  answered() { return answered(this.fields, this.rows); }

  reset() {
    this.rows = [];
    this.show(null, { row: -1, column: -1 });
  }

  // A screen's text and cursor. `composing`: an input method owns the element's value now.
  update(rows, cursor, composing) {
    this.rows = rows;
    const field = cursor.row >= 0 ? fieldOn(this.fields, rows, cursor.row) : null;
    this.show(field, cursor, composing);
  }

  show(field, cursor, composing) {
    const label = field ? field.name : this.label;
    if (this.input.getAttribute('aria-label') !== label) this.input.setAttribute('aria-label', label);
    const help = field ? describeField(field) : '';
    if (this.help.textContent !== help) this.help.textContent = help;
    const place = cursor.row >= 0 ? `Row ${cursor.row + 1}, column ${cursor.column + 1}.` : '';
    if (this.place.textContent !== place) this.place.textContent = place;
    if (composing) return;
    const value = field ? fieldValue(this.rows, field) : '';
    if (this.input.value !== value) this.input.value = value;
    this.value = value;
    // The caret where the program's cursor is in the field.
    const at = field ? Math.max(0, Math.min(value.length, cursor.column - field.column)) : 0;
    if (document.activeElement === this.input) this.input.setSelectionRange(at, at);
  }
}
