// SPDX-License-Identifier: GPL-2.0-or-later
// The page: the program chosen with the buttons, started through its contract (program.js),
// its events shown by the parts that own them: the picture (picture.js), the screen's text
// (screen_text.js), the speaker (sound.js), the status line and the file (status.js); keys and
// text from the input element (input.js). The buttons are the programs the build registered,
// each naming the facts of its form where it has one (index.html, written by the build), so
// nothing here knows a program by its name.
import { FieldReader, fillRuns } from './access.js';
import { Composition } from './composition.js';
import { askToDiscard } from './dialog.js';
import { attachInput } from './input.js';
import { Layout } from './layout.js';
import { NoticeHelp } from './notice.js';
import { Picture } from './picture.js';
import { Program } from './program.js';
import { ScreenText } from './screen_text.js';
import { Speaker } from './sound.js';
import { RunStatus } from './status.js';

const $ = (id) => document.getElementById(id);
const input = $('keys');
const stage = $('stage');
const mirror = $('mirror');
const restart = $('restart');
const choices = document.querySelectorAll('nav button[data-program]');

// What the page presented, for measurements: window.pageStats.
const stats = { firstFrameAt: 0, ticks: 0, ticksWithLatest: 0, pictures: 0,
                startedAt: 0, emulatedMs: 0, realMs: 0, shownFrame: -1, rowsPut: 0 };
window.pageStats = stats;

const picture = new Picture({ canvas: $('screen'), stage, stats });
const speaker = new Speaker();
const status = new RunStatus({ line: $('status'), download: $('download'), restart });
const composition = new Composition($('composing'));
const reader = new FieldReader({ input, help: $('field-help'), place: $('cursor-place') });
const noticeHelp = new NoticeHelp({ element: $('notice-help'), explanation: $('notice-explanation'), lines: $('notice-lines') });
let typing = null;  // what attachInput hands back
const screenText = new ScreenText({
  stage, viewport: $('viewport'), mirror, announcer: $('announce'),
  // The input element sits at the cursor, so an input method's suggestions show beside it.
  onCursor: (cursor, cell) => {
    input.style.left = `${Math.max(0, cursor.column) * cell.width}px`;
    input.style.top = `${Math.max(0, cursor.row) * cell.height}px`;
    composition.place(cursor, cell);
  },
  onText: (rows, cursor) => {
    reader.update(rows, cursor, typing && typing.composing());
    noticeHelp.update(rows);
  },
});
screenText.fieldAt = (row, text) => reader.fieldColumn(row, text);
// Each program's form (its fields and their rules, the notice's settings), for the screen
// reader, the field's rule beside the picture and the notice's help.
const facts = new Map();
function useFacts(name) {
  const f = facts.get(name) || null;
  reader.setFacts(f);
  noticeHelp.setFacts(f);
  screenText.fillRuns = fillRuns(reader.fields);
  document.body.classList.toggle('form', reader.fields.length > 0 && !(run && run.name === name && status.run.completed));
}
for (const b of choices) {
  if (!b.dataset.facts) continue;
  fetch(b.dataset.facts).then((r) => (r.ok ? r.json() : null)).then((f) => {
    facts.set(b.dataset.program, f);
    if (run && run.name === b.dataset.program) useFacts(run.name);
  }).catch(() => {});
}
new Layout({ body: document.body, header: document.querySelector('header'), viewport: $('viewport'), stage,
             controls: $('controls'), note: $('note'), fullScreen: $('full-screen'), keys: input,
             onSized: () => picture.snap() });

let run = null;  // the Program on the page

// How to give the program the keys, in the words of the device's pointer: a finger taps, a
// mouse clicks; Tab is only said where there is a keyboard to press it on.
const coarse = matchMedia('(pointer: coarse)');
function sayHowToType() {
  const tap = coarse.matches;
  $('instruction').textContent = tap ? 'Tap the screen and type.' : 'Click the screen and type; Tab leaves it.';
  $('screen').setAttribute('aria-label', tap ? "The program's screen; tap it, then type."
    : "The program's screen; click it, then type. Tab leaves the program.");
}
coarse.addEventListener('change', sayHowToType);
sayHowToType();

const events = {
  frame: (p) => picture.draw(p),
  text: (rows, cursor, moved) => screenText.update(rows, cursor, moved),
  tone: (hz) => speaker.tone(hz),
  bell: () => speaker.bell(),
  fileComplete: (name, bytes) => {
    status.fileComplete(name, bytes);
    document.body.classList.remove('form');  // the fields are done: their rule's room goes
  },
  ended: (code, why, detail) => {
    speaker.tone(0);
    document.body.classList.remove('form');
    screenText.apply(true);  // the last screen's text, read at once
    status.ended(code, why, detail);
  },
  waited: (progress, onAnimationFrame) => {
    stats.emulatedMs = progress.emulatedMs;
    stats.realMs = performance.now() - stats.startedAt;
    // Every animation frame the program animates through should show its latest frame.
    if (onAnimationFrame) {
      ++stats.ticks;
      if (progress.pictureFrame === progress.frame) ++stats.ticksWithLatest;
    }
  },
};

function start(name) {
  if (run) run.stop();
  speaker.tone(0);
  status.started(name);
  screenText.reset();
  reader.reset();
  noticeHelp.reset();
  useFacts(name);
  stats.startedAt = performance.now();
  run = new Program(name, events, { canvasSize: () => picture.size() });
  input.focus({ preventScroll: true });
}

function choose(name) {
  for (const b of choices) b.setAttribute('aria-pressed', String(b.dataset.program === name));
  if (location.hash !== '#' + name) history.replaceState(null, '', '#' + name);
  start(name);
}

typing = attachInput({ input, stage, mirror, speaker, screenText, program: () => run,
                      shown: () => reader.value, composition });

// A run with answers typed into its form and no complete file yet: throwing it away is asked
// about first; every other run simply gives way.
const holdsAnswers = () => !!run && run.running && !status.run.completed && reader.answered();
async function mayDrop() {
  if (!holdsAnswers()) return true;
  return askToDiscard($('confirm'));
}
// A reload or a closed tab too: the browser asks.
window.addEventListener('beforeunload', (e) => {
  if (!holdsAnswers()) return;
  e.preventDefault();
  e.returnValue = '';  // what older browsers ask on
});
async function chooseAsked(name) {
  if (await mayDrop()) {
    choose(name);
  } else if (run) {
    history.replaceState(null, '', '#' + run.name);
    input.focus({ preventScroll: true });  // back to the form, as it was
  }
}

for (const b of choices) b.addEventListener('click', () => chooseAsked(b.dataset.program));
restart.addEventListener('click', () => run && start(run.name));
const known = (name) => [...choices].some((b) => b.dataset.program === name);
window.addEventListener('hashchange', () => {
  const name = location.hash.slice(1);
  if (known(name) && (!run || run.name !== name)) chooseAsked(name);
});
// needs.js has said what is missing when this browser cannot run the programs.
if (!window.pageNeeds) {
  const initial = location.hash.slice(1);
  choose(known(initial) ? initial : choices[0].dataset.program);
}
