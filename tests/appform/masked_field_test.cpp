// The masked field editor driven directly: keys in, value, screen cells and cursor out.
#include <gtest/gtest.h>

#include <string>

#include "appform/masked_field.h"
#include "platform/services/console_services.h"
#include "tests/appform/appform_test_support.h"
#include "tests/support/keystroke_printer.h"

namespace {

using namespace appform_test;

constexpr std::uint8_t FILL = 250;
constexpr int START_COLUMN = 5;  // 1-based
constexpr int START_ROW = 3;
constexpr const char* VOICE = "(000)_000-0000";
constexpr const char* LETTERS = "AAAAAAAA";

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
  int cursor_offset;  // cursor column minus the start column
  int cursor_row;
  int error_tones;
  std::size_t keys_left;
};

EditorRun run_editor(const char* mask, const KeyList& list, Ticks gap = ms_to_ticks(20)) {
  HeadlessHost host;
  field_mask = mask;
  host.type(ms_to_ticks(10), list, gap);
  EditorRun r;
  r.exit_code = host.run(editor_entry);
  r.value = std::string(field_value.view());
  r.shown = host.screen_row(START_ROW - 1).substr(START_COLUMN - 1, field_mask.size());
  r.cursor_offset = host.machine().bios().cursor_column() + 1 - START_COLUMN;
  r.cursor_row = host.machine().bios().cursor_row() + 1;
  r.error_tones = 0;
  for (const auto& t : host.tones) r.error_tones += t.hz == 440;
  r.keys_left = host.machine().keyboard().size();
  return r;
}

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
  int error_tones;
};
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

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskedField,
    ::testing::Values(
        EditorCase{"VoiceEnterAtOnce", VOICE, KeyList{keys::ENTER}, "(", "(...) ...-....", 1, 0},
        EditorCase{"VoiceThreeDigitsAddLiterals", VOICE, typed("123") + keys::ENTER, "(123) ",
                   "(123) ...-....", 6, 0},
        EditorCase{"VoiceBackspaceStepsOverLiterals", VOICE, typed("123") + keys::BACKSPACE + keys::ENTER,
                   "(12", "(12.) ...-....", 3, 0},
        EditorCase{"VoiceBackspaceAtLeadingLiteralBeeps", VOICE, KeyList{keys::BACKSPACE, keys::ENTER}, "(",
                   "(...) ...-....", 1, 1},
        EditorCase{"VoiceFullIgnoresMoreKeys", VOICE, typed("1234567890") + typed("5a ") + keys::ENTER,
                   "(123) 456-7890", "(123) 456-7890", 14, 0},
        EditorCase{"VoiceFullThenBackspace", VOICE, typed("1234567890") + keys::BACKSPACE + keys::ENTER,
                   "(123) 456-789", "(123) 456-789.", 13, 0},
        EditorCase{"DigitCellRejectsOthers", VOICE,
                   typed("a -.!") + typed("\xC8\x01\x09\x7F") + typed("7") + keys::ENTER, "(7",
                   "(7..) ...-....", 2, 0},
        EditorCase{"LetterCellTakesBlankDigitsEitherCase", LETTERS, typed("aB 9z") + keys::ENTER, "aB 9z",
                   "aB 9z...", 5, 0},
        EditorCase{"LetterCellRejectsPunctuationControlHigh", LETTERS,
                   typed("-.'") + typed("\x07\x0A\x7F\xC8\xE1\xFF") + typed("q") + keys::ENTER, "q",
                   "q.......", 1, 0},
        EditorCase{"ExtendedKeysTypeNothingAtLetterCell", LETTERS,
                   KeyList{keys::LEFT, keys::UP, keys::RIGHT, keys::DOWN, F7} + typed("k") + keys::ENTER, "k",
                   "k.......", 1, 0},
        EditorCase{"ExtendedKeysTypeNothingAtDigitCell", VOICE,
                   KeyList{ALT_B, keys::extended(57)} + typed("5") + keys::ENTER, "(5", "(5..) ...-....", 2, 0},
        // Scan codes that equal Enter, Esc and Backspace neither end the field nor erase.
        EditorCase{"ExtendedKeyWithControlScanIsOneIgnoredKey", LETTERS,
                   typed("ab") + KeyList{keys::extended(13), keys::extended(27), keys::extended(8)} + typed("x") +
                       keys::ENTER,
                   "abx", "abx.....", 3, 0},
        EditorCase{"ExtendedKeysIgnoredAtFreeCell", "  ", KeyList{keys::LEFT, keys::F1} + typed("!") + keys::ENTER,
                   "!", "! ", 1, 0},
        EditorCase{"ExtendedKeysIgnoredWhenFull", "00", typed("12") + keys::extended(8) + keys::ENTER, "12", "12",
                   2, 0},
        EditorCase{"EscEndsKeepingValue", LETTERS, typed("ab") + keys::ESC, "ab", "ab......", 2, 0},
        EditorCase{"FreeCellTakesAnyKey", "   ", typed("\x09\x03~") + keys::ENTER, "\x09\x03~", "\x09\x03~", 3,
                   0},
        EditorCase{"FreeCellShowsFillAfterBackspace", "  x ",
                   typed("!?") + KeyList{keys::BACKSPACE, keys::BACKSPACE, keys::ENTER}, "", "..x ", 0, 0},
        EditorCase{"LiteralOnlyMaskCopiedWhole", "ab_c", KeyList{keys::BACKSPACE} + typed("x") + keys::ENTER,
                   "ab c", "ab c", 4, 1},
        EditorCase{"EditableFirstCellBackspaceBeeps", "0-0", KeyList{keys::BACKSPACE, keys::ENTER}, "", ".-.", 0,
                   1},
        EditorCase{"InnerLiteralAdvancedOver", "0-0", typed("12") + keys::ENTER, "1-2", "1-2", 3, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MaskedFieldRun, StartsFromAnEmptyValue) {
  field_value = "left over";
  EXPECT_EQ(run_editor(LETTERS, KeyList{keys::ENTER}).value, "");
}

TEST(MaskedFieldRun, ErrorToneIs440HzFor50ms) {
  HeadlessHost host;
  field_mask = VOICE;
  host.type(ms_to_ticks(10), KeyList{keys::BACKSPACE, keys::ENTER}, ms_to_ticks(200));
  ASSERT_EQ(host.run(editor_entry), 0);
  ASSERT_EQ(host.tones.size(), 2u);
  EXPECT_EQ(host.tones[0].hz, 440u);
  EXPECT_EQ(host.tones[1].hz, 0u);
  const Ticks length = host.tones[1].at - host.tones[0].at;
  EXPECT_GE(length, ms_to_ticks(50));
  EXPECT_LT(length, ms_to_ticks(51));
  EXPECT_EQ(host.machine().pit().divisor(), 2711);
}

// A bell or a line feed in a free cell is stored, and the cursor stays on the field.
TEST(MaskedFieldRun, FreeCellBellAndLineFeedKeepCursorOnField) {
  const EditorRun r = run_editor("    ", typed("\x07\x0A") + typed("a") + keys::ENTER);
  EXPECT_EQ(r.value, "\x07\x0A" "a");
  EXPECT_EQ(r.shown.substr(2, 1), "a");
  EXPECT_EQ(r.cursor_offset, 3);
  EXPECT_EQ(r.cursor_row, START_ROW);
}

TEST(MaskedFieldRun, KeysAfterTheEndingKeyStayWaiting) {
  HeadlessHost host;
  field_mask = LETTERS;
  for (Keystroke k : typed("a") + keys::ENTER + typed("b") + keys::LEFT) host.key(ms_to_ticks(10), k);
  ASSERT_EQ(host.run(editor_entry), 0);
  EXPECT_EQ(std::string(field_value.view()), "a");
  EXPECT_EQ(host.machine().keyboard().size(), 2u);
}

}  // namespace
