// SPDX-License-Identifier: GPL-2.0-or-later
// Asks, in a small dialog on the page, before a run with the user's answers in it is thrown away.
// Esc and Cancel decline; the answer is a promise of true (go ahead) or false.
export function askToDiscard(dialog) {
  if (dialog.open) return Promise.resolve(false);
  return new Promise((resolve) => {
    dialog.returnValue = '';
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'discard'), { once: true });
    dialog.showModal();
  });
}
