// Keys and text, all through the input element over the picture. Hardware keys are taken at
// keydown (which then types nothing into the element); an on-screen keyboard or an input
// method sends keydowns that name no key and then text, taken from the input events.
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'OS']);
const NO_MODIFIERS = () => false;

// `program()` is the running Program or null; `screenText` hears what was typed, so that its
// echo is not announced as news.
export function attachInput({ input, stage, mirror, speaker, screenText, program }) {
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
    if (!p || e.isComposing || e.keyCode === 229 || e.key === 'Unidentified' || e.key === 'Process') return;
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
    if (!p || e.isComposing || e.inputType === 'insertCompositionText' || !e.cancelable) return;
    e.preventDefault();
    const t = e.inputType;
    if (t === 'insertText' || t === 'insertReplacementText' || t === 'insertFromPaste' || t === 'insertFromDrop')
      sendText(p, e.data ?? (e.dataTransfer && e.dataTransfer.getData('text/plain')));
    else if (t === 'insertLineBreak' || t === 'insertParagraph') sendKey(p, 'Enter', 'Enter', NO_MODIFIERS);
    else if (t === 'deleteContentBackward') sendKey(p, 'Backspace', 'Backspace', NO_MODIFIERS);
  });
  input.addEventListener('input', (e) => {
    if (e.isComposing) return;
    const p = taker();
    if (p) sendText(p, input.value);
    input.value = '';
  });
  input.addEventListener('compositionend', (e) => {
    const p = taker();
    if (p) sendText(p, e.data);
    input.value = '';
  });
  // A paste anywhere on the page while a program runs types the text, whole.
  document.addEventListener('paste', (e) => {
    const p = taker();
    if (!p) return;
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
}
