// SPDX-License-Identifier: GPL-2.0-or-later
// Under the picture at the upload notice: what the notice asks, in plain words, from the
// notice's settings in the program's facts (written by the build from notice.conf); and, where
// only a window onto the screen is shown, the notice's own lines, wrapped to the page.
export class NoticeHelp {
  constructor({ element, explanation, lines }) {
    this.element = element;
    this.explanation = explanation;
    this.lines = lines;
    this.facts = null;
    this.shownFor = null;
  }

  setFacts(facts) {
    this.facts = facts && facts.notice ? facts : null;
  }

  reset() {
    this.element.hidden = true;
    this.shownFor = null;
  }

  // The screen's text: the help shows while the notice is on the screen.
  update(rows) {
    const n = this.facts && this.facts.notice;
    const at = !!n && rows.some((r) => r.includes(n.boardNumber)) && rows.some((r) => r.includes(n.alias));
    if (!at) {
      if (!this.element.hidden) this.reset();
      return;
    }
    const lines = rows.map((r) => r.trimEnd()).filter((r) => r.trim() !== '');
    const key = lines.join('\n');
    if (this.shownFor === key) return;
    this.shownFor = key;
    this.explanation.textContent =
      `The notice asks you to upload ("UL") your file ${this.facts.file} to the group's home board, ` +
      `its world headquarters ("WHQ"): ${n.boardName}, dialled with a modem at ${n.boardNumber}. ` +
      `Log on there with the alias ${n.alias}; if the board asks, answer ${n.phone} for the phone ` +
      `number and ${n.dob} for the date of birth.`;
    this.lines.replaceChildren(...lines.map((line) => {
      const p = document.createElement('p');
      p.textContent = line.trim().replace(/\s{3,}/g, '  ');
      return p;
    }));
    this.element.hidden = false;
  }
}
