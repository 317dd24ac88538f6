// The page: loads a program's module, resumes it on each animation frame, shows its picture
// and its text, hands it the keys and text typed or pasted, plays its tone and offers the file
// it completes.
import { ScreenText } from './screen_text.js';

const canvas = document.getElementById('screen');
const input = document.getElementById('keys');
const stage = document.getElementById('stage');
const mirror = document.getElementById('mirror');
const context = canvas.getContext('2d', { alpha: false });
const statusLine = document.getElementById('status');
const download = document.getElementById('download');
const restart = document.getElementById('restart');
const choices = document.querySelectorAll('nav button[data-program]');

const screenText = new ScreenText({
  stage, viewport: document.getElementById('viewport'), mirror,
  announcer: document.getElementById('announce'),
  // The input element sits at the cursor, so an input method's suggestions show beside it.
  onCursor: (cursor, cell) => {
    input.style.left = `${Math.max(0, cursor.column) * cell.width}px`;
    input.style.top = `${Math.max(0, cursor.row) * cell.height}px`;
  },
});

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'OS']);

let run = null;      // the program now on the page
let runs = 0;

// What the page presented, for measurements: window.pageStats.
const stats = { firstFrameAt: 0, ticks: 0, ticksWithLatest: 0, pictures: 0,
                startedAt: 0, emulatedMs: 0, realMs: 0, shownFrame: -1, rowsPut: 0 };
window.pageStats = stats;

// --- sound: the speaker as a square wave, started by the first key or click
const speaker = { context: null, gain: null, oscillator: null, hz: 0 };
function startAudio() {
  if (speaker.context || !window.AudioContext) return;
  speaker.context = new AudioContext();
  speaker.oscillator = speaker.context.createOscillator();
  speaker.oscillator.type = 'square';
  speaker.gain = speaker.context.createGain();
  speaker.gain.gain.value = 0;
  speaker.oscillator.connect(speaker.gain).connect(speaker.context.destination);
  speaker.oscillator.start();
  setTone(speaker.hz);
}
function setTone(hz) {
  speaker.hz = hz;
  if (!speaker.context) return;
  const t = speaker.context.currentTime;
  speaker.gain.gain.cancelScheduledValues(t);  // a bell's end must not cut the tone
  if (hz > 0) speaker.oscillator.frequency.setValueAtTime(hz, t);
  speaker.gain.gain.setValueAtTime(hz > 0 ? 0.08 : 0, t);
}
function ringBell() {
  if (!speaker.context || speaker.hz > 0) return;
  const t = speaker.context.currentTime;
  speaker.oscillator.frequency.setValueAtTime(896, t);
  speaker.gain.gain.setValueAtTime(0.08, t);
  speaker.gain.gain.setValueAtTime(0, t + 0.25);
}

// --- runs
function choose(name) {
  for (const b of choices) b.setAttribute('aria-pressed', String(b.dataset.program === name));
  if (location.hash !== '#' + name) history.replaceState(null, '', '#' + name);
  start(name);
}

async function start(name) {
  const id = ++runs;
  run = null;
  setTone(0);
  statusLine.textContent = '';
  restart.hidden = true;
  withdrawFile();
  screenText.reset();
  let factory;
  try {
    factory = (await import(`./${name}.js`)).default;
  } catch (e) {
    if (id === runs) statusLine.textContent = `The program could not be loaded: ${e.message}`;
    return;
  }
  if (id !== runs) return;
  const module = {
    webKeys: [],
    webCanvasSize: canvasPixels,
    webWaitFor: (ms) => waitFor(module, ms),
    webTone: setTone,
    webBell: ringBell,
    webText: (rows, cursorRow, cursorColumn, moved) => {
      if (run && run.id === id) screenText.update(rows, cursorRow, cursorColumn, moved);
    },
    webEnded: (code) => ended(id, code),
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onAbort: (what) => stopped(id, what),
    preRun: [() => {
      // The text files rename a finished file into place: that is when it is complete.
      const rename = module.FS.rename;
      module.FS.rename = (from, to) => {
        rename(from, to);
        completed(id, module, to);
      };
    }],
  };
  run = { id, name, module, ended: false };
  stats.startedAt = performance.now();
  try {
    await factory(module);
  } catch (e) {
    stopped(id, e.message || String(e));
    return;
  }
  draw(module);
  input.focus({ preventScroll: true });
}

function ended(id, code) {
  if (!run || run.id !== id) return;
  run.ended = true;
  setTone(0);
  // 255 is the break key's code: the program stopped where it was, and its file unfinished.
  // 70: the emulation itself failed (said on the console).
  const why = code === 255 ? ': broken off (Ctrl-C): no file'
    : code === 70 ? ': internal error' : '';
  statusLine.textContent = `The program has ended${why} (exit code ${code}).`;
  restart.hidden = false;
}

function stopped(id, what) {
  if (!run || run.id !== id) return;
  run.ended = true;
  setTone(0);
  statusLine.textContent = `The program stopped: ${what}.`;
  restart.hidden = false;
}

// A file the program has finished (written and renamed into place) is offered as a download.
function completed(id, module, path) {
  if (!run || run.id !== id) return;
  const name = path.split('/').pop();
  const bytes = module.FS.readFile(path);
  withdrawFile();
  download.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  download.download = name;
  download.textContent = `Download ${name} (${bytes.length} bytes)`;
  download.hidden = false;
}
function withdrawFile() {
  if (download.href) URL.revokeObjectURL(download.href);
  download.removeAttribute('href');
  download.removeAttribute('download');
  download.hidden = true;
}

// --- resuming the program: on the next animation frame while it animates, after a timeout or
// at the next key while it waits for one
let frameRequested = false;
function waitFor(module, ms) {
  if (ms < 0) {
    module.webWaitsForFrame = true;
    if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(tick);
    }
  } else {
    module.webWaitsForFrame = false;
    module.webTimer = setTimeout(() => resume(module), ms);
  }
}

function resume(module) {
  if (!run || run.module !== module || !module.webWake) return;
  clearTimeout(module.webTimer);
  const wake = module.webWake;
  module.webWake = null;
  wake();
  draw(module);
}

function tick() {
  frameRequested = false;
  if (!run) return;
  const m = run.module;
  if (m.webWake && m.webWaitsForFrame) {
    resume(m);
    // Every animation frame the program animates through should show its latest frame.
    if (m.webMachine) {
      ++stats.ticks;
      if (m.webMachine.pictureFrame === m.webMachine.frame) ++stats.ticksWithLatest;
    }
  }
}

function draw(m) {
  if (m.webMachine) {
    stats.emulatedMs = m.webMachine.emulatedMs;
    stats.realMs = performance.now() - stats.startedAt;
  }
  if (!m.webPictureChanged) return;
  m.webPictureChanged = false;
  const p = m.webPicture;
  if (canvas.width !== p.width || canvas.height !== p.height) {
    canvas.width = p.width;
    canvas.height = p.height;
  }
  const image = new ImageData(new Uint8ClampedArray(p.pixels.buffer, p.pixels.byteOffset, p.pixels.length),
                              p.width, p.height);
  context.putImageData(image, 0, 0, 0, p.firstRow, p.width, p.rows);
  stats.shownFrame = p.frame;
  stats.rowsPut += p.rows;
  ++stats.pictures;
  if (!stats.firstFrameAt) stats.firstFrameAt = performance.now();
}

// --- the canvas's size. Each canvas pixel is one device pixel exactly: the browser then shows
// the picture as it is, where any other size has it filter the whole canvas again on every
// frame that changes it; the program scales its picture to these pixels sharply.
let canvasPixels = { width: 960, height: 720 };

// Sizes the picture's stage, which the canvas fills, to a 4:3 box of whole device pixels, as
// large as the layout allows it.
function snapCanvas() {
  const scale = window.devicePixelRatio || 1;
  stage.style.width = stage.style.height = '';
  const box = stage.getBoundingClientRect();
  const width = Math.max(4, Math.floor(box.width * scale / 4 + 1e-6) * 4);
  stage.style.width = `${width / scale}px`;
  stage.style.height = `${width * 3 / 4 / scale}px`;
}

function setCanvasPixels(width, height) {
  canvasPixels = { width: Math.max(1, width), height: Math.max(1, height) };
  if (run) run.module.webCanvasSize = canvasPixels;
}

// The device pixels the canvas covers, as the browser has placed it.
const pixelObserver = new ResizeObserver((entries) => {
  const e = entries[entries.length - 1];
  const device = e.devicePixelContentBoxSize && e.devicePixelContentBoxSize[0];
  const scale = window.devicePixelRatio || 1;
  if (device) setCanvasPixels(device.inlineSize, device.blockSize);
  else setCanvasPixels(Math.round(e.contentRect.width * scale), Math.round(e.contentRect.height * scale));
});
try {
  pixelObserver.observe(canvas, { box: 'device-pixel-content-box' });
} catch {
  pixelObserver.observe(canvas);
}
// The layout follows the window; a new device scale (another screen, a zoom) comes as a resize
// or as a change of the resolution the page matches.
window.addEventListener('resize', snapCanvas);
(function watchScale() {
  matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
    .addEventListener('change', () => { snapCanvas(); watchScale(); }, { once: true });
})();
snapCanvas();

// --- keys and text, all through the input element over the picture. Hardware keys are taken
// at keydown (which then types nothing into the element); an on-screen keyboard or an input
// method sends keydowns that name no key and then text, taken from the input events.
function takes() { return run && !run.ended; }
function wake() { if (!run.module.webWaitsForFrame) resume(run.module); }
function sendKey(code, key, mods) {
  run.module.webKeys.push({ code, key, mods });
  if (key === 'Backspace') screenText.typedErase();
  else if ([...key].length === 1 && !(mods & 6)) screenText.typedText(key);
  else if (code === 'KeyC' && mods & 2) screenText.forgetTyped();
  wake();
}
const TEXT_PIECE = 256;  // characters: the program takes text in pieces of this many at most
function sendText(text) {
  if (!text) return;
  const chars = [...text];
  for (let i = 0; i < chars.length; i += TEXT_PIECE)
    run.module.webKeys.push({ text: chars.slice(i, i + TEXT_PIECE).join('') });
  screenText.typedText(text);
  wake();
}
// Text selected on the screen, outside the input element: Ctrl-C then copies it.
function selectionToCopy() {
  const s = document.getSelection();
  return s && !s.isCollapsed && !input.contains(s.anchorNode) && String(s) !== '';
}

// The text over the picture only while some of it is selected (see page.css).
document.addEventListener('selectionchange', () => {
  const s = document.getSelection();
  mirror.classList.toggle('selected', !!s && !s.isCollapsed && mirror.contains(s.anchorNode));
});

input.addEventListener('keydown', (e) => {
  startAudio();
  if (!takes() || e.isComposing || e.keyCode === 229 || e.key === 'Unidentified' || e.key === 'Process') return;
  if (e.metaKey || MODIFIER_KEYS.has(e.key)) return;
  // Tab and Shift-Tab move the focus on, as everywhere on the web: no keyboard trap.
  if (e.key === 'Tab' && !e.ctrlKey && !e.altKey) return;
  // Ctrl-V and Shift-Insert paste: the paste event brings the text.
  if ((e.ctrlKey && !e.altKey && e.code === 'KeyV') || (e.shiftKey && e.code === 'Insert')) return;
  if (e.ctrlKey && (e.code === 'KeyC' || e.code === 'Insert') && selectionToCopy()) return;
  const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
               (e.getModifierState('AltGraph') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
  sendKey(e.code, e.key, mods);
  e.preventDefault();
});
input.addEventListener('beforeinput', (e) => {
  // Composition text is taken whole at its end; an insertion that cannot be cancelled is
  // taken from the element at the input event that follows.
  if (!takes() || e.isComposing || e.inputType === 'insertCompositionText' || !e.cancelable) return;
  e.preventDefault();
  const t = e.inputType;
  if (t === 'insertText' || t === 'insertReplacementText' || t === 'insertFromPaste' || t === 'insertFromDrop')
    sendText(e.data ?? (e.dataTransfer && e.dataTransfer.getData('text/plain')));
  else if (t === 'insertLineBreak' || t === 'insertParagraph') sendKey('Enter', 'Enter', 0);
  else if (t === 'deleteContentBackward') sendKey('Backspace', 'Backspace', 0);
});
input.addEventListener('input', (e) => {
  if (e.isComposing) return;
  if (takes()) sendText(input.value);
  input.value = '';
});
input.addEventListener('compositionend', (e) => {
  if (takes()) sendText(e.data);
  input.value = '';
});
// A paste anywhere on the page while a program runs types the text.
document.addEventListener('paste', (e) => {
  if (!takes()) return;
  const text = e.clipboardData && e.clipboardData.getData('text/plain');
  e.preventDefault();
  sendText(text);
});
// A click or tap on the picture gives the input element the focus (and a phone its on-screen
// keyboard), unless it ended a selection of the screen's text.
stage.addEventListener('pointerdown', () => startAudio());
stage.addEventListener('click', () => {
  if (!selectionToCopy()) input.focus({ preventScroll: true });
});

for (const b of choices) b.addEventListener('click', () => choose(b.dataset.program));
restart.addEventListener('click', () => run && start(run.name));
const known = (name) => [...choices].some((b) => b.dataset.program === name);
window.addEventListener('hashchange', () => {
  const name = location.hash.slice(1);
  if (known(name) && (!run || run.name !== name)) choose(name);
});
const initial = location.hash.slice(1);
choose(known(initial) ? initial : 'appform');
