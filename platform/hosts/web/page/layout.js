// SPDX-License-Identifier: GPL-2.0-or-later
// The page's layout on every screen: the whole 80x25 screen where it fits at a readable size,
// else a window onto it that follows the cursor; a phone on its side with the controls in a
// column beside the picture; the visual viewport followed, so an on-screen keyboard that covers
// part of the page leaves the picture and the controls in what is still seen; and full screen.
const COLUMNS = 80;
const READABLE = 6;        // CSS pixels a column: the least the whole screen is shown at
const WINDOW_COLUMN = 8;   // CSS pixels a column in the window that follows the cursor
const SIDE_BELOW = 600;    // a landscape screen lower than this puts the controls beside

// What the page shows at a visible area of `width` x `height` CSS pixels, leaving `across` and
// `down` to the page's other parts: { whole, stage: the stage's width, view: { width, height }
// of the window onto it }.
export function fit({ width, height, across, down }) {
  const roomWidth = Math.max(0, width - across), roomHeight = Math.max(0, height - down);
  const whole = Math.floor(Math.min(roomWidth, roomHeight * 4 / 3));
  if (whole >= COLUMNS * READABLE) return { whole: true, stage: whole, view: { width: whole, height: whole * 3 / 4 } };
  const stage = COLUMNS * WINDOW_COLUMN;
  // At least a few rows in view, even where the controls would want the room.
  const rowHeight = stage * 3 / 4 / 25;
  return { whole: false, stage,
           view: { width: Math.min(stage, roomWidth), height: Math.min(stage * 3 / 4, Math.max(roomHeight, 5 * rowHeight)) } };
}

export class Layout {
  constructor({ body, header, viewport, stage, controls, note, fullScreen, keys, onSized }) {
    Object.assign(this, { body, header, viewport, stage, controls, note, fullScreen, keys, onSized });
    this.scheduled = false;
    const later = () => this.schedule();
    window.addEventListener('resize', later);
    if (window.visualViewport) {
      visualViewport.addEventListener('resize', later);
      visualViewport.addEventListener('scroll', later);
    }
    document.addEventListener('fullscreenchange', later);
    // The controls change size as the run goes (the status line, the file, the notice's words).
    new ResizeObserver(later).observe(controls);
    new ResizeObserver(later).observe(header);
    // Esc leaves full screen, and that Esc is not the program's.
    window.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || document.fullscreenElement !== viewport) return;
      e.preventDefault();
      e.stopPropagation();
      document.exitFullscreen();
    }, true);
    if (document.fullscreenEnabled && viewport.requestFullscreen) {
      fullScreen.hidden = false;
      fullScreen.addEventListener('click', () => this.toggleFullScreen());
    }
    this.update();
  }

  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => {
      this.scheduled = false;
      this.update();
    });
  }

  toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else this.viewport.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
    // The keys go on to the program, in full screen or back from it.
    this.keys.focus({ preventScroll: true });
  }

  // The area the visitor sees: the visual viewport, which an on-screen keyboard makes smaller.
  seen() {
    const v = window.visualViewport;
    return v ? { width: v.width, height: v.height, top: v.offsetTop }
      : { width: window.innerWidth, height: window.innerHeight, top: 0 };
  }

  update() {
    const seen = this.seen();
    const full = document.fullscreenElement === this.viewport;
    const side = !full && seen.width > seen.height && seen.height < SIDE_BELOW;
    this.body.classList.toggle('side', side);
    this.body.classList.toggle('short', side && seen.height < 300);
    this.body.classList.toggle('full', full);
    let layout;
    if (full) {
      layout = { whole: true, stage: Math.floor(Math.min(seen.width, seen.height * 4 / 3)), view: null };
    } else {
      const page = getComputedStyle(this.body);
      const padding = parseFloat(page.paddingLeft) + parseFloat(page.paddingRight);
      const paddingDown = parseFloat(page.paddingTop) + parseFloat(page.paddingBottom);
      const frame = 2 * 4;  // the viewport's padding, where its focus ring goes
      if (side) {
        this.body.style.setProperty('--side-width', `${this.sideColumn()}px`);
        layout = fit({ width: seen.width, height: seen.height, across: padding + frame + this.sideColumn(), down: paddingDown + frame });
      } else {
        const gaps = 16;
        layout = fit({ width: seen.width, height: seen.height, across: padding + frame,
                       down: paddingDown + frame + gaps + this.header.offsetHeight + this.controls.offsetHeight });
      }
    }
    this.body.classList.toggle('window', !layout.whole);
    this.stage.style.setProperty('--stage-width', `${layout.stage}px`);
    const v = this.viewport.style;
    v.width = layout.view && !layout.whole ? `${Math.floor(layout.view.width) + 8}px` : '';
    v.height = layout.view && !layout.whole ? `${Math.floor(layout.view.height) + 8}px` : '';
    this.sayNote(layout.whole, seen);
    // A keyboard that scrolled the page keeps what is seen at its top.
    if (!full && seen.top > 0 && document.scrollingElement.scrollHeight <= seen.height + 1) window.scrollTo(0, 0);
    this.onSized();
  }

  // The width the controls' column takes beside the picture on a phone held sideways.
  sideColumn() {
    return Math.min(320, Math.max(200, Math.round(this.seen().width * 0.3)));
  }

  // A note only where it helps: a window onto the screen says how to see the rest, and says
  // to turn the phone only when it is upright and would show the whole screen on its side.
  sayNote(whole, seen) {
    let text = '';
    if (!whole && seen.height >= 300) {
      const sideways = fit({ width: Math.max(seen.width, seen.height), height: Math.min(seen.width, seen.height),
                             across: 16 + 8 + 200, down: 16 + 8 });
      text = seen.width < seen.height && sideways.whole
        ? 'Swipe the picture to see the rest of the screen, or turn the phone on its side to see all of it.'
        : 'Swipe the picture to see the rest of the screen.';
    }
    if (this.note.textContent !== text) this.note.textContent = text;
    this.note.hidden = !text;
  }
}
