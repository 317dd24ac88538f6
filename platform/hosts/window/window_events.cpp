#include "platform/hosts/window/window_events.h"

#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/window/sdl_keys.h"
#include "platform/hosts/window/x11_display.h"
#include "platform/machine/machine.h"

namespace {
// Keys beyond the BIOS buffer's 15 that wait for it: a long paste, a burst typed ahead.
constexpr std::size_t MAX_QUEUED_KEYS = 4096;
}  // namespace

bool WindowEvents::take(Machine& m, Presenter& presenter) {
  bool redraw = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    x11::note_event(e);
    switch (e.type) {
      case SDL_QUIT:
        close_pressed(m);
        break;
      case SDL_KEYDOWN: {
        last_scan_ = pc_scan_code(e.key.keysym.scancode);
        last_mod_ = e.key.keysym.mod;
        if (window_key(e.key, &m)) break;
        const HostKey k = key_for_press(e.key.keysym.scancode, e.key.keysym.mod);
        if (k.kind == HostKey::Kind::key) queue(k.key);
        if (k.kind == HostKey::Kind::break_key) {
          keys_.clear();
          m.press_break();
        }
        break;
      }
      case SDL_TEXTINPUT: {
        if (!text_counts(last_mod_)) break;
        typed_.clear();
        text_keystrokes(e.text.text, last_scan_, typed_);
        for (const Keystroke& k : typed_) queue(k);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_MIDDLE) paste(m, e.button.windowID, Selection::primary);
        break;
      case SDL_WINDOWEVENT:
        redraw |= window_changed(e.window.event, presenter);
        break;
      default:
        break;
    }
  }
  if (x11::window_gone() && !gone_seen_) {
    gone_seen_ = true;
    close_pressed(m);
  }
  deliver_keys(m);
  return redraw;
}

bool WindowEvents::window_key(const SDL_KeyboardEvent& e, Machine* m) {
  const WindowCommand command = window_command_for_press(e.keysym.scancode, e.keysym.mod);
  if (command == WindowCommand::none) return false;
  if (e.repeat) return true;  // held down: once
  if (command == WindowCommand::toggle_full_screen) {
    if (SDL_Window* w = SDL_GetWindowFromID(e.windowID)) {
      const bool full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
      SDL_SetWindowFullscreen(w, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  }
  if (command == WindowCommand::paste_clipboard && m) paste(*m, e.windowID, Selection::clipboard);
  return true;
}

void WindowEvents::paste(Machine& m, Uint32 window_id, Selection which) {
  if (closing_) return;
  typed_.clear();
  pasted_.feed(selection_text(SDL_GetWindowFromID(window_id), which), typed_);
  pasted_.end_text();  // a paste is whole: a key after it starts afresh
  for (const Keystroke& k : typed_) queue(k);
  deliver_keys(m);
}

void WindowEvents::queue(const Keystroke& k) {
  if (keys_.size() < MAX_QUEUED_KEYS) keys_.push_back(k);
}

void WindowEvents::deliver_keys(Machine& m) {
  while (!keys_.empty() && m.keyboard().size() < KeyboardBuffer::CAPACITY) {
    m.key(keys_.front());
    keys_.pop_front();
  }
}

void WindowEvents::close_pressed(Machine& m) {
  keys_.clear();
  if (closing_) m.halt(255);
  closing_ = true;
  m.press_break();
}

void WindowEvents::wait(std::int64_t deadline_ns) {
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
  if (x11::wait_readable(deadline_ns)) return;
  const std::int64_t left = deadline_ns - monotonic_ns();
  if (left > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>((left + 999'999) / 1'000'000));
}

bool WindowEvents::is_modifier(SDL_Keycode k) {
  switch (k) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

bool window_changed(std::uint8_t event, Presenter& presenter) {
  if (event == SDL_WINDOWEVENT_EXPOSED) presenter.lost();  // the display server lost the pixels
  if (event == SDL_WINDOWEVENT_SIZE_CHANGED) presenter.resized();
  return event == SDL_WINDOWEVENT_EXPOSED || event == SDL_WINDOWEVENT_SIZE_CHANGED;
}
