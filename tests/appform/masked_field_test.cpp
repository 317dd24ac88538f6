// SPDX-License-Identifier: GPL-2.0-or-later
// The masked field editor driven directly: keys in, value, screen cells and cursor out.
#include <gtest/gtest.h>

#include <string>

#include "appform/masked_field.h"
#include "platform/services/console_services.h"
#include "tests/appform/appform_test_support.h"
#include "tests/support/keystroke_printer.h"

namespace {

using namespace appform_test;

// Runs the masked editor on a headless host and compares what it leaves behind with a table of
// cases. run_editor puts the mask in a global, queues the keys and starts the host on
// editor_entry, which places the cursor and calls the editor; the value then comes back through a
// second global and the rest from the host. The mask and the keys must be in place before
// host.run, because the entry takes no arguments. The parameterised test covers masks and keys,
// and the single tests below it cover the old value, tone timing, control characters and leftover
// keys.
constexpr std::uint8_t FILL = 250;
constexpr int START_COLUMN = 5;  // 1-based
constexpr int START_ROW = 3;
constexpr const char* VOICE = "(000)_000-0000";
constexpr const char* LETTERS = "AAAAAAAA";

// These two are globals because host.run gets a plain function without arguments. They outlive a
// run, so each test sets the mask before it starts the host, and field_value keeps the last result
// until the next edit.
ShortString field_mask;
ShortString field_value;

void editor_entry() {
  start_console();
  goto_xy(START_COLUMN, START_ROW);
  edit_masked_field(field_value, field_mask, FILL);
}

struct EditorRun {
  int exit_code;
  std::string value;
  std::string shown;  // the field's cells
  // Counts from 0 at the field's first cell, so a full field gives the mask's length: 14 for
  // VOICE.
  int cursor_offset;  // cursor column minus the start column
  int cursor_row;
  int error_tones;
  std::size_t keys_left;
};

// The value is not cleared here, so an empty result is the editor's own doing.
// StartsFromAnEmptyValue relies on that.
EditorRun run_editor(const char* mask, const KeyList& list, Ticks gap = ms_to_ticks(20)) {
  HeadlessHost host;
  field_mask = mask;
  host.type(ms_to_ticks(10), list, gap);
  EditorRun r;
  r.exit_code = host.run(editor_entry);
  r.value = std::string(field_value.view());
  // screen_row and substr count from 0 while the constants count from 1, hence both subtractions.
  // The cut is as long as the mask, since the mask has one character for each cell.
  r.shown = host.screen_row(START_ROW - 1).substr(START_COLUMN - 1, field_mask.size());
  // The BIOS column is 0-based, so 1 is added before the 1-based start is taken off: BIOS column
  // 10 gives 10 + 1 - 5 = 6.
  r.cursor_offset = host.machine().bios().cursor_column() + 1 - START_COLUMN;
  r.cursor_row = host.machine().bios().cursor_row() + 1;
  r.error_tones = 0;
  // The comparison adds 1 for a 440 Hz entry and 0 for others. The list also holds an entry of 0
  // Hz where a tone ends, so its size would count each beep twice.
  for (const auto& t : host.tones) r.error_tones += t.hz == 440;
  r.keys_left = host.machine().keyboard().size();
  return r;
}

// Lets the table write fill cells as readable dots. Every dot is replaced, so an expected screen
// text cannot ask for a real full stop.
std::string dots(std::string s) {
  for (char& c : s)
    if (c == '.') c = static_cast<char>(FILL);
  return s;
}

struct EditorCase {
  const char* name;
  const char* mask;
  KeyList keys;
  std::string value;
  std::string shown;  // '.' stands for the fill character
  int cursor_offset;
  int error_tones = 0;  // beeps
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// EditorCase. Failures then show the case name instead of a dump of the struct.
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

class MaskedField : public ::testing::TestWithParam<EditorCase> {};

TEST_P(MaskedField, ValueScreenAndCursor) {
  const EditorCase& c = GetParam();
  const EditorRun r = run_editor(c.mask, c.keys);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.value, c.value);
  EXPECT_EQ(r.shown, dots(c.shown));
  EXPECT_EQ(r.cursor_offset, c.cursor_offset);
  EXPECT_EQ(r.cursor_row, START_ROW);
  EXPECT_EQ(r.error_tones, c.error_tones);
}

const Keystroke F7 = keys::press(PcKey::F7);
const Keystroke ALT_B = keys::press(PcKey::B, {.alt = true});

// In these masks 0 takes a digit, A a letter, digit or blank, and a blank any plain character;
// other characters are literals, with _ shown as a blank. Literals join the value as soon as the
// cell before them is filled: "123" in VOICE gives "(123) " and offset 6. Backspace goes back over
// them to the last typed cell, leaving "(12" and offset 3, and beeps when there is no such cell.
// Free cells start out blank and show the fill only once erased, hence "..x " for the mask "  x ".
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskedField,
    ::testing::Values(
        EditorCase{.name = "VoiceEnterAtOnce",
                   .mask = VOICE,
                   .keys = KeyList{keys::ENTER},
                   .value = "(",
                   .shown = "(...) ...-....",
                   .cursor_offset = 1},
        EditorCase{.name = "VoiceThreeDigitsAddLiterals",
                   .mask = VOICE,
                   .keys = typed("123") + keys::ENTER,
                   .value = "(123) ",
                   .shown = "(123) ...-....",
                   .cursor_offset = 6},
        EditorCase{.name = "VoiceBackspaceStepsOverLiterals",
                   .mask = VOICE,
                   .keys = typed("123") + keys::BACKSPACE + keys::ENTER,
                   .value = "(12",
                   .shown = "(12.) ...-....",
                   .cursor_offset = 3},
        EditorCase{.name = "VoiceBackspaceAtLeadingLiteralBeeps",
                   .mask = VOICE,
                   .keys = KeyList{keys::BACKSPACE, keys::ENTER},
                   .value = "(",
                   .shown = "(...) ...-....",
                   .cursor_offset = 1,
                   .error_tones = 1},
        EditorCase{.name = "VoiceFullIgnoresMoreKeys",
                   .mask = VOICE,
                   .keys = typed("1234567890") + typed("5a ") + keys::ENTER,
                   .value = "(123) 456-7890",
                   .shown = "(123) 456-7890",
                   .cursor_offset = 14},
        EditorCase{.name = "VoiceFullThenBackspace",
                   .mask = VOICE,
                   .keys = typed("1234567890") + keys::BACKSPACE + keys::ENTER,
                   .value = "(123) 456-789",
                   .shown = "(123) 456-789.",
                   .cursor_offset = 13},
        EditorCase{.name = "DigitCellRejectsOthers",
                   .mask = VOICE,
                   .keys = typed("a -.!") + typed("\xC8\x01\x09\x7F") + typed("7") + keys::ENTER,
                   .value = "(7",
                   .shown = "(7..) ...-....",
                   .cursor_offset = 2},
        EditorCase{.name = "LetterCellTakesBlankDigitsEitherCase",
                   .mask = LETTERS,
                   .keys = typed("aB 9z") + keys::ENTER,
                   .value = "aB 9z",
                   .shown = "aB 9z...",
                   .cursor_offset = 5},
        EditorCase{.name = "LetterCellRejectsPunctuationControlHigh",
                   .mask = LETTERS,
                   .keys = typed("-.'") + typed("\x07\x0A\x7F\xC8\xE1\xFF") + typed("q") + keys::ENTER,
                   .value = "q",
                   .shown = "q.......",
                   .cursor_offset = 1},
        EditorCase{.name = "ExtendedKeysTypeNothingAtLetterCell",
                   .mask = LETTERS,
                   .keys = KeyList{keys::LEFT, keys::UP, keys::RIGHT, keys::DOWN, F7} + typed("k") + keys::ENTER,
                   .value = "k",
                   .shown = "k.......",
                   .cursor_offset = 1},
        EditorCase{.name = "ExtendedKeysTypeNothingAtDigitCell",
                   .mask = VOICE,
                   .keys = KeyList{ALT_B, keys::extended(57)} + typed("5") + keys::ENTER,
                   .value = "(5",
                   .shown = "(5..) ...-....",
                   .cursor_offset = 2},
        // Scan codes that equal Enter, Esc and Backspace neither end the field nor erase.
        EditorCase{.name = "ExtendedKeyWithControlScanIsOneIgnoredKey",
                   .mask = LETTERS,
                   .keys = typed("ab") + KeyList{keys::extended(13), keys::extended(27), keys::extended(8)} +
                           typed("x") + keys::ENTER,
                   .value = "abx",
                   .shown = "abx.....",
                   .cursor_offset = 3},
        EditorCase{.name = "ExtendedKeysIgnoredAtFreeCell",
                   .mask = "  ",
                   .keys = KeyList{keys::LEFT, keys::F1} + typed("!") + keys::ENTER,
                   .value = "!",
                   .shown = "! ",
                   .cursor_offset = 1},
        EditorCase{.name = "ExtendedKeysIgnoredWhenFull",
                   .mask = "00",
                   .keys = typed("12") + keys::extended(8) + keys::ENTER,
                   .value = "12",
                   .shown = "12",
                   .cursor_offset = 2},
        EditorCase{.name = "EscEndsKeepingValue",
                   .mask = LETTERS,
                   .keys = typed("ab") + keys::ESC,
                   .value = "ab",
                   .shown = "ab......",
                   .cursor_offset = 2},
        EditorCase{.name = "FreeCellTakesAnyKey",
                   .mask = "   ",
                   .keys = typed("\x09\x03~") + keys::ENTER,
                   .value = "\x09\x03~",
                   .shown = "\x09\x03~",
                   .cursor_offset = 3},
        EditorCase{.name = "FreeCellShowsFillAfterBackspace",
                   .mask = "  x ",
                   .keys = typed("!?") + KeyList{keys::BACKSPACE, keys::BACKSPACE, keys::ENTER},
                   .value = "",
                   .shown = "..x ",
                   .cursor_offset = 0},
        EditorCase{.name = "LiteralOnlyMaskCopiedWhole",
                   .mask = "ab_c",
                   .keys = KeyList{keys::BACKSPACE} + typed("x") + keys::ENTER,
                   .value = "ab c",
                   .shown = "ab c",
                   .cursor_offset = 4,
                   .error_tones = 1},
        EditorCase{.name = "EditableFirstCellBackspaceBeeps",
                   .mask = "0-0",
                   .keys = KeyList{keys::BACKSPACE, keys::ENTER},
                   .value = "",
                   .shown = ".-.",
                   .cursor_offset = 0,
                   .error_tones = 1},
        EditorCase{.name = "InnerLiteralAdvancedOver",
                   .mask = "0-0",
                   .keys = typed("12") + keys::ENTER,
                   .value = "1-2",
                   .shown = "1-2",
                   .cursor_offset = 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MaskedFieldRun, StartsFromAnEmptyValue) {
  field_value = "left over";
  // LETTERS has no leading literal, so Enter alone must give an empty string; with VOICE the value
  // would be "(".
  EXPECT_EQ(run_editor(LETTERS, KeyList{keys::ENTER}).value, "");
}

TEST(MaskedFieldRun, ErrorToneIs440HzFor50ms) {
  HeadlessHost host;
  field_mask = VOICE;
  // The 200 ms gap keeps Enter well clear of the 50 ms beep that the Backspace sets off.
  host.type(ms_to_ticks(10), KeyList{keys::BACKSPACE, keys::ENTER}, ms_to_ticks(200));
  ASSERT_EQ(host.run(editor_entry), 0);
  // One beep makes two entries, 440 Hz where it starts and 0 Hz where it stops, and its length is
  // the distance between them.
  ASSERT_EQ(host.tones.size(), 2u);
  EXPECT_EQ(host.tones[0].hz, 440u);
  EXPECT_EQ(host.tones[1].hz, 0u);
  const Ticks length = host.tones[1].at - host.tones[0].at;
  EXPECT_GE(length, ms_to_ticks(50));
  EXPECT_LT(length, ms_to_ticks(51));
  // The PC timer runs at about 1193182 Hz, and 1193182 / 440 is 2711.8. The divisor is cut off,
  // not rounded up to 2712.
  EXPECT_EQ(host.machine().pit().divisor(), 2711);
}

// A bell or a line feed in a free cell is stored, and the cursor stays on the field.
TEST(MaskedFieldRun, FreeCellBellAndLineFeedKeepCursorOnField) {
  const EditorRun r = run_editor("    ", typed("\x07\x0A") + typed("a") + keys::ENTER);
  // The literal is split because a hex escape takes in every hex digit after it: "\x0Aa" would be
  // read as the single byte 0xAA.
  EXPECT_EQ(r.value,
            "\x07\x0A"
            "a");
  // Only the third cell is compared; what the bell and the line feed look like on screen is left
  // open.
  EXPECT_EQ(r.shown.substr(2, 1), "a");
  EXPECT_EQ(r.cursor_offset, 3);
  // A line feed carried out as a control code would have moved the cursor down a row.
  EXPECT_EQ(r.cursor_row, START_ROW);
}

TEST(MaskedFieldRun, KeysAfterTheEndingKeyStayWaiting) {
  HeadlessHost host;
  field_mask = LETTERS;
  // The keys all get the same time, so the test also needs the host to deliver them in the order
  // given.
  for (Keystroke k : typed("a") + keys::ENTER + typed("b") + keys::LEFT) host.key(ms_to_ticks(10), k);
  ASSERT_EQ(host.run(editor_entry), 0);
  EXPECT_EQ(std::string(field_value.view()), "a");
  // The b and the Left key are what remains; an extended key counts as one entry here, not two.
  EXPECT_EQ(host.machine().keyboard().size(), 2u);
}

}  // namespace
