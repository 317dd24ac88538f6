// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/clipboard.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace {

// A paste longer than this is cut: it would be more than the key queue holds anyway.
constexpr std::size_t MOST_BYTES = 1 << 20;
constexpr Uint64 ANSWER_MS = 1000;

std::string from_sdl(Selection which) {
  char* text = which == Selection::primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

// Latin-1, as the STRING target carries it, to UTF-8.
std::string utf8_from_latin1(const std::string& in) {
  std::string out;
  for (const char byte : in) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A connection of its own, so that the selection's answer never mixes with SDL's events.
class SelectionReader {
 public:
  explicit SelectionReader(const char* display_name) : display_(XOpenDisplay(display_name)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    property_ = XInternAtom(display_, "PASTED_TEXT", False);
    incr_ = XInternAtom(display_, "INCR", False);
  }
  ~SelectionReader() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;
  bool ok() const { return display_ != nullptr; }

  std::string read(Selection which) {
    const Atom selection = which == Selection::primary ? XA_PRIMARY : XInternAtom(display_, "CLIPBOARD", False);
    if (XGetSelectionOwner(display_, selection) == None) return {};
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    if (auto text = convert(selection, utf8)) return *text;
    if (auto text = convert(selection, XA_STRING)) return utf8_from_latin1(*text);
    return {};
  }

 private:
  // The selection converted to `target`; nullopt when the owner refuses or does not answer.
  std::optional<std::string> convert(Atom selection, Atom target) {
    XConvertSelection(display_, selection, target, property_, window_, CurrentTime);
    XEvent e;
    if (!next_event(e, [&](const XEvent& ev) {
          return ev.type == SelectionNotify && ev.xselection.selection == selection;
        }))
      return std::nullopt;
    if (e.xselection.property == None) return std::nullopt;
    Atom type = None;
    std::string text = take_property(type);
    if (type != incr_) return text;
    // A large selection comes in pieces, each put in the property once the last is taken; an
    // empty piece ends it.
    text.clear();
    for (;;) {
      if (!next_event(e, [&](const XEvent& ev) {
            return ev.type == PropertyNotify && ev.xproperty.atom == property_ &&
                   ev.xproperty.state == PropertyNewValue;
          }))
        return std::nullopt;
      const std::string piece = take_property(type);
      if (piece.empty()) return text;
      if (text.size() < MOST_BYTES) text += piece;
    }
  }

  // Reads and deletes the property; its bytes, and its type in `type`.
  std::string take_property(Atom& type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property_, 0, long(MOST_BYTES / 4), True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
      type = None;
      return {};
    }
    std::string bytes;
    if (data && format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return bytes;
  }

  template <typename Wanted>
  bool next_event(XEvent& e, Wanted wanted) {
    const Uint64 until = SDL_GetTicks64() + ANSWER_MS;
    for (;;) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &e);
        if (wanted(e)) return true;
      }
      const Uint64 now = SDL_GetTicks64();
      if (now >= until) return false;
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      poll(&p, 1, int(until - now));
    }
  }

  Display* display_;
  Window window_ = 0;
  Atom property_ = None, incr_ = None;
};

}  // namespace

std::string selection_text(SDL_Window* window, Selection which) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return from_sdl(which);
  SelectionReader reader(DisplayString(info.info.x11.display));
  if (!reader.ok()) return from_sdl(which);
  return reader.read(which);
}
