// SPDX-License-Identifier: GPL-2.0-or-later
// The whole appform run on the headless host: the file's bytes, the screens, type-ahead, the
// file's life and the run's timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "appform/appform.h"
#include "appform/notice_settings.h"
#include "tests/appform/appform_test_support.h"
#include "tests/support/form_fields.h"
#include "tests/support/keystroke_printer.h"

namespace {

using namespace appform_test;
using form_fields::application_file;
using form_fields::drawn_row;
using form_fields::file_line;
using form_fields::kept;

constexpr Ticks PASS = ms_to_ticks(15) + DAC_BLOCK_TICKS;  // one fade step: block write, wait
constexpr Ticks FORM_READY = ms_to_ticks(5000);            // the title's fades are over by then
constexpr Ticks KEY_GAP = ms_to_ticks(50);
constexpr const char* FILE_NAME = "-ZANT.APP";
std::string padded(std::string s, std::size_t width = 80) {
  s.resize(width, ' ');
  return s;
}

constexpr std::size_t FIELDS = form_fields::COUNT;
constexpr std::size_t LAST = FIELDS - 1;
using FieldKeys = std::array<KeyList, FIELDS>;

FieldKeys all_enter() {
  FieldKeys f;
  for (auto& k : f) k = KeyList{keys::ENTER};
  return f;
}

// Schedules the fields' keys from `start`; returns the time of each field's last key.
std::array<Ticks, FIELDS> schedule_fields(HeadlessHost& host, const FieldKeys& fields, std::size_t rows = FIELDS) {
  std::array<Ticks, FIELDS> ends{};
  Ticks at = FORM_READY;
  for (std::size_t i = 0; i < rows; ++i) {
    ends[i] = host.type(at, fields[i], KEY_GAP);
    at = ends[i] + KEY_GAP;
  }
  return ends;
}

// Row r (0-based) of a recorded frame's text memory.
std::string frame_row(const HeadlessHost::RecordedFrame& f, int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += static_cast<char>((*f.display.text)[text_offset(c, row)]);
  return s;
}

std::uint8_t largest(const DacTable& t) { return *std::max_element(t.begin(), t.end()); }
bool all_black(const DacTable& t) { return largest(t) == 0; }

class AppformRun : public InTempDir {};

// --- the file's bytes

struct FileCase {
  const char* name;
  FieldKeys fields;
  std::string bytes;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class AppformFile : public InTempDir, public ::testing::WithParamInterface<FileCase> {};

TEST_P(AppformFile, ExactBytes) {
  const FileCase& c = GetParam();
  HeadlessHost host;
  const auto ends = schedule_fields(host, c.fields);
  host.key(ends[LAST] + ms_to_ticks(3000), keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  EXPECT_FALSE(host.script_exhausted);
  EXPECT_EQ(read_bytes(FILE_NAME), c.bytes);
  EXPECT_EQ(directory_entries(), std::vector<std::string>{FILE_NAME});
}

FileCase every_field_ended_at_once() { return {"EveryFieldEndedAtOnce", all_enter(), application_file({})}; }

// Characters each cell of the field takes (letters of both cases where it takes letters),
// and two more past its end.
std::string filling(std::size_t field) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string digits = "5551234567";
  std::string out;
  bool digit = false;
  std::size_t n = 0;
  for (char c : FORM_FIELDS[field].mask.view()) {
    if (cell_kind(c) == CellKind::literal) continue;
    digit = cell_kind(c) == CellKind::digit;
    out += digit ? digits[n % digits.size()] : letters[n % letters.size()];
    ++n;
  }
  return out + (digit ? "89" : "yz");
}

FileCase every_field_past_its_limit() {
  FieldKeys f;
  std::array<std::string, FIELDS> text;
  form_fields::Values taken;
  for (std::size_t i = 0; i < FIELDS; ++i) {
    text[i] = filling(i);
    f[i] = typed(text[i]) + keys::ENTER;
    taken[i] = text[i];
  }
  return {"EveryFieldPastItsLimit", f, application_file(taken)};
}

FileCase rejected_keys() {
  FieldKeys f = all_enter();
  f[0] = typed("Jo-e.'") + typed("\xC8\x01\x1B");  // Esc (1Bh) ends the field here
  f[1] = typed("R2 \x7F\x09!D2") + keys::ENTER;
  f[LAST] = typed("5a5-5 ") + typed("\xB5") + keys::ENTER;
  return {"RejectedKeys", f, application_file({"Joe", "R2 D2", "", "", "", "", "555"})};
}

FileCase backspace_in_the_phone_field() {
  FieldKeys f = all_enter();
  f[LAST] = typed("1234") + KeyList{keys::BACKSPACE, keys::BACKSPACE} + typed("9") + keys::ENTER;
  return {"BackspaceInThePhoneField", f, application_file({"", "", "", "", "", "", "129"})};
}

FileCase esc_and_lower_case() {
  FieldKeys f = all_enter();
  f[0] = typed("mIxEd case 42") + keys::ESC;
  f[3] = typed("ans") + keys::ESC;
  f[LAST] = typed("800") + keys::ESC;
  return {"EscEndsFieldsLowerCaseKept", f, application_file({"mIxEd case 42", "", "", "ans", "", "", "800"})};
}

FileCase arrow_keys_ignored() {
  FieldKeys f = all_enter();
  f[0] = KeyList{keys::LEFT} + typed("a") + KeyList{keys::press(PcKey::F7), keys::UP, keys::DOWN} + typed("b") +
         keys::ENTER;
  f[LAST] = KeyList{keys::press(PcKey::B, {.alt = true}), keys::RIGHT} + typed("1") +
            keys::press(PcKey::Enter, {.alt = true}) + keys::ENTER;
  return {"ArrowKeysIgnored", f, application_file({"ab", "", "", "", "", "", "1"})};
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AppformFile,
                         ::testing::Values(every_field_ended_at_once(), every_field_past_its_limit(), rejected_keys(),
                                           backspace_in_the_phone_field(), esc_and_lower_case(), arrow_keys_ignored()),
                         [](const auto& p) { return std::string(p.param.name); });

// --- the screens

TEST_F(AppformRun, FormScreen) {
  HeadlessHost host;
  // No key for the last field: the run stops waiting there, with the whole form drawn.
  schedule_fields(host, all_enter(), LAST);
  host.key(0, keys::ch('x'));  // type-ahead during the title: the first field's first key
  EXPECT_EQ(host.run(appform_main), -1);
  ASSERT_TRUE(host.script_exhausted);
  std::size_t below = 0;
  for (std::size_t i = 0; i < FIELDS; ++i) {
    EXPECT_EQ(host.screen_row(FORM_FIELDS[i].row - 1), drawn_row(i, i == 0 ? "x" : "")) << "field " << i;
    below = std::max<std::size_t>(below, FORM_FIELDS[i].row);
  }
  EXPECT_EQ(host.screen_row(static_cast<int>(below)), padded(""));
  // The cursor waits on the last field's first cell, past its leading literals.
  const FormField& last = FORM_FIELDS[LAST];
  EXPECT_EQ(static_cast<std::size_t>(host.machine().bios().cursor_column()) + 1, last.column + kept(LAST, "").size());
  EXPECT_EQ(host.machine().bios().cursor_row() + 1, last.row);
}

TEST_F(AppformRun, NoticeScreenOn25Rows) {
  HeadlessHost host;
  const auto ends = schedule_fields(host, all_enter());
  host.key(ends[LAST] + ms_to_ticks(3000), keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  // The four lines as notice.conf fills them in, from the top-left.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(host.screen_row(row), padded(UPLOAD_NOTICE_LINES[row])) << "row " << row;
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(host.char_at(16, row), ':') << "row " << row;
    EXPECT_NE(host.char_at(18, row), ' ') << "row " << row;
  }
  EXPECT_EQ(host.screen_row(4), padded("Press Enter"));
  for (int row = 5; row < 25; ++row) EXPECT_EQ(host.screen_row(row), padded("")) << "row " << row;
  // The last fade was a fade-in: the captured palette is showing.
  EXPECT_EQ(host.dac_writes.back().rgb, mode3_dac());
}

TEST_F(AppformRun, PressEnterOn50Rows) {
  HeadlessHost host(MachineConfig{.rows = 50});
  const auto ends = schedule_fields(host, all_enter());
  host.key(ends[LAST] + ms_to_ticks(3000), keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  EXPECT_EQ(host.screen_row(4), padded(""));
  EXPECT_EQ(host.screen_row(37), padded(std::string(23, ' ') + "Press Enter"));
  EXPECT_EQ(host.screen_row(0).substr(0, 6), "Ok now");
}

// Title and notice are drawn while the screen is black; the form's prompts at full brightness.
TEST_F(AppformRun, ScreensChangeBehindTheFades) {
  HeadlessHost host;
  const auto ends = schedule_fields(host, all_enter());
  host.key(ends[LAST] + ms_to_ticks(3000), keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  auto first_frame_with = [&](const std::string& text) -> const HeadlessHost::RecordedFrame* {
    for (const auto& f : host.frames)
      if (frame_row(f, 0).rfind(text, 0) == 0) return &f;
    return nullptr;
  };
  const auto* title = first_frame_with("Zantaru v1.00 ");
  const auto* form = first_frame_with(drawn_row(0, "").substr(0, FORM_FIELDS[0].column));
  const auto* notice = first_frame_with("Ok now you have to UL");
  ASSERT_TRUE(title && form && notice);
  // Drawn on black, first seen at the fade-in's first step.
  EXPECT_EQ(largest(*title->display.dac), 1);
  EXPECT_EQ(*form->display.dac, mode3_dac());
  EXPECT_EQ(largest(*notice->display.dac), 1);
  // The title holds at full brightness before it fades out.
  bool title_shown_bright = false;
  for (const auto& f : host.frames)
    title_shown_bright |= frame_row(f, 0).rfind("Zantaru v1.00 ", 0) == 0 && *f.display.dac == mode3_dac();
  EXPECT_TRUE(title_shown_bright);
}

// --- type-ahead

TEST_F(AppformRun, KeyDuringTitleFadeInBecomesRowOnesFirstKey) {
  HeadlessHost host;
  constexpr int K = 20;  // the title's fade-in is cut after this many steps
  host.key(63 * PASS + K * PASS - ms_to_ticks(5), keys::ch('Z'));
  FieldKeys f = all_enter();
  f[0] = typed("ed") + keys::ENTER;
  const auto ends = schedule_fields(host, f);
  host.key(ends[LAST] + ms_to_ticks(3000), keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  EXPECT_EQ(read_bytes(FILE_NAME).substr(0, file_line(0, "Zed").size()), file_line(0, "Zed"));
  // Title out 63, in K + captured, out K, in 1 + captured (the key still waits), notice out
  // 1 (from the one-step level), notice in 63 + captured.
  EXPECT_EQ(host.dac_writes.size(), 63u + (K + 1) + K + 2 + 1 + 64);
}

TEST_F(AppformRun, KeyDuringFadeOutDoesNotShortenIt) {
  HeadlessHost host;
  host.key(30 * PASS, keys::ch('Z'));
  const auto ends = schedule_fields(host, all_enter());
  host.key(ends[LAST] + ms_to_ticks(3000), keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  EXPECT_EQ(read_bytes(FILE_NAME).substr(0, file_line(0, "Z").size()), file_line(0, "Z"));
  ASSERT_GE(host.dac_writes.size(), 63u);
  EXPECT_TRUE(all_black(host.dac_writes[62].rgb));
  EXPECT_FALSE(all_black(host.dac_writes[61].rgb));
  EXPECT_EQ(host.dac_writes.size(), 63u + 2 + 1 + 2 + 1 + 64);
}

TEST_F(AppformRun, EnterTypedAheadOfTheNoticeEndsTheRunWithoutWaiting) {
  HeadlessHost host;
  const auto ends = schedule_fields(host, all_enter());
  host.key(ends[LAST] + KEY_GAP, keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  EXPECT_FALSE(host.script_exhausted);
  // The notice's fade-out runs in full, its fade-in stops after one step.
  EXPECT_EQ(host.ended_at, ends[LAST] + 63 * PASS + PASS + DAC_BLOCK_TICKS);
  EXPECT_EQ(host.screen_row(4), padded("Press Enter"));
}

// --- the file's life

TEST_F(AppformRun, FileAppearsOnlyOnceRowOneIsEnded) {
  struct WatchingHost : HeadlessHost {
    Ticks first_seen = -1;
    void frame(Machine& m, const DisplayState& d) override {
      HeadlessHost::frame(m, d);
      if (first_seen < 0 && !directory_entries().empty()) first_seen = m.now();
    }
  } host;
  FieldKeys f = all_enter();
  f[0] = typed("Ann") + keys::ENTER;
  const auto ends = schedule_fields(host, f);
  host.key(ends[LAST] + ms_to_ticks(3000), keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  ASSERT_GE(host.first_seen, 0);
  EXPECT_GT(host.first_seen, ends[0]);
  EXPECT_LE(host.first_seen, ends[0] + TICKS_PER_FRAME);
}

struct BreakCase {
  const char* name;
  int break_in_row;  // 1-based; the break comes halfway through that row's typing
  bool earlier_file;
};
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class AppformBreak : public InTempDir, public ::testing::WithParamInterface<BreakCase> {};

// An earlier file stays exactly as it was until the new one is closed; a broken-off run
// leaves nothing else behind.
TEST_P(AppformBreak, NothingChangedOnDisk) {
  const std::string earlier = "Real Name: Earlier\r\n";
  if (GetParam().earlier_file) std::ofstream(FILE_NAME, std::ios::binary) << earlier;
  HeadlessHost host;
  FieldKeys f;
  for (auto& k : f) k = typed("abcd") + keys::ENTER;
  const Ticks row_time = 5 * KEY_GAP;
  schedule_fields(host, f);
  host.break_at(FORM_READY + (GetParam().break_in_row - 1) * row_time + 2 * KEY_GAP + KEY_GAP / 2);
  EXPECT_EQ(host.run(appform_main), 255);
  if (GetParam().earlier_file) {
    EXPECT_EQ(read_bytes(FILE_NAME), earlier);
    EXPECT_EQ(directory_entries(), std::vector<std::string>{FILE_NAME});
  } else {
    EXPECT_EQ(directory_entries(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, AppformBreak,
                         ::testing::Values(BreakCase{"InRow1", 1, true}, BreakCase{"InRow3", 3, true},
                                           BreakCase{"InRow7", 7, true}, BreakCase{"InRow3NoEarlierFile", 3, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AppformRun, ReadOnlyFileStopsTheRunRightAfterRowOne) {
  const std::string earlier = "kept\r\n";
  std::ofstream(FILE_NAME, std::ios::binary) << earlier;
  std::filesystem::permissions(FILE_NAME, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  HeadlessHost host;
  FieldKeys f = all_enter();
  f[0] = typed("Ann") + keys::ENTER;
  const auto ends = schedule_fields(host, f);
  EXPECT_EQ(host.run(appform_main), 5);
  // "Runtime error 005 at XXXX:XXXX." with upper-case hex digits.
  const std::string& line = host.standard_output_text;
  const std::string prefix = "Runtime error 005 at ";
  ASSERT_EQ(line.size(), prefix.size() + 12) << line;
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  EXPECT_EQ(line.substr(prefix.size() + 4, 1), ":");
  EXPECT_EQ(line.substr(prefix.size() + 9), ".\r\n");
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u})
    EXPECT_NE(std::string("0123456789ABCDEF").find(line[prefix.size() + i]), std::string::npos) << line;
  EXPECT_EQ(host.ended_at, ends[0]);
  // The error line goes to the console at the cursor, over row 1's field; row 2 never began.
  const std::string field = drawn_row(0, "Ann").substr(0, FORM_FIELDS[0].column - 1u + 3);
  EXPECT_EQ(host.screen_row(0).substr(0, field.size() + prefix.size()), field + prefix);
  EXPECT_EQ(host.screen_row(1), padded(""));
  EXPECT_EQ(host.dac_writes.back().rgb, mode3_dac());  // the form is still showing
  EXPECT_EQ(read_bytes(FILE_NAME), earlier);
}

TEST_F(AppformRun, ReadOnlyFileIsNotTouchedBeforeRowOneEnds) {
  std::ofstream(FILE_NAME, std::ios::binary) << "kept\r\n";
  std::filesystem::permissions(FILE_NAME, std::filesystem::perms::owner_read);
  HeadlessHost host;
  host.type(FORM_READY, "Ann");
  host.break_at(FORM_READY + 10 * KEY_GAP);
  EXPECT_EQ(host.run(appform_main), 255);
  EXPECT_EQ(host.standard_output_text.find("Runtime error"), std::string::npos);
}

// --- timing: the fades are paced by their waits and nothing else

TEST_F(AppformRun, TypedAheadRunLastsItsFadesAndHold) {
  HeadlessHost host;
  for (int i = 0; i < 8; ++i) host.key(0, keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  // Title out 63 passes; every fade-in cut after one step and followed by the captured
  // palette; the fade-outs after those take one pass.
  const Ticks capture = DAC_BLOCK_TICKS;  // the palette read at start-up
  const Ticks fades = (63 + 1 + 1 + 1 + 1 + 1) * PASS + 3 * DAC_BLOCK_TICKS;
  EXPECT_EQ(host.ended_at, capture + fades + ms_to_ticks(100));
  EXPECT_EQ(host.dac_writes.size(), 63u + 2 + 1 + 2 + 1 + 2);
}

TEST_F(AppformRun, RunEndsAtItsLastKey) {
  HeadlessHost host;
  FieldKeys f = all_enter();
  f[2] = typed("abc") + keys::BACKSPACE + keys::ENTER;  // the beep's 50 ms lie within a key gap
  const auto ends = schedule_fields(host, f);
  const Ticks last = ends[LAST] + ms_to_ticks(4000);
  host.key(last, keys::ENTER);
  ASSERT_EQ(host.run(appform_main), 0);
  EXPECT_EQ(host.ended_at, last);
  // Full fades: title out, in, out, in, notice out, in; each fade-in adds the captured palette.
  EXPECT_EQ(host.dac_writes.size(), 6 * 63u + 3);
}

}  // namespace
