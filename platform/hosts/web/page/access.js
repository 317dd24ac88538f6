// SPDX-License-Identifier: GPL-2.0-or-later
// What a visitor is told of a program's form, from the form's own facts (NAME-facts.json,
// written by the build from the program's tables): the input element carries the current
// field's text as its value, the field's prompt as its name and its rule (what it takes, and
// that Enter ends it) as its description, which is also shown beside the picture; the cursor's
// row and column are part of the description wherever the cursor is.
const LITERAL_NAMES = { '(': 'brackets', ')': 'brackets', '-': 'dash', '/': 'slash', '.': 'dot', ':': 'colon' };

// The form's fields as the page uses them: 0-based row and column, and from the facts' rules
// the fill character, what each cell takes ('' for a literal) and the literals as shown.
export function formFields(facts) {
  const cells = (facts && facts.cells) || {};
  const takes = (c) => (Object.prototype.hasOwnProperty.call(cells, c) ? cells[c] : '');
  return (facts && facts.fields || []).map((f) => ({
    prompt: f.prompt, row: f.row - 1, column: f.column - 1, mask: f.mask,
    name: f.prompt.trim().replace(/:$/, ''),
    fill: facts.fill,
    takes: [...f.mask].map(takes),
    literals: [...new Set([...f.mask].filter((c) => !takes(c)).map((c) => (c === facts.blank ? ' ' : c)))],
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
    if (field.takes[i] && ch !== ' ' && ch !== field.fill) end = i + 1;
  });
  return cells.slice(0, end).map((ch) => (ch === field.fill ? ' ' : ch)).join('');
}

// The field's rule: its length and what it takes, in words, and that Enter ends it.
export function fieldRule(field) {
  const counts = new Map();
  for (const takes of field.takes) if (takes) counts.set(takes, (counts.get(takes) || 0) + 1);
  const literals = [...new Set(field.literals.filter((c) => c !== ' ').map((c) => LITERAL_NAMES[c] || `"${c}"`))];
  let text = [...counts].map(([takes, n]) => `up to ${n} ${takes}`).join(' and ');
  if (literals.length) text += `; the ${literals.join(' and ')} are filled in`;
  return `${text}. Enter ends the field.`;
}

// The field's name and its rule, as a screen reader is told them.
export function describeField(field) {
  return `${field.name}: ${fieldRule(field)}`;
}

// The runs of a row that are a field's fill, with the mask's literals among it (the brackets
// and dash of an empty phone number): there to be copied, not read out. null: no form.
export function fillRuns(fields) {
  if (!fields.length) return null;
  const inClass = (chars) => chars.map((c) => c.replace(/[\\\]^-]/g, '\\$&')).join('');
  const fill = inClass([fields[0].fill]);
  const literals = inClass([...new Set(fields.flatMap((f) => f.literals))].filter((c) => c !== ' '));
  const around = literals ? `[${literals}]?` : '';
  return new RegExp(`(${around}(?:[${fill}]+[${literals} ]?)+)`);
}

// Whether any field on the screen holds something typed: a form with an answer in it.
export function answered(fields, rows) {
  return fields.some((f) => fieldOn(fields, rows, f.row) && fieldValue(rows, f) !== '');
}

export class FieldReader {
  constructor({ input, help, place }) {
    this.input = input;
    this.help = help;    // the element that describes the field, shown beside the picture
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
    if (this.help.textContent !== help) {
      const name = document.createElement('strong');
      if (field) name.textContent = `${field.name}:`;
      this.help.replaceChildren(...(field ? [name, ` ${fieldRule(field)}`] : []));
    }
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
