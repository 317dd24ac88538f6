/*
 * Simulates a text-mode PC for one program: a tick clock, display events, port access, a few BIOS
 * services, and cleanup of open files when the run ends. The program calls in through the port and
 * BIOS methods, and port accesses and DAC block transfers cost it ticks. As the clock passes each
 * frame or retrace boundary, advance_to latches the adapter, hands the host a frame snapshot and
 * delivers queued input in time order. Host callbacks run synchronously inside these calls. A
 * program ends by returning from its entry function or through halt, whose exception run turns
 * into the exit code.
 */
#include "machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// The innermost running machine; each run saves the one before it in previous_ and puts it back at
// the end.
Machine* g_current = nullptr;

constexpr std::uint16_t PIT_CHANNEL2 = 0x42, PIT_COMMAND = 0x43, PORT_B = 0x61;
constexpr std::uint32_t PIT_HZ = 1193182;

// Latch events within a frame, in order.
enum class Latch { FrameStart, RetraceStart, RetraceEnd };
}  // namespace

// Only valid while a machine is running, as the pointer is dereferenced unchecked; current_or_null
// is for callers that cannot be sure.
Machine& Machine::current() { return *g_current; }
Machine* Machine::current_or_null() { return g_current; }

Machine::Machine(Host& host, const MachineConfig& config) : host_(host), console_(*this) {
  bios_set_mode(3);
  if (config.rows == 43 || config.rows == 50) {
    // The 8x8 font in 350 or 400 lines, as the BIOS's font load leaves it.
    const int lines = config.rows == 43 ? 350 : 400;
    vga_.set_mode3(8, lines);
    // The BIOS data area holds the last row's index, not the count: 350 lines / 8 = 43 rows,
    // stored as 42.
    set_bios_byte(BDA_ROWS, static_cast<std::uint8_t>(lines / 8 - 1));
    set_bios_word(BDA_CHAR_HEIGHT, 8);
    set_bios_word(BDA_PAGE_SIZE, static_cast<std::uint16_t>(80 * 2 * (lines / 8)));
  }
  // What the shell left on the screen; the cursor ends after it.
  int col = 0, row = 0;
  std::uint8_t* mem = vga_.memory();
  for (char c : config.initial_screen) {
    if (c == '\n') {
      col = 0;
      ++row;
      continue;
    }
    // Long lines are cut at column 80 rather than wrapped, but col counts on, so the cursor below
    // is clamped to column 79.
    if (col < 80 && row < screen_rows()) {
      mem[2 * (row * 80 + col)] = static_cast<std::uint8_t>(c);
      mem[2 * (row * 80 + col) + 1] = config.initial_attribute;
    }
    ++col;
  }
  for (int i = 0; i < 80 * screen_rows(); ++i)
    if (!config.initial_screen.empty()) mem[2 * i + 1] = config.initial_attribute;
  bios_set_cursor(std::min(col, 79), std::min(row, screen_rows() - 1));
  // Changes only the reported mode byte; the adapter stays in mode 3. It has to follow
  // bios_set_mode, which stores 3 there.
  if (config.initial_mode != 3) set_bios_byte(BDA_MODE, config.initial_mode);
}

Machine::~Machine() {
  abandon_open_files();
  if (g_current == this) g_current = previous_;
}

int Machine::run(void (*entry)()) {
  // A library that ends the process with exit() (Xlib when its display goes away) must not
  // leave an unfinished file behind either.
  static const bool exit_hook = [] {
    // exit() does not unwind the stack, so Current's destructor would not run. The static
    // initializer registers this hook once per process, however many runs there are.
    std::atexit([] {
      if (Machine* m = current_or_null()) m->abandon_open_files();
    });
    return true;
  }();
  (void)exit_hook;
  // Restores the previous machine on every way out of run, including exceptions other than
  // ProgramExit, which pass through to the caller.
  struct Current {
    Machine& m;
    explicit Current(Machine& mm) : m(mm) {
      m.previous_ = g_current;
      g_current = &m;
    }
    ~Current() {
      m.abandon_open_files();
      g_current = m.previous_;
    }
  } current(*this);
  try {
    entry();
    return 0;
  } catch (const ProgramExit& e) {
    return e.code;
  }
}

// --- time

void Machine::advance_to(Ticks t) {
  while (true) {
    // The next latch event after the last one handled.
    const Ticks frame_base = next_event_ - next_event_ % TICKS_PER_FRAME;
    Ticks latch_at = next_event_;
    // With no input queued, a time just after the latch makes the latch win the comparisons below.
    Ticks input_at = scheduled_.empty() ? latch_at + 1 : scheduled_.front().at;
    if (std::min(latch_at, input_at) > t) break;
    // On a tie the latch goes first, so input due exactly at a frame start is delivered after that
    // frame has been handed to the host.
    if (input_at < latch_at) {
      now_ = std::max(now_, input_at);
      deliver_scheduled();
      continue;
    }
    now_ = std::max(now_, latch_at);
    const Ticks in_frame = latch_at - frame_base;
    if (in_frame == 0) {
      // Moved on before the host is called, so that advancing time from within the frame callback
      // cannot handle this frame start twice.
      next_event_ = frame_base + RETRACE_START;
      vga_.latch_frame_start();
      start_frame();
    } else if (in_frame == RETRACE_START) {
      vga_.latch_retrace_start();
      next_event_ = frame_base + RETRACE_END;
    } else {
      vga_.latch_retrace_end();
      next_event_ = frame_base + TICKS_PER_FRAME;
    }
  }
  now_ = std::max(now_, t);
}

void Machine::start_frame() {
  frame_number_ = static_cast<std::uint64_t>(now_ / TICKS_PER_FRAME);
  host_.frame(*this, vga_.snapshot_frame());
}

void Machine::idle_step() {
  Ticks t = next_frame_start(now_);
  // Input already overdue counts as due now, so time never runs backwards.
  if (!scheduled_.empty()) t = std::min(t, std::max(now_, scheduled_.front().at));
  advance_to(t);
}

void Machine::deliver_scheduled() {
  while (!scheduled_.empty() && scheduled_.front().at <= now_) {
    ScheduledInput s = scheduled_.front();
    // Taken off the queue before it is acted on, so that a re-entrant call or an exception cannot
    // deliver it again.
    scheduled_.pop_front();
    if (s.is_break)
      press_break();
    else
      key(s.key);
  }
}

void Machine::schedule_key(Ticks at, Keystroke k) {
  ScheduledInput s{at, false, k};
  // upper_bound places an entry after others with the same tick, so keys and breaks due together
  // arrive in the order they were scheduled.
  auto pos = std::upper_bound(scheduled_.begin(), scheduled_.end(), at,
                              [](Ticks a, const ScheduledInput& b) { return a < b.at; });
  scheduled_.insert(pos, s);
}

void Machine::schedule_break(Ticks at) {
  ScheduledInput s{at, true, {}};
  auto pos = std::upper_bound(scheduled_.begin(), scheduled_.end(), at,
                              [](Ticks a, const ScheduledInput& b) { return a < b.at; });
  scheduled_.insert(pos, s);
}

void Machine::key(Keystroke k) {
  if (!keyboard_.push(k)) host_.bell(*this);  // the BIOS beeps when its buffer is full
}

// --- ports

std::uint8_t Machine::port_in(std::uint16_t p) {
  advance(PORT_ACCESS_TICKS);
  std::uint8_t v = 0xFF;
  if (p == port::INPUT_STATUS_1) {
    vga_.read(p, now_, v);
    if (last_access_was_status_ && v == last_status_) {
      // Another poll would see the same again: go to just before the next change.
      const Ticks edge = VgaAdapter::next_status_edge(now_);
      // Stops one access short of the edge: the next poll first advances by PORT_ACCESS_TICKS and
      // so reads exactly at the change. Any other port access in between resets the detection.
      if (edge - PORT_ACCESS_TICKS > now_) advance_to(edge - PORT_ACCESS_TICKS);
    }
    last_status_ = v;
    last_access_was_status_ = true;
    return v;
  }
  last_access_was_status_ = false;
  if (vga_.read(p, now_, v)) return v;
  if (p == PORT_B) return port61_;
  return 0xFF;
}

void Machine::port_out(std::uint16_t p, std::uint8_t v) {
  advance(PORT_ACCESS_TICKS);
  last_access_was_status_ = false;
  // The host hears of each write before it takes effect, including those to ports nothing answers.
  host_.port_written(*this, p, v);
  if (vga_.write(p, v)) return;
  switch (p) {
    case PIT_COMMAND:
      // For example 0xB6: the top bits 10 select channel 2, and (0xB6 >> 1) & 7 gives mode 3. The
      // next divisor byte is then the low one.
      if ((v & 0xC0) == 0x80) {  // channel 2
        pit_mode_ = static_cast<std::uint8_t>((v >> 1) & 7);
        pit_low_next_ = true;
      }
      break;
    case PIT_CHANNEL2:
      // Each half counts at once. For 1193 (0x04A9) the program sends 0xA9, then 0x04, and with
      // the speaker on the host may hear of a tone between the two.
      if (pit_low_next_)
        pit_divisor_ = static_cast<std::uint16_t>((pit_divisor_ & 0xFF00) | v);
      else
        pit_divisor_ = static_cast<std::uint16_t>((pit_divisor_ & 0x00FF) | v << 8);
      pit_low_next_ = !pit_low_next_;
      speaker_changed();
      break;
    case PORT_B:
      port61_ = v;
      speaker_changed();
      break;
    default:
      break;  // nothing answers there
  }
}

std::uint32_t Machine::tone_hz() const {
  // Both low bits of port 0x61 must be set for sound; 0 means silence. Divisor 1193 gives 1000 Hz,
  // and 0 stands for 65536, giving 18 Hz.
  if ((port61_ & 3) != 3) return 0;
  const std::uint32_t divisor = pit_divisor_ == 0 ? 65536u : pit_divisor_;
  return PIT_HZ / divisor;
}

void Machine::speaker_changed() {
  const std::uint32_t hz = tone_hz();
  if (hz != tone_hz_) {
    tone_hz_ = hz;
    host_.tone(*this, hz);
  }
}

// --- BIOS

void Machine::bios_set_mode(std::uint8_t mode) {
  // Bit 7 of the mode asks for the screen contents to survive, so 0x83 restores the text after the
  // adapter is set up.
  const bool keep_memory = (mode & 0x80) != 0;
  TextMemory saved{};
  if (keep_memory) std::memcpy(saved.data(), vga_.memory(), saved.size());
  // Every mode we are asked for becomes 80x25 colour text: the only one this adapter shows.
  vga_.set_mode3(16, 400);
  if (keep_memory) std::memcpy(vga_.memory(), saved.data(), saved.size());
  set_bios_byte(BDA_MODE, 3);
  set_bios_word(BDA_COLUMNS, 80);
  set_bios_word(BDA_PAGE_SIZE, 4096);
  set_bios_word(0x4E, 0);  // page start
  for (int page = 0; page < 8; ++page) set_bios_word(static_cast<std::uint16_t>(BDA_CURSOR + 2 * page), 0);
  set_bios_byte(BDA_CURSOR_SHAPE, 0x07);
  set_bios_byte(BDA_CURSOR_SHAPE + 1, 0x06);
  set_bios_byte(0x62, 0);  // active page
  set_bios_word(BDA_CRTC_PORT, port::CRTC_INDEX);
  set_bios_byte(0x65, 0x29);  // mode control: text, blink
  set_bios_byte(BDA_ROWS, 24);
  set_bios_word(BDA_CHAR_HEIGHT, 16);
  // Comes after the page start is zeroed, because the cursor address is computed from it.
  bios_set_cursor(0, 0);
}

void Machine::bios_set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  set_bios_byte(BDA_CURSOR_SHAPE, end);
  set_bios_byte(BDA_CURSOR_SHAPE + 1, start);
  const int h = bios_word(BDA_CHAR_HEIGHT);
  std::uint8_t s = start, e = end;
  // Cursor emulation: CGA-style 8-line values are moved down to the taller cell.
  if (!(start & 0x20) && h > 8 && (start & 0x1F) < 8 && (end & 0x1F) < 8) {
    auto scale = [h](std::uint8_t v) {
      return static_cast<std::uint8_t>((v & 0x1F) >= 4 ? (v & 0x1F) + h - 9 : (v & 0x1F));
    };
    s = static_cast<std::uint8_t>((start & 0x60) | scale(start));
    e = scale(end);
  }
  vga_.set_crtc_reg(crtc::CURSOR_START, s);
  vga_.set_crtc_reg(crtc::CURSOR_END, e);
}

void Machine::bios_set_cursor(int column0, int row0) {
  set_bios_byte(BDA_CURSOR, static_cast<std::uint8_t>(column0));
  set_bios_byte(BDA_CURSOR + 1, static_cast<std::uint8_t>(row0));
  const int cols = std::max(1, screen_columns());
  // The CRTC counts cells, not bytes, hence the halved page start. Row 24, column 79 on page start
  // 0 is 1999 (0x07CF), sent as 0x07 and 0xCF.
  const auto loc = static_cast<std::uint16_t>(row0 * cols + column0 + bios_word(0x4E) / 2);
  vga_.set_crtc_reg(crtc::CURSOR_HIGH, static_cast<std::uint8_t>(loc >> 8));
  vga_.set_crtc_reg(crtc::CURSOR_LOW, static_cast<std::uint8_t>(loc));
}

void Machine::bios_read_dac(int first, int count, std::uint8_t* rgb) {
  if (first < 0 || first > 255 || count <= 0 || rgb == nullptr) return;
  // A block running past the last entry is cut short: first 250 with count 10 copies 6 entries, 18
  // bytes. Rejected arguments cost no time.
  count = std::min(count, 256 - first);
  std::memcpy(rgb, vga_.dac().data() + 3 * first, static_cast<std::size_t>(3 * count));
  advance(DAC_BLOCK_TICKS);
}

void Machine::bios_write_dac(int first, int count, const std::uint8_t* rgb) {
  if (first < 0 || first > 255 || count <= 0 || rgb == nullptr) return;
  count = std::min(count, 256 - first);
  // first and count are in range here, so the indices are not negative.
  const auto base = static_cast<std::size_t>(3 * first);
  // DAC components have six bits, so higher bits are dropped, and the host is shown the stored
  // values rather than the caller's.
  for (std::size_t i = 0; i < static_cast<std::size_t>(3 * count); ++i) vga_.dac()[base + i] = rgb[i] & 63;
  host_.dac_block_written(*this, first, count, vga_.dac().data() + 3 * first);
  advance(DAC_BLOCK_TICKS);
}

// --- files

void Machine::track_file(TextFile& f) {
  for (auto& slot : files_)
    if (slot == &f) return;
  for (auto& slot : files_)
    if (slot == nullptr) {
      slot = &f;
      return;
    }
}

void Machine::untrack_file(TextFile& f) {
  for (auto& slot : files_)
    if (slot == &f) slot = nullptr;
}

void Machine::abandon_open_files() {
  for (auto& slot : files_) {
    if (slot != nullptr) {
      text_file_abandon(*slot);
      // Cleared so that later calls, from Current's destructor or the machine's own, do not
      // abandon the same file again.
      slot = nullptr;
    }
  }
}

// Does not return: the exception unwinds the program up to run, so code in between must let
// ProgramExit pass.
void Machine::halt(int code) {
  abandon_open_files();
  throw ProgramExit{code};
}
