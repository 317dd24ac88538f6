// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/bios_keys.h"
#include "platform/hosts/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One burst of input, `after_ms` after the previous one.
struct Burst {
  // Added to the clock before the bytes are fed, so a table can place a burst just inside or just
  // past one of the decoder's waits.
  int after_ms;
  std::string bytes;
};

// One row of a table: the bursts go to a fresh decoder in order, and `keys` is all it must give by
// the end, including what a final timeout releases.
struct Case {
  const char* name;
  std::vector<Burst> input;
  std::vector<HostKey> keys;
};

HostKey k(std::uint8_t ch, std::uint8_t scan) { return {HostKey::Kind::key, {ch, scan}}; }
// A key without a character, as the BIOS reports arrows, function keys and Alt combinations: `ch`
// is 0 and the scan code alone tells which, so ext(72) is the up arrow.
HostKey ext(std::uint8_t scan) { return k(0, scan); }
const HostKey BREAK{HostKey::Kind::break_key, {}};
const HostKey SUSPEND{HostKey::Kind::suspend, {}};

// Runs the bursts through a new KeyDecoder on a made-up clock in nanoseconds, so no test really
// waits and no state passes from one case to the next.
std::vector<HostKey> decode(const std::vector<Burst>& input) {
  KeyDecoder d;
  std::vector<HostKey> out;
  std::int64_t now = 1'000'000'000;
  for (const Burst& b : input) {
    // Widened before multiplying: in a 32-bit int, gaps above 2147 ms would overflow once turned
    // into nanoseconds.
    now += std::int64_t{b.after_ms} * 1'000'000;
    // No tick comes between bursts, so feed itself has to notice that a wait ran out. With Esc and
    // then "a" 60 ms later, this call must give the Esc first and then the plain letter.
    d.feed(b.bytes, now, out);
  }
  // One second of silence after the last burst releases or drops whatever is still held. A lone
  // Esc appears only here, and "Alt+Shift+O alone" needs the wait for a started sequence to be no
  // longer than this second.
  d.tick(now + 1'000'000'000, out);
  return out;
}

// Turns the events into one string, so that a mismatch can be read in the failure message: 'a'
// then the break key is "(97,30)[break]". The key field is left out for the other kinds, so
// comparing these strings doesn't compare it there.
std::string show(const std::vector<HostKey>& v) {
  std::string s;
  for (const HostKey& e : v) {
    if (e.kind == HostKey::Kind::break_key) s += "[break]";
    else if (e.kind == HostKey::Kind::suspend) s += "[suspend]";
    else if (e.kind == HostKey::Kind::terminal_answer) s += "[answer]";
    else if (e.kind == HostKey::Kind::cursor_report) s += "[cursor report]";
    else s.append("(").append(std::to_string(e.key.ch)).append(",").append(std::to_string(e.key.scan)).append(")");
  }
  return s;
}

// Compares by text and with EXPECT, so a failing row is named and the rows after it still run.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(show(decode(c.input)), show(c.keys)) << c.name;
  }
}

// Ctrl+letter gives the control code with the letter's own scan code (1 with 0x1E for Ctrl-A), but
// 0x03 and 0x1A become the break and suspend events. Characters reached through UTF-8 have scan
// code 0.
TEST(TerminalKeyDecoder, TextAndControlKeys) {
  // Some literals are split before a letter because a hex escape takes in every hex digit that
  // follows: "\x1ba" would be one escape, not Esc and an "a". Keep the split when editing such
  // rows.
  run_table({
      {"letters carry their scan codes", {{0, "aZ1 "}}, {k('a', 0x1E), k('Z', 0x2C), k('1', 0x02), k(' ', 0x39)}},
      {"Enter", {{0, "\r"}}, {k(13, 0x1C)}},
      {"DEL and BS are both Backspace", {{0, "\x7f\x08"}}, {k(8, 0x0E), k(8, 0x0E)}},
      {"Tab", {{0, "\t"}}, {k(9, 0x0F)}},
      {"Ctrl+letters", {{0, "\x01\x05\x11\x1a"}}, {k(1, 0x1E), k(5, 0x12), k(17, 0x10), SUSPEND}},
      {"Ctrl-J", {{0, "\n"}}, {k(10, 0x24)}},
      {"Ctrl-C is the break key", {{0, "a\x03"}}, {k('a', 0x1E), BREAK}},
      {"UTF-8 text becomes code page 437",
       {{0, "\xc3\xa9\xc2\xb7\xe2\x96\x91\xc3\x9f"}},
       {k(0x82, 0), k(250, 0), k(0xB0, 0), k(0xE1, 0)}},
      {"UTF-8 outside the code page is dropped",
       {{0,
         "\xe2\x82\xac"
         "a\xf0\x9f\x98\x80"}},
       {k('a', 0x1E)}},
      {"control pictures are not typeable", {{0, "\xe2\x98\xba"}}, {}},
      {"broken UTF-8 is dropped, the next byte kept",
       {{0,
         "\xc3"
         "a\xff\x80"}},
       {k('a', 0x1E)}},
      {"UTF-8 split across reads", {{0, "\xc3"}, {5, "\xa9"}}, {k(0x82, 0)}},
  });
}

// Two waits are pinned from both sides. After a bare Esc, 40 ms still joins the next byte and 60
// ms doesn't; after ESC [ or ESC O, 900 ms still joins and 1100 ms doesn't. The wait restarts with
// each burst: the arrow split byte by byte takes 1230 ms in all, yet no single gap exceeds 400 ms.
TEST(TerminalKeyDecoder, EscapeWaitsForTheRestOfASequence) {
  run_table({
      {"lone Esc after the wait", {{0, "\x1b"}}, {k(27, 0x01)}},
      {"Esc then a letter after the wait is two keys", {{0, "\x1b"}, {60, "a"}}, {k(27, 0x01), k('a', 0x1E)}},
      {"Esc then a letter within the wait is Alt+letter", {{0, "\x1b"}, {40, "a"}}, {ext(0x1E)}},
      {"Esc and a letter together is Alt+letter",
       {{0,
         "\x1b"
         "a"}},
       {ext(0x1E)}},
      {"a sequence split within the wait", {{0, "\x1b"}, {10, "[A"}}, {ext(72)}},
      // Over a slow link the rest of a started sequence may come much later.
      {"an arrow split after ESC [", {{0, "\x1b["}, {900, "A"}}, {ext(72)}},
      {"an arrow split byte by byte", {{0, "\x1b"}, {30, "["}, {400, "1"}, {400, ";5"}, {400, "D"}}, {ext(115)}},
      {"F1 split after ESC O", {{0, "\x1bO"}, {700, "P"}}, {ext(59)}},
      {"ESC [ alone is Alt+[ after the long wait", {{0, "\x1b["}, {1100, "A"}}, {ext(0x1A), k('A', 0x1E)}},
      {"Esc Esc", {{0, "\x1b\x1b"}}, {k(27, 0x01), k(27, 0x01)}},
      {"Esc before an arrow", {{0, "\x1b\x1b[B"}}, {k(27, 0x01), ext(80)}},
      {"Alt with digits and Backspace",
       {{0,
         "\x1b"
         "1\x1b"
         "0\x1b\x7f\x1b\r"}},
       {ext(120), ext(129), ext(0x0E), ext(0x1C)}},
      {"Alt+Shift+O alone", {{0, "\x1bO"}}, {ext(0x18)}},
  });
}

// The number after the semicolon is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. So 5 is
// Ctrl, and 7 is Alt with Ctrl, where Alt decides: End gives 159. Meta counts as Alt, so 9 on F10
// gives 113. Shift with an arrow gives the plain arrow. Keypad keys carry the main keyboard's scan
// codes.
TEST(TerminalKeyDecoder, CursorAndFunctionKeys) {
  run_table({
      {"CSI arrows", {{0, "\x1b[A\x1b[B\x1b[C\x1b[D"}}, {ext(72), ext(80), ext(77), ext(75)}},
      {"SS3 arrows", {{0, "\x1bOA\x1bOD"}}, {ext(72), ext(75)}},
      {"Home End forms",
       {{0, "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
       {ext(71), ext(79), ext(71), ext(79), ext(71), ext(79), ext(71), ext(79)}},
      {"Ins Del PgUp PgDn", {{0, "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}}, {ext(82), ext(83), ext(73), ext(81)}},
      {"F1-F4 SS3", {{0, "\x1bOP\x1bOQ\x1bOR\x1bOS"}}, {ext(59), ext(60), ext(61), ext(62)}},
      {"F5-F12",
       {{0, "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"}},
       {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(133), ext(134)}},
      {"F1-F5 old forms", {{0, "\x1b[11~\x1b[12~\x1b[[A\x1b[[E"}}, {ext(59), ext(60), ext(59), ext(63)}},
      {"modified arrows",
       {{0, "\x1b[1;5D\x1b[1;5C\x1b[1;3A\x1b[1;2B\x1b[1;5H\x1b[1;7F"}},
       {ext(115), ext(116), ext(152), ext(80), ext(119), ext(159)}},
      {"modified F-keys",
       {{0, "\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[15;2~\x1b[24;5~\x1b[23;3~\x1b[21;9~"}},
       {ext(84), ext(95), ext(106), ext(88), ext(138), ext(139), ext(113)}},
      {"modified editing keys",
       {{0, "\x1b[3;5~\x1b[2;3~\x1b[5;5~\x1b[6;3~"}},
       {ext(147), ext(162), ext(132), ext(161)}},
      {"Shift-Tab", {{0, "\x1b[Z"}}, {ext(15)}},
      {"keypad in application mode", {{0, "\x1bOM\x1bOq\x1bOk"}}, {k(13, 0x1C), k('1', 0x02), k('+', 0x0D)}},
  });
}

// Most rows end with a plain letter, which shows that the sequence was consumed to its last byte
// and no further. An X10 mouse report needs special care: three bytes of any value follow ESC [ M,
// so its length can't be told from a final letter. An unfinished sequence with parameters vanishes
// after the wait, whereas a bare ESC [ becomes Alt+[.
TEST(TerminalKeyDecoder, UnknownSequencesAndRepliesAreSwallowedWhole) {
  run_table({
      {"unknown CSI",
       {{0,
         "\x1b[99x"
         "a"}},
       {k('a', 0x1E)}},
      {"unknown tilde code",
       {{0,
         "\x1b[99~"
         "a"}},
       {k('a', 0x1E)}},
      {"private CSI (mouse, reports)",
       {{0,
         "\x1b[<0;12;5M\x1b[?2026;2$y"
         "b"}},
       {k('b', 0x30)}},
      {"cursor position report shape with a private marker", {{0, "\x1b[?12;40R"}}, {}},
      {"OSC reply ended by BEL",
       {{0,
         "\x1b]11;rgb:0000/0000/0000\x07"
         "c"}},
       {k('c', 0x2E)}},
      {"DCS reply ended by ST",
       {{0,
         "\x1bP1+r544e\x1b\\"
         "d"}},
       {k('d', 0x20)}},
      {"overlong sequence", {{0, std::string("\x1b[").append(200, '1').append("~e")}}, {k('e', 0x12)}},
      {"control byte aborts a sequence", {{0, "\x1b[1\x03"}}, {BREAK}},
      {"unfinished sequence dropped after the wait", {{0, "\x1b[1;5"}, {1100, "f"}}, {k('f', 0x21)}},
      {"X10 mouse report",
       {{0,
         "\x1b[M !!"
         "a"}},
       {k('a', 0x1E)}},
      {"X10 mouse report with high bytes, split",
       {{0, "\x1b[M\xff"},
        {20,
         "\xfe\xfd"
         "b"}},
       {k('b', 0x30)}},
      {"SGR mouse press and release",
       {{0,
         "\x1b[<0;12;5M\x1b[<0;12;5m"
         "c"}},
       {k('c', 0x2E)}},
      {"urxvt mouse report",
       {{0,
         "\x1b[32;12;5M"
         "d"}},
       {k('d', 0x20)}},
      {"kitty Ctrl-C is the break key", {{0, "\x1b[99;5u"}}, {BREAK}},
      {"kitty text", {{0, "\x1b[97u\x1b[97;3u"}}, {k('a', 0x1E), ext(0x1E)}},
  });
}

// Inside a paste, "\r\n" and a lone "\n" are each one Enter, not Ctrl-J, and control bytes such as
// 0x03 are dropped until the paste has ended. A gap of 450 ms keeps it open and 600 ms ends it.
// The NUL row passes its length, 6 + 5 + 6 = 17 bytes, because the string would otherwise stop at
// the NUL.
TEST(TerminalKeyDecoder, BracketedPasteArrivesAsTypedKeys) {
  run_table({
      {"text and line ends",
       {{0, "\x1b[200~ab\r\ncd\n\x1b[201~"}},
       {k('a', 0x1E), k('b', 0x30), k(13, 0x1C), k('c', 0x2E), k('d', 0x20), k(13, 0x1C)}},
      {"no break, no controls; a sequence inside is its text",
       {{0, "\x1b[200~\x03\x1b[A\x01x\x1b[201~"}},
       {k('[', 0x1A), k('A', 0x1E), k('x', 0x2D)}},
      {"split over reads",
       {{0, "\x1b[200~h"}, {60, "i\x1b[20"}, {1, "1~\x1b[A"}},
       {k('h', 0x23), k('i', 0x17), ext(72)}},
      // The introducers of terminal strings must not swallow the end marker.
      {"string introducers inside",
       {{0, "\x1b[200~a\x1bPb\x1b]c\x1b_d\x1b^e\x1bXf\x1b[201~\x03"}},
       {k('a', 0x1E), k('P', 0x19), k('b', 0x30), k(']', 0x1B), k('c', 0x2E), k('_', 0x0C), k('d', 0x20), k('^', 0x07),
        k('e', 0x12), k('X', 0x2D), k('f', 0x21), BREAK}},
      {"a near miss of the end marker is text",
       {{0,
         "\x1b[200~\x1b[20x\x1b[201\x1b[201~"
         "y"}},
       {k('[', 0x1A), k('2', 0x03), k('0', 0x0B), k('x', 0x2D), k('[', 0x1A), k('2', 0x03), k('0', 0x0B), k('1', 0x02),
        k('y', 0x15)}},
      {"gaps under the quiet moment keep a paste open",
       {{0, "\x1b[200~\x1b"}, {450, "[2"}, {450, "01~"}, {10, "\x1b"}},
       {k(27, 0x01)}},
      // A terminal that lost the end marker must not keep the keyboard.
      {"an unended paste ends after a quiet moment; then break and keys work",
       {{0, "\x1b[200~a"},
        {600,
         "\x03"
         "b"}},
       {k('a', 0x1E), BREAK, k('b', 0x30)}},
      {"a marker held back when the paste ends is dropped",
       {{0, "\x1b[200~a\x1b[20"}, {600, "\x1b[A"}},
       {k('a', 0x1E), ext(72)}},
      {"UTF-8 in a paste", {{0, "\x1b[200~\xc3"}, {5, "\xa9\x1b[201~"}}, {k(0x82, 0)}},
      {"NUL and Tab drop themselves only",
       {{0, std::string("\x1b[200~A\0B\tC\x1b[201~", 17)}},
       {k('A', 0x1E), k('B', 0x30), k('C', 0x2E)}},
  });
}

// The final "c" after a "?" sets this reply apart from the other private sequences, which leave no
// event at all.
TEST(TerminalKeyDecoder, DeviceAttributesRepliesAreAnswersNotKeys) {
  run_table({
      {"primary device attributes",
       {{0,
         "\x1b[?62;22c"
         "a"}},
       {{HostKey::Kind::terminal_answer, {}}, k('a', 0x1E)}},
      {"split", {{0, "\x1b[?6"}, {300, "4;1c"}}, {{HostKey::Kind::terminal_answer, {}}}},
  });
}

// A cursor report and a modified F3 have the same shape, ESC [ number ; number R, so the decoder
// can tell them apart only by having been told to expect a report. The position isn't part of the
// event and is read from the decoder.
TEST(TerminalKeyDecoder, AnExpectedCursorReportIsAnEventNotAKey) {
  const HostKey report{HostKey::Kind::cursor_report, {}};
  KeyDecoder d;
  std::vector<HostKey> out;
  d.expect_cursor_report();
  // The first R sequence uses up the expectation; the second, with modifier 2, is Shift-F3 again:
  // 84 for Shift-F1 plus 2 is 86.
  d.feed("a\x1b[12;40R\x1b[1;2R", 0, out);
  EXPECT_EQ(show(out), show({k('a', 0x1E), report, ext(86)})) << "the report once, then Shift-F3 is a key again";
  EXPECT_EQ(d.cursor_report().row, 12);
  EXPECT_EQ(d.cursor_report().column, 40);

  out.clear();
  // Has to be asked for again, since the earlier report ended the expectation.
  d.expect_cursor_report();
  // The cut falls inside the row number: "3" and "1;7" must join to row 31, column 7, and the "b"
  // behind the R must still come out as a key.
  d.feed("\x1b[3", 0, out);
  d.feed("1;7", 400'000'000, out);  // a slow link splits it
  d.feed("Rb", 800'000'000, out);
  EXPECT_EQ(show(out), show({report, k('b', 0x30)}));
  EXPECT_EQ(d.cursor_report().row, 31);
  EXPECT_EQ(d.cursor_report().column, 7);
}

// The deadline is what a caller can sleep until before calling tick. It counts from the time given
// to the feed that left something pending, and is empty when nothing is held.
TEST(TerminalKeyDecoder, DeadlineOnlyWhilePending) {
  KeyDecoder d;
  std::vector<HostKey> out;
  d.feed("a", 0, out);
  EXPECT_FALSE(d.deadline());
  d.feed("\x1b", 100, out);
  ASSERT_TRUE(d.deadline());
  EXPECT_EQ(*d.deadline(), 100 + KeyDecoder::ESC_TIMEOUT_NS);
  // One nanosecond early, only the "a" from before is there; at the deadline itself the Esc is
  // released, so the limit is inclusive.
  d.tick(100 + KeyDecoder::ESC_TIMEOUT_NS - 1, out);
  EXPECT_EQ(out.size(), 1u);
  d.tick(100 + KeyDecoder::ESC_TIMEOUT_NS, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], k(27, 0x01));
  EXPECT_FALSE(d.deadline());
  d.feed("\x1b[1", 200, out);
  ASSERT_TRUE(d.deadline());
  EXPECT_EQ(*d.deadline(), 200 + KeyDecoder::SEQUENCE_TIMEOUT_NS);
  // The new Esc abandons the unfinished "ESC [1" and opens a paste. The partial end marker held
  // inside it waits for the paste's quiet time, not for the wait of an ordinary sequence.
  d.feed("\x1b[200~\x1b[20", 300, out);
  ASSERT_TRUE(d.deadline());
  EXPECT_EQ(*d.deadline(), 300 + KeyDecoder::PASTE_QUIET_NS) << "an unended paste waits for a quiet moment";
  d.tick(300 + KeyDecoder::PASTE_QUIET_NS, out);
  EXPECT_FALSE(d.deadline());
}

// Guards the rule that whatever bytes arrive, a key event is one a BIOS could deliver. It makes
// 256 * 256 * 5 * 3 = 983,040 decodes, so work added to decode or the loops is multiplied by that.
TEST(TerminalKeyDecoder, EveryKeyIsOneABiosGives) {
  // Every byte pair and every byte after Esc and CSI, at every gap that matters.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (const char* prefix : {"", "\x1b", "\x1b[", "\x1b[1;", "\x1bO"}) {
        // Together, within the wait after Esc, and past both waits, so the second byte is tried
        // both as a continuation and as a fresh start.
        for (int gap : {0, 40, 1100}) {
          std::string first(prefix);
          first.push_back(static_cast<char>(a));
          for (const HostKey& e : decode({{0, first}, {gap, std::string(1, static_cast<char>(b))}})) {
            // Break, suspend and the terminal's replies carry no keystroke to check.
            if (e.kind == HostKey::Kind::key) {
              // ASSERT ends the test at the first bad pair, where EXPECT could print many
              // thousands of failures.
              ASSERT_TRUE(is_bios_keystroke(e.key))
                  << "bytes " << a << " " << b << " after " << prefix << " gave " << show({e});
            }
          }
        }
      }
    }
  }
}

}  // namespace
