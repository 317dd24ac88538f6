// SPDX-License-Identifier: GPL-2.0-or-later
// Keys and text, all through the input element over the picture. Hardware keys are taken at
// keydown (which then types nothing into the element); an on-screen keyboard or an input
// method sends keydowns that name no key and then text, taken from the input events.
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'OS']);
const NO_MODIFIERS = () => false;

// `program()` is the running Program or null; `screenText` hears what was typed, so that its
// echo is not announced as news.
// `shown()` is the value the page put in the input element (the current field's text);
// `composition` shows what an input method composes at the cursor.
export function attachInput({ input, stage, mirror, speaker, screenText, program, shown = () => '', composition }) {
  let composing = false;
  const taker = () => {
    const p = program();
    return p && p.running ? p : null;
  };
  function sendKey(p, code, key, modifierState) {
    p.key(code, key, modifierState);
    const ctrl = modifierState('Control'), alt = modifierState('Alt');
    if (key === 'Backspace') screenText.typedErase();
    else if ([...key].length === 1 && !ctrl && !alt) screenText.typedText(key);
    else if (code === 'KeyC' && ctrl) screenText.forgetTyped();
  }
  function sendText(p, text) {
    if (!text) return;
    p.text(text);
    screenText.typedText(text);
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
    speaker.start();
    const p = taker();
    // While an input method composes, its keys (a delete among them) edit the composition.
    if (!p || composing || e.isComposing || e.keyCode === 229 || e.key === 'Unidentified' || e.key === 'Process') return;
    if (e.metaKey || MODIFIER_KEYS.has(e.key)) return;
    // Tab and Shift-Tab move the focus on, as everywhere on the web: no keyboard trap.
    if (e.key === 'Tab' && !e.ctrlKey && !e.altKey) return;
    // Ctrl-V and Shift-Insert paste: the paste event brings the text.
    if ((e.ctrlKey && !e.altKey && e.code === 'KeyV') || (e.shiftKey && e.code === 'Insert')) return;
    if (e.ctrlKey && (e.code === 'KeyC' || e.code === 'Insert') && selectionToCopy()) return;
    sendKey(p, e.code, e.key, (state) => e.getModifierState(state));
    e.preventDefault();
  });
  input.addEventListener('beforeinput', (e) => {
    // Composition text is taken whole at its end; an insertion that cannot be cancelled is
    // taken from the element at the input event that follows.
    const p = taker();
    if (!p || composing || e.isComposing || e.inputType === 'insertCompositionText' || !e.cancelable) return;
    e.preventDefault();
    const t = e.inputType;
    if (t === 'insertText' || t === 'insertReplacementText' || t === 'insertFromPaste' || t === 'insertFromDrop')
      sendText(p, e.data ?? (e.dataTransfer && e.dataTransfer.getData('text/plain')));
    else if (t === 'insertLineBreak' || t === 'insertParagraph') sendKey(p, 'Enter', 'Enter', NO_MODIFIERS);
    else if (t === 'deleteContentBackward') sendKey(p, 'Backspace', 'Backspace', NO_MODIFIERS);
  });
  // An edit the page could not cancel: what it changed in the value the page had put there is
  // typed (a character taken back as Backspace), and the value goes back to the field's text.
  input.addEventListener('input', (e) => {
    if (composing || e.isComposing) return;
    const p = taker();
    const before = [...shown()], after = [...input.value];
    let same = 0;
    while (same < before.length && same < after.length && before[same] === after[same]) ++same;
    if (p) {
      for (let n = before.length - same; n > 0; --n) sendKey(p, 'Backspace', 'Backspace', NO_MODIFIERS);
      sendText(p, after.slice(same).join(''));
    }
    input.value = shown();
  });
  input.addEventListener('compositionstart', () => { composing = true; });
  input.addEventListener('compositionupdate', (e) => composition && composition.show(e.data || ''));
  input.addEventListener('compositionend', (e) => {
    composing = false;
    if (composition) composition.show('');
    const p = taker();
    if (p) sendText(p, e.data);
    input.value = shown();
  });
  // A paste while the program has the keys types the text, whole; one while a page control has
  // the focus is that control's.
  document.addEventListener('paste', (e) => {
    const p = taker();
    if (!p || document.activeElement !== input) return;
    const text = e.clipboardData && e.clipboardData.getData('text/plain');
    e.preventDefault();
    sendText(p, text);
  });
  // A click or tap on the picture gives the input element the focus (and a phone its
  // on-screen keyboard), unless it ended a selection of the screen's text.
  stage.addEventListener('pointerdown', () => speaker.start());
  stage.addEventListener('click', () => {
    if (!selectionToCopy()) input.focus({ preventScroll: true });
  });
  return { composing: () => composing };
}
