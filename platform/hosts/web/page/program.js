// SPDX-License-Identifier: GPL-2.0-or-later
// The page's contract with a compiled program: the one place where the page and the program
// meet. A program is NAME.js with NAME.wasm, built from the program and the web host, whose
// every call into the page is in platform/hosts/web/page_link.cpp; it calls the methods of the
// object this module hands it as Module.page, and nothing else of the page.
//
// Events, from the program to the page (the handlers given to new Program):
//   frame(picture)          the picture changed: { pixels, width, height, firstRow, rows, frame }:
//                           pixels the whole picture as RGBA (a view of the program's memory,
//                           valid during the call only), rows firstRow.. the changed ones, frame
//                           the emulated frame it shows. Once each time the program yields
//                           (every change since merged), and once more before `ended`.
//   text(rows, cursor, moved)  the screen's text changed: rows (one string a screen row, code page
//                           437 shown as Unicode), cursor { row, column } (-1 when hidden), moved
//                           (true: the text only scrolled, nothing new was written).
//   tone(hz)                the speaker: a square wave at hz; 0 turns it off.
//   bell()                  the BIOS bell.
//   file-complete: fileComplete(name, bytes)  the program finished a file (closed, in place):
//                           its name and its bytes (a Uint8Array of the page's own).
//   ended(code, why, detail)  the run is over, the last screen and text already handed over. why:
//                           'exit' (the program ended itself, with code), 'break' (Ctrl-C or
//                           Ctrl-Break, 255), 'error' (a run-time error, code its number),
//                           'failure' (the emulation failed, 70), 'aborted' (the runtime stopped,
//                           code null, detail saying why), 'not-loaded' (the program could not be
//                           loaded, code null, detail saying why).
//   waited(progress, onAnimationFrame)  the program yielded: progress is { pictureFrame, frame,
//                           emulatedMs }, the emulated frame the picture shows, the machine's latest
//                           and its clock; onAnimationFrame: it ran on an animation frame.
//
// Requests, from the page to the program (the methods of Program):
//   key(code, key, modifierState)  a key pressed: KeyboardEvent's code and key, and its
//                           getModifierState (a function of a modifier's name).
//   text(text)              text typed as text (a paste, an input method's insertion): the program
//                           takes it whole, NULs and all, and types what can be typed.
//   stop()                  the page drops the run: no more events come from it.
// The page's own state the program reads: options.canvasSize(), the device pixels the picture
// is shown at, { width, height }.
//
// Modifier bits: the program declares at its start which bit is which modifier state (its one
// table, web_mod in web_keys.h), and the page encodes each key's with it.

export class Program {
  // Loads and starts the program `name`; `on` holds the event handlers above.
  constructor(name, on, options) {
    this.name = name;
    this.on = on;
    this.canvasSize = options.canvasSize;
    this.inputs = [];          // waiting for the program, oldest first
    this.modifiers = [];       // [name, bit], as the program declared them
    this.memory = null;        // () => the program's memory, as bytes
    this.picture = null;       // the picture handed over since the last frame event
    this.wakeUp = null;        // resumes the program while it waits
    this.waitsForFrame = false;
    this.timer = 0;
    this.stopped = false;
    this.over = false;
    this.load();
  }

  // --- requests
  key(code, key, modifierState) {
    this.inputs.push({ kind: 'key', code, key, modifierState });
    this.wakeForInput();
  }
  text(text) {
    if (!text) return;
    this.inputs.push({ kind: 'text', code: '', key: text, modifierState: () => false });
    this.wakeForInput();
  }
  stop() {
    this.stopped = true;
    clearTimeout(this.timer);
    this.wakeUp = null;
    this.inputs = [];
  }
  get running() { return !this.stopped && !this.over; }

  // --- the program's side: the calls page_link.cpp makes
  link() {
    return {
      start: (table, memory) => {
        this.memory = memory;
        this.modifiers = table.split(' ').map((entry) => {
          const [state, bit] = entry.split('=');
          return [state, Number(bit)];
        });
      },
      frame: (pointer, width, height, firstRow, rows, frame) => {
        const before = this.picture;
        let first = firstRow, end = firstRow + rows;
        if (before && before.width === width && before.height === height) {
          first = Math.min(first, before.firstRow);
          end = Math.max(end, before.firstRow + before.rows);
        }
        this.picture = { pointer, width, height, firstRow: first, rows: end - first, frame };
      },
      text: (rows, cursorRow, cursorColumn, moved) => {
        if (this.stopped) return;
        this.on.text(rows.split('\n'), { row: cursorRow, column: cursorColumn }, moved);
      },
      tone: (hz) => { if (!this.stopped) this.on.tone(hz); },
      bell: () => { if (!this.stopped) this.on.bell(); },
      fileComplete: (name, bytes) => { if (!this.stopped) this.on.fileComplete(name, bytes); },
      ended: (code, why) => this.end(code, why, ''),
      canvasSize: () => this.canvasSize(),
      peekInput: () => {
        const input = this.inputs[0];
        if (!input) return null;
        if (input.mods === undefined)
          input.mods = this.modifiers.reduce((mods, [state, bit]) => mods | (input.modifierState(state) ? bit : 0), 0);
        return input;
      },
      takeInput: () => this.inputs.shift(),
      wait: (progress, timeoutMs, wakeUp) => {
        if (this.stopped) return;  // never woken: the run is dropped
        this.showPicture();
        this.progress = progress;
        this.wakeUp = wakeUp;
        this.waitsForFrame = timeoutMs < 0;
        if (this.waitsForFrame) requestAnimationFrame(() => this.animationFrame());
        else this.timer = setTimeout(() => this.resume(), timeoutMs);
        this.on.waited(progress, false);
      },
    };
  }

  async load() {
    let factory;
    try {
      factory = (await import(`./${this.name}.js`)).default;
    } catch (e) {
      this.end(null, 'not-loaded', e.message || String(e));
      return;
    }
    if (this.stopped) return;
    try {
      await factory({
        page: this.link(),
        print: (text) => console.log(text),
        printErr: (text) => console.error(text),
        onAbort: (what) => this.end(null, 'aborted', String(what)),
      });
    } catch (e) {
      this.end(null, 'aborted', e.message || String(e));
    }
  }

  end(code, why, detail) {
    if (this.stopped || this.over) return;
    this.over = true;
    this.wakeUp = null;
    clearTimeout(this.timer);
    this.showPicture();
    this.on.ended(code, why, detail);
  }

  showPicture() {
    const p = this.picture;
    if (!p || this.stopped) return;
    this.picture = null;
    const pixels = new Uint8ClampedArray(this.memory().buffer, p.pointer, p.width * p.height * 4);
    this.on.frame({ pixels, width: p.width, height: p.height, firstRow: p.firstRow, rows: p.rows, frame: p.frame });
  }

  // A program waiting for a key or a timeout takes the input now; one that animates takes it
  // at its next animation frame.
  wakeForInput() {
    if (this.wakeUp && !this.waitsForFrame) this.resume();
  }

  resume() {
    if (!this.wakeUp || this.stopped) return;
    clearTimeout(this.timer);
    const wakeUp = this.wakeUp;
    this.wakeUp = null;
    wakeUp();  // runs the program until it waits again or ends
  }

  animationFrame() {
    if (!this.wakeUp || !this.waitsForFrame) return;
    this.resume();
    if (this.running && this.progress) this.on.waited(this.progress, true);
  }
}
