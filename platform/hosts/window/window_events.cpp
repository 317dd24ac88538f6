// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/window_events.h"

#include <algorithm>
#include <climits>

#include "platform/machine/machine.h"
#include "platform/hosts/common/realtime_loop.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/window/sdl_keys.h"
#include "platform/hosts/window/x11_display.h"

// Drains SDL's queue into the run: presses and typed text become keystrokes in the loop, window
// changes go to the presenter, and a closed or destroyed window becomes a close of the loop. SDL
// reports a press and the text it types as separate events, so the press leaves its scan code and
// modifiers in members for the text that follows. Between calls, wait sleeps until there is
// something to take.
bool WindowEvents::take(RealtimeLoop& loop, Machine& m, Presenter& presenter) {
  bool redraw = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    x11::note_event(e);
    switch (e.type) {
      case SDL_QUIT: close_pressed(loop, m); break;
      case SDL_KEYDOWN: {
        last_scan_ = pc_scan_code(e.key.keysym.scancode);
        last_mod_ = e.key.keysym.mod;
        if (window_key(e.key, &loop)) break;
        const HostKey k = key_for_press(e.key.keysym.scancode, e.key.keysym.mod);
        if (k.kind == HostKey::Kind::key) loop.key(k.key);
        if (k.kind == HostKey::Kind::break_key) loop.break_key(m);
        break;
      }
      case SDL_TEXTINPUT: {
        // Alt+letter has already gone in as a key at its press; taking its text too would enter it
        // twice.
        if (!text_counts(last_mod_)) break;
        typed_.clear();
        text_keystrokes(e.text.text, last_scan_, typed_);
        for (const Keystroke& k : typed_) loop.key(k);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_MIDDLE) paste(loop, e.button.windowID, Selection::primary);
        break;
      case SDL_WINDOWEVENT: redraw |= window_changed(e.window.event, presenter); break;
      default: break;
    }
  }
  // Checked after the queue is drained, since note_event or Xlib's error handler may have set it
  // meanwhile. The flag stays set, so without gone_seen_ each later call would count as another
  // close.
  if (x11::window_gone() && !gone_seen_) {
    gone_seen_ = true;
    close_pressed(loop, m);
  }
  return redraw;
}

bool WindowEvents::window_key(const SDL_KeyboardEvent& e, RealtimeLoop* loop) {
  const WindowCommand command = window_command_for_press(e.keysym.scancode, e.keysym.mod);
  if (command == WindowCommand::none) return false;
  if (e.repeat) return true;  // held down: once
  if (command == WindowCommand::toggle_full_screen) {
    if (SDL_Window* w = SDL_GetWindowFromID(e.windowID)) {
      // The desktop flag contains the plain full-screen bit, so the whole mask is compared, not
      // tested for non-zero.
      const bool full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
      SDL_SetWindowFullscreen(w, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  }
  if (command == WindowCommand::paste_clipboard && loop) paste(*loop, e.windowID, Selection::clipboard);
  return true;
}

void WindowEvents::paste(RealtimeLoop& loop, Uint32 window_id, Selection which) {
  // Once closing, a paste would only queue keys for a program that is being ended.
  if (closing_) return;
  typed_.clear();
  pasted_.feed(selection_text(SDL_GetWindowFromID(window_id), which), typed_);
  pasted_.end_text();  // a paste is whole: a key after it starts afresh
  for (const Keystroke& k : typed_) loop.key(k);
}

void WindowEvents::close_pressed(RealtimeLoop& loop, Machine& m) {
  closing_ = true;
  loop.close(m);
}

void WindowEvents::wait(std::int64_t deadline_ns) {
  SDL_PumpEvents();
  // With a null buffer this counts the queued events and removes none, so take still finds them.
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
  // False means no X connection is watched; SDL's own wait then serves.
  if (x11::wait_readable(deadline_ns)) return;
  if (deadline_ns == RealtimeLoop::FOREVER) {
    SDL_WaitEvent(nullptr);
    return;
  }
  const std::int64_t left = deadline_ns - monotonic_ns();
  // Rounded up to whole milliseconds: 300,000 ns left gives 1, where rounding down would give 0
  // and spin until the deadline.
  if (left > 0)
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<std::int64_t>(INT_MAX, (left + 999'999) / 1'000'000)));
}

bool WindowEvents::is_modifier(SDL_Keycode k) {
  switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
  }
}

bool window_changed(std::uint8_t event, Presenter& presenter) {
  if (event == SDL_WINDOWEVENT_EXPOSED) presenter.lost();  // the display server lost the pixels
  if (event == SDL_WINDOWEVENT_SIZE_CHANGED) presenter.resized();
  return event == SDL_WINDOWEVENT_EXPOSED || event == SDL_WINDOWEVENT_SIZE_CHANGED;
}
