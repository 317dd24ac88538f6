// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The headless host: a virtual clock that never sleeps, scripted keys and breaks (each handed to
// the machine when its clock reaches it), and a record of what the program did. Used by tests,
// benches and recordings.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/host.h"
#include "platform/machine/machine.h"
#include "platform/hosts/common/bios_keys.h"

// Keystrokes for scripted input, as the BIOS gives them.
namespace keys {
// `key` with `mods` held; a combination the BIOS gives nothing for is a fault of the script.
inline Keystroke press(PcKey key, KeyMods mods = {}) {
  if (const auto k = bios_keystroke(key, mods)) return *k;
  throw std::invalid_argument("the BIOS gives no keystroke for this key");
}
// The keystroke that types character `c`.
inline Keystroke ch(std::uint8_t c) { return typed_keystroke(c); }
// Any extended code, also ones no key gives, for tests of what a program does with them.
constexpr Keystroke extended(std::uint8_t scan) { return {0, scan}; }
inline constexpr Keystroke ENTER = *bios_keystroke(PcKey::Enter);
inline constexpr Keystroke ESC = *bios_keystroke(PcKey::Esc);
inline constexpr Keystroke BACKSPACE = *bios_keystroke(PcKey::Backspace);
inline constexpr Keystroke TAB = *bios_keystroke(PcKey::Tab);
inline constexpr Keystroke F1 = *bios_keystroke(PcKey::F1);
inline constexpr Keystroke UP = *bios_keystroke(PcKey::Up);
inline constexpr Keystroke LEFT = *bios_keystroke(PcKey::Left);
inline constexpr Keystroke RIGHT = *bios_keystroke(PcKey::Right);
inline constexpr Keystroke DOWN = *bios_keystroke(PcKey::Down);
}  // namespace keys

class HeadlessHost : public Host {
 public:
  struct Options {
    bool record_frames = true;
    bool record_ports = true;
    Ticks time_limit = ms_to_ticks(10 * 60 * 1000);  // a run past this is stopped as a failure
  };

  struct RecordedFrame {
    Ticks at;
    std::uint64_t number;
    DisplayState display;
  };
  struct PortWrite {
    Ticks at;
    std::uint16_t port;
    std::uint8_t value;
  };
  struct DacWrite {
    Ticks at;
    int first, count;
    DacTable rgb;  // registers first..first+count-1 at [3*first ...]
  };
  struct Tone {
    Ticks at;
    std::uint32_t hz;  // 0: off
  };

  explicit HeadlessHost(const MachineConfig& config = {}) : HeadlessHost(config, Options{}) {}
  HeadlessHost(const MachineConfig& config, const Options& options);
  ~HeadlessHost() override;

  Machine& machine() { return *machine_; }

  // --- the script
  void key(Ticks at, Keystroke k) { schedule({at, false, k}); }
  // Types `text` one key per `gap`, the first at `at`; returns the time of the last key.
  Ticks type(Ticks at, std::string_view text, Ticks gap = ms_to_ticks(50));
  // The same for any keys, with or without a character.
  Ticks type(Ticks at, std::span<const Keystroke> keys, Ticks gap = ms_to_ticks(50));
  // The same, each key `gap` after the previous scripted input.
  Ticks then_type(std::string_view text, Ticks gap = ms_to_ticks(50)) { return type(last_ + gap, text, gap); }
  Ticks then_key(Keystroke k, Ticks gap = ms_to_ticks(50)) {
    key(last_ + gap, k);
    return last_;
  }
  void break_at(Ticks at) { schedule({at, true, {}}); }

  // Runs the program to its end. The exit code, or -1 when it waited for a key after the
  // script ran out (`script_exhausted`) or ran past the time limit (`timed_out`).
  int run(void (*entry)());

  // --- the record
  int exit_code = -1;
  bool script_exhausted = false;
  bool timed_out = false;
  Ticks ended_at = 0;
  std::vector<RecordedFrame> frames;
  std::vector<PortWrite> port_writes;
  std::vector<DacWrite> dac_writes;
  std::vector<Tone> tones;
  int bells = 0;
  std::string standard_output_text;
  std::vector<std::string> completed_files;  // as the program named them, in order

  // Text of screen row `row` (0-based) of the current text memory, `columns` characters.
  std::string screen_row(int row, int columns = 80) const;
  // Text memory cell (0-based column and row): character and attribute.
  std::uint8_t char_at(int column, int row) const;
  std::uint8_t attr_at(int column, int row) const;

  // Host
  void frame(Machine& machine, const DisplayState& display) override;
  void wait_input(Machine& machine) override;
  Ticks next_input_time() override;
  void input_due(Machine& machine) override;
  void tone(Machine& machine, std::uint32_t hz) override;
  void bell(Machine&) override { ++bells; }
  void file_complete(Machine&, std::string_view path) override { completed_files.emplace_back(path); }
  void standard_output(Machine& machine, std::string_view text) override;
  void port_written(Machine& machine, std::uint16_t port, std::uint8_t value) override;
  void dac_block_written(Machine& machine, int first, int count, const std::uint8_t* rgb) override;

 private:
  struct ScriptExhausted {};
  struct TimeLimit {};
  struct ScriptedInput {
    Ticks at;
    bool is_break;
    Keystroke key;
  };
  // Into the script in time order (after inputs of the same time).
  void schedule(const ScriptedInput& input);

  Options options_;
  std::unique_ptr<Machine> machine_;
  std::deque<ScriptedInput> script_;
  Ticks last_ = 0;
};
