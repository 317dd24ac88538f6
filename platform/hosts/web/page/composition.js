// SPDX-License-Identifier: GPL-2.0-or-later
// What an input method is composing (a phone keyboard's word, an IME's candidate), shown at the
// program's cursor underlined, as input methods show it; it is typed when the composition ends.
export class Composition {
  constructor(element) {
    this.element = element;
  }

  show(text) {
    if (this.element.textContent !== text) this.element.textContent = text;
    this.element.hidden = !text;
  }

  // At the cursor's cell, in the cells' size.
  place(cursor, cell) {
    const s = this.element.style;
    s.left = `${Math.max(0, cursor.column) * cell.width}px`;
    s.top = `${Math.max(0, cursor.row) * cell.height}px`;
    s.fontSize = `${Math.max(1, cell.height * 0.8)}px`;
    s.lineHeight = `${cell.height}px`;
  }
}
