// SPDX-License-Identifier: GPL-2.0-or-later
// The page's modules that need no browser, under node's test runner: what the screen's text
// says as news (the echo of typed keys left out), what the status line says at a run's end, what
// a screen reader is told of a field, and which layout a size of screen gets.
//   node --test tests/web/page_modules_test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { changedSpan, Echoes, screenNews } from '../../platform/hosts/web/page/screen_text.js';
import { endMessage } from '../../platform/hosts/web/page/status.js';
import { answered, describeField, fieldValue, fillRuns, formFields } from '../../platform/hosts/web/page/access.js';
import { fit } from '../../platform/hosts/web/page/layout.js';

const FILL = '\u00b7';  // the field's fill, as code page 437's 250 shows

// Rows before and after, and what was typed (a string, '\b' for Backspace) before the change.
function news(before, after, typed = '', { moved = false, typedAt = 0, now = 0 } = {}) {
  const echoes = new Echoes();
  for (const ch of typed) {
    if (ch === '\b') echoes.typedErase(typedAt);
    else echoes.typedText(ch, typedAt);
  }
  echoes.expire(now);
  const result = screenNews(before, after, moved, echoes);
  return { ...result, left: echoes.typed.map((t) => t.ch).join('') };
}

test('what appears is news, the echo of what was typed is not', () => {
  const field = `Real Name: ${FILL.repeat(28)}`;
  const cases = [
    { name: 'a prompt appears', before: [''], after: [field], news: 'Real Name:' },
    { name: 'typed letters echoed', before: [field], after: [`Real Name: Ann${FILL.repeat(25)}`], typed: 'ann', news: '', left: '' },
    { name: 'the echo of keys typed ahead, and the next prompt',
      before: [`Real Name: Ann${FILL.repeat(25)}`, ''], after: [`Real Name: Ann Example${FILL.repeat(17)}`, `Alias: ${FILL.repeat(28)}`],
      typed: ' example', news: 'Alias:', left: '' },
    { name: 'a prompt that starts with a typed letter is still news', before: [''], after: ['Voice Num:'], typed: 'v',
      news: 'Voice Num:', left: 'V' },
    { name: 'a digit echoed between the mask\'s literals', before: ['Voice Num: (   )    -    '],
      after: ['Voice Num: (555) 123-4   '], typed: '5551234', news: '', left: '' },
    { name: 'a Backspace\'s blank', before: [`Alias: AB${FILL.repeat(26)}`], after: [`Alias: A${FILL.repeat(27)}`],
      typed: '\b', news: '', left: '' },
    { name: 'keys the program did not take are skipped', before: [field], after: [`Real Name: AB${FILL.repeat(26)}`],
      typed: 'a!b', news: '', left: '' },
    { name: 'a scroll says nothing', before: ['one', 'two'], after: ['two', 'three'], moved: true, news: '' },
    { name: 'the notice, two lines at once', before: ['', ''],
      after: ['Ok now you have to UL your app', '           PHONE: NONE'], news: 'Ok now you have to UL your app\nPHONE: NONE' },
  ];
  for (const c of cases) {
    const got = news(c.before, c.after, c.typed, { moved: c.moved });
    assert.equal(got.news, c.news, c.name);
    if (c.left !== undefined) assert.equal(got.left, c.left, `${c.name}: keys still waiting for their echo`);
  }
});

test('a key whose echo never came is forgotten, so later text is news again', () => {
  const before = [''], after = ['AB'];
  assert.equal(news(before, after, 'ab', { typedAt: 0, now: 1000 }).news, '');
  assert.equal(news(before, after, 'ab', { typedAt: 0, now: 20000 }).news, 'AB');
});

test('the columns that changed', () => {
  assert.deepEqual(changedSpan('CAT', 'CUT'), { start: 1, end: 2, text: 'U' });
  assert.deepEqual(changedSpan('ABC', 'AB'), { start: 2, end: 3, text: '' });
  assert.deepEqual(changedSpan('', '  X'), { start: 2, end: 3, text: 'X' });
  assert.equal(changedSpan('SAME', 'SAME'), null);
  assert.equal(changedSpan('A  ', 'A'), null);  // trailing blanks are blank cells
  const { first, last } = news(['abc', 'xyz'], ['aXc', 'xyZZ']);
  assert.deepEqual([first, last], [1, 3]);
  assert.deepEqual((({ first, last }) => [first, last])(news(['a'], ['a'])), [80, -1]);
});

test('the end of a run says what became of the file', () => {
  const F = '-ZANT.APP';
  const cases = [
    [{ code: 0, why: 'exit', completed: F }, 'The form is finished: your file -ZANT.APP is ready (exit code 0).'],
    [{ code: 0, why: 'exit' }, 'The program has ended (exit code 0).'],
    [{ code: 255, why: 'break', completed: F }, 'Ctrl-C: the program was broken off; your file -ZANT.APP was complete (exit code 255).'],
    [{ code: 255, why: 'break', earlier: F }, 'Ctrl-C: the program was broken off; the earlier -ZANT.APP is kept as it was (exit code 255).'],
    [{ code: 255, why: 'break' }, 'Ctrl-C: the program was broken off; no file was written (exit code 255).'],
    [{ code: 101, why: 'error' }, 'The program stopped with run-time error 101; no file was written (exit code 101).'],
    [{ code: 70, why: 'failure', earlier: F }, 'The program stopped: internal error; the earlier -ZANT.APP is kept as it was (exit code 70).'],
    [{ code: null, why: 'aborted', detail: 'out of memory' }, 'The program stopped: out of memory; no file was written.'],
    [{ code: null, why: 'not-loaded', detail: 'no such file' }, 'The program could not be loaded: no such file.'],
  ];
  for (const [end, said] of cases) assert.equal(endMessage(end), said, JSON.stringify(end));
});

// A form as appform-facts.json gives it: the fill, what each editable mask cell takes, the
// literal for a blank, and the fields (1-based rows and columns).
const RULES = { fill: FILL, cells: { A: 'letters, digits or blanks', 0: 'digits', ' ': 'characters of any kind' }, blank: '_' };
const FIELDS = formFields({ ...RULES, fields: [
  { prompt: 'Real Name: ', row: 1, column: 13, mask: 'A'.repeat(28) },
  { prompt: 'Voice Num: ', row: 7, column: 12, mask: '(000)_000-0000' },
] });
const screen = (name, phone) => {
  const rows = Array(25).fill('');
  if (name !== null) rows[0] = `Real Name:  ${name}`;
  if (phone !== null) rows[6] = `Voice Num: ${phone}`;
  return rows;
};

test('a field\'s text as a screen reader is given it', () => {
  const cases = [
    { name: 'empty', rows: screen(FILL.repeat(28), null), field: 0, value: '' },
    { name: 'letters, a blank among them', rows: screen(`Ann Ex${FILL.repeat(22)}`, null), field: 0, value: 'Ann Ex' },
    { name: 'an empty phone number has no punctuation', rows: screen(null, `(${FILL.repeat(3)}) ${FILL.repeat(3)}-${FILL.repeat(4)}`),
      field: 1, value: '' },
    { name: 'the literals between typed digits stay', rows: screen(null, `(555) 12${FILL}-${FILL.repeat(4)}`), field: 1, value: '(555) 12' },
  ];
  for (const c of cases) assert.equal(fieldValue(c.rows, FIELDS[c.field]), c.value, c.name);
  assert.equal(answered(FIELDS, screen(FILL.repeat(28), null)), false);
  assert.equal(answered(FIELDS, screen(`A${FILL.repeat(27)}`, null)), true);
  // The notice on the form's rows is no answer.
  assert.equal(answered(FIELDS, ['Ok now you have to UL your app', ...Array(24).fill('')]), false);
});

test('a field\'s rule: its length, what it takes and that Enter ends it', () => {
  assert.equal(describeField(FIELDS[0]), 'Real Name: up to 28 letters, digits or blanks. Enter ends the field.');
  assert.equal(describeField(FIELDS[1]), 'Voice Num: up to 10 digits; the brackets and dash are filled in. Enter ends the field.');
});

test('the fill and the mask\'s rules are the facts\' own, not the page\'s', () => {
  // Another fill, another letter for digit cells, a free cell, and a mask character that is a
  // literal only because the facts do not name it.
  const [field] = formFields({ fill: '*', cells: { 9: 'digits', ' ': 'characters of any kind' }, blank: '_',
                               fields: [{ prompt: 'Code: ', row: 1, column: 7, mask: '99A_  ' }] });
  assert.equal(describeField(field), 'Code: up to 2 digits and up to 2 characters of any kind; the "A" are filled in. Enter ends the field.');
  const row = (cells) => [`Code: ${cells}`];
  assert.equal(fieldValue(row('**A   '), field), '');
  assert.equal(fieldValue(row('1*A   '), field), '1');
  assert.equal(fieldValue(row('12A x*'), field), '12A x');
  assert.equal(fieldValue(row(`12A ${FILL}${FILL}`), field), '12A ' + FILL + FILL, 'the page\'s usual fill is only text here');
  // The empty cells a screen reader is not read, by the same facts.
  const runs = fillRuns([field]);
  assert.deepEqual('Code: **A x*'.split(runs).filter((p) => p && runs.test(p)), ['**A', '*']);
  assert.equal(fillRuns([]), null);
  const phone = fillRuns(FIELDS);
  assert.deepEqual(`Voice Num: (${FILL.repeat(3)}) ${FILL.repeat(3)}-${FILL.repeat(4)}`.split(phone).filter((p) => p && phone.test(p)),
                   [`(${FILL.repeat(3)})`, `${FILL.repeat(3)}-${FILL.repeat(4)}`]);
});

test('the whole screen where it is readable, else a window onto it', () => {
  const cases = [
    { name: 'a desktop', seen: [1280, 800, 0, 150], whole: true, stage: 866 },
    { name: 'a phone on its side', seen: [844, 390, 277, 16], whole: true, stage: 498 },
    { name: 'upright', seen: [390, 844, 24, 300], whole: false, view: [366, 480] },
    { name: 'on its side, the keyboard up', seen: [844, 200, 277, 16], whole: false, view: [567, 184] },
    { name: 'a window keeps a few rows even where the controls want the room', seen: [390, 300, 24, 290], whole: false, view: [366, 96] },
  ];
  for (const c of cases) {
    const [width, height, across, down] = c.seen;
    const got = fit({ width, height, across, down });
    assert.equal(got.whole, c.whole, c.name);
    if (c.whole) {
      assert.equal(got.stage, c.stage, c.name);
      assert.ok(got.stage / 80 >= 6, c.name);
    } else {
      assert.equal(got.stage, 640, c.name);
      assert.deepEqual([got.view.width, got.view.height], c.view, c.name);
    }
  }
});
