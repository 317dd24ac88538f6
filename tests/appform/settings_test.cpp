// SPDX-License-Identifier: GPL-2.0-or-later
// The upload notice's settings file: the values it holds reach the build exactly, and a value
// that would not fit its screen row, or that the console or a C++ string could not carry,
// stops the configuration with a message naming the setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "tests/appform/appform_test_support.h"

namespace {

using namespace appform_test;

// Checks the settings script by running it: a test builds the text of a notice file, check_text
// writes it to notice.conf, runs CMake in script mode on it and returns the exit status with
// everything printed. Good files must give status 0 and print their values unchanged; bad ones
// must fail with a message that names the setting or the place. Most texts start from
// good_settings and change one thing, so that a failure has a single cause. The file names are
// relative and fixed, so the tests depend on the current directory that their fixture sets up.
struct SettingsResult {
  // The raw result of std::system, whose encoding depends on the platform, so it is only compared
  // with 0.
  int status;
  std::string output;
};

using Settings = std::map<std::string, std::string>;

Settings good_settings() {
  return {{"WHQ_BOARD_NAME", "Pixel Harbour"},
          {"WHQ_BOARD_NUMBER", "555-201-4477"},
          {"LOGON_ALIAS", "NEWBLOOD"},
          {"LOGON_PHONE_ANSWER", "NONE"},
          {"LOGON_DOB_ANSWER", "01/01/70"}};
}

std::string conf_text(const Settings& settings) {
  std::string text = "# the group's notice\n\n";
  for (const auto& [name, value] : settings) text.append(name).append(" = \"").append(value).append("\"\n");
  return text;
}

SettingsResult check_text(const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // CMake reads it. Binary mode keeps CR, LF and NUL bytes as given.
  std::ofstream("notice.conf", std::ios::binary) << text;
  // -DNOTICE_CONF has to come before -P, or the script would not see it. Error messages go to
  // stderr, hence the 2>&1.
  const std::string cmd = std::string("'") + APPFORM_CMAKE_COMMAND + "' -DNOTICE_CONF=notice.conf -P '" +
                          APPFORM_SETTINGS_SCRIPT + "' > settings.out 2>&1";
  const int status = std::system(cmd.c_str());
  return {status, read_bytes("settings.out")};
}

// The output with every run of blanks and line ends as one blank: CMake wraps its messages.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    // Drops a blank only when one has just been written, so "a \n  b" becomes "a b".
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : c;
  }
  return out;
}

SettingsResult check(const Settings& settings) { return check_text(conf_text(settings)); }

class AppformSettings : public InTempDir {};

TEST_F(AppformSettings, ValuesReachTheBuildExactly) {
  // The shipped file is good.
  const SettingsResult shipped = check_text(read_bytes(APPFORM_NOTICE_CONF));
  EXPECT_EQ(shipped.status, 0) << shipped.output;

  // Other lengths than the shipped ones, and characters CMake treats specially in lists.
  Settings s = good_settings();
  s["WHQ_BOARD_NAME"] = "Art Base";
  s["WHQ_BOARD_NUMBER"] = "+1 555 201 4477 ext. 2";
  // Unprotected, the semicolon would split a CMake list, the brackets would group it, and ${X} and
  // @Y@ could be expanded to nothing.
  s["LOGON_ALIAS"] = "NEW;BL[OOD] ${X} @Y@";
  // Removed first because the next line adds it by hand, and a setting given twice is an error.
  s.erase("LOGON_PHONE_ANSWER");
  // Also tries a line with blanks at both ends, none around the equals sign, and CR LF after lines
  // that end in LF.
  const SettingsResult r = check_text(conf_text(s) + "  LOGON_PHONE_ANSWER=\"(none)\"  \r\n");  // CR LF
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("WHQ_BOARD_NAME = \"Art Base\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("WHQ_BOARD_NUMBER = \"+1 555 201 4477 ext. 2\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("LOGON_ALIAS = \"NEW;BL[OOD] ${X} @Y@\""), std::string::npos) << r.output;
  // The script prints name and value in one fixed form, so the blanks around the equals sign
  // appear although the file had none.
  EXPECT_NE(r.output.find("LOGON_PHONE_ANSWER = \"(none)\""), std::string::npos) << r.output;
}

TEST_F(AppformSettings, LinesUpToSeventyNineColumnsFit) {
  // "Ok now you have to UL your app to the WHQ " is 42 columns, the blank between 1 more:
  // name and number may take 36 together. "Logon As   ALIAS: " is 18: the alias 61.
  Settings s = good_settings();
  // With the 12 characters of the good number this makes 42 + 24 + 1 + 12 = 79.
  s["WHQ_BOARD_NAME"] = std::string(24, 'B');
  s["LOGON_ALIAS"] = std::string(61, 'A');
  // The 13 characters of "   if it asks" bring this to 61, the same as the alias.
  s["LOGON_DOB_ANSWER"] = std::string(48, '1');  // with "   if it asks" after it
  // The streamed part is evaluated only on failure, so the script normally runs once here.
  EXPECT_EQ(check(s).status, 0) << check(s).output;
}

struct BadNotice {
  const char* name;
  const char* setting;  // named in the message
  std::string text;     // the whole file
  const char* says;     // and what the message says about it
};
void PrintTo(const BadNotice& c, std::ostream* os) { *os << c.name; }

// Only the named setting differs from a good file.
std::string with(const char* setting, const std::string& value) {
  Settings s = good_settings();
  s[setting] = value;
  return conf_text(s);
}

class AppformBadNotice : public InTempDir, public ::testing::WithParamInterface<BadNotice> {};

TEST_P(AppformBadNotice, StopsNamingTheSetting) {
  const SettingsResult r = check_text(GetParam().text);
  EXPECT_NE(r.status, 0) << r.output;
  // CMake may break a message in the middle of the wanted words, so the search is done on the
  // squeezed text.
  EXPECT_NE(squeezed(r.output).find(GetParam().setting), std::string::npos) << r.output;
  EXPECT_NE(squeezed(r.output).find(GetParam().says), std::string::npos) << r.output;
}

// The two length cases are one character past the limits tested above: 42 + 25 + 1 + 12 and 18 +
// 62 both make 80. In the Backslash case the file receives a backslash and an n, not a line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppformBadNotice,
    ::testing::Values(
        BadNotice{"BoardLineEightyColumns", "WHQ_BOARD_NAME and WHQ_BOARD_NUMBER",
                  with("WHQ_BOARD_NAME", std::string(25, 'B')), "would be 80 characters"},
        BadNotice{"AliasLineEightyColumns", "LOGON_ALIAS", with("LOGON_ALIAS", std::string(62, 'A')),
                  "would be 80 characters"},
        BadNotice{"DobLineTooLong", "LOGON_DOB_ANSWER", with("LOGON_DOB_ANSWER", std::string(60, '1')),
                  "must fit in 79"},
        BadNotice{"Quote", "LOGON_ALIAS", with("LOGON_ALIAS", "NEW\"BLOOD"), "holds a \""},
        BadNotice{"Backslash", "WHQ_BOARD_NAME", with("WHQ_BOARD_NAME", "Pixel\\nHarbour"), "holds a \\"},
        BadNotice{"NotAscii", "WHQ_BOARD_NAME", with("WHQ_BOARD_NAME", "Pixel H\xc3\xa4rbour"), "byte 0xc3"},
        BadNotice{"Tab", "LOGON_PHONE_ANSWER", with("LOGON_PHONE_ANSWER", "NO\tNE"), "byte 0x09"},
        BadNotice{"Empty", "LOGON_DOB_ANSWER", with("LOGON_DOB_ANSWER", ""), "is empty"},
        BadNotice{"Missing", "LOGON_PHONE_ANSWER",
                  "WHQ_BOARD_NAME = \"Pixel Harbour\"\nWHQ_BOARD_NUMBER = \"555-201-4477\"\n"
                  "LOGON_ALIAS = \"NEWBLOOD\"\nLOGON_DOB_ANSWER = \"01/01/70\"\n",
                  "is not set"},
        BadNotice{"Twice", "LOGON_ALIAS", with("LOGON_ALIAS", "NEWBLOOD") + "LOGON_ALIAS = \"OTHER\"\n", "set twice"},
        BadNotice{"Unknown", "LOGON_NAME", with("LOGON_ALIAS", "NEWBLOOD") + "LOGON_NAME = \"X\"\n",
                  "not a notice setting"},
        BadNotice{"Unquoted", "LOGON_ALIAS", "LOGON_ALIAS = NEWBLOOD\n", "NAME = \"value\""}),
    [](const auto& p) { return std::string(p.param.name); });

// Bytes a text read would hide or cut short are named as such, with their place.
struct StrayBytes {
  const char* name;
  // Must be a std::string, since some of these files contain NUL bytes.
  std::string text;  // the whole file
  const char* says;
};
void PrintTo(const StrayBytes& c, std::ostream* os) { *os << c.name; }

class AppformStrayBytes : public InTempDir, public ::testing::WithParamInterface<StrayBytes> {};

TEST_P(AppformStrayBytes, AreNamedWithTheirLine) {
  const SettingsResult r = check_text(GetParam().text);
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(squeezed(r.output).find(GetParam().says), std::string::npos) << r.output;
}

using namespace std::string_literals;
// The s suffix keeps the full length of a literal; without it the text would end at its first NUL.
// Lines and columns count from 1, in bytes: LOGON_ALIAS = "NEW takes 18, so the byte after it is
// at column 19. The ControlByte literal is split because the B of BLOOD would otherwise be read as
// part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppformStrayBytes,
    ::testing::Values(
        StrayBytes{"ByteOrderMark", "\xef\xbb\xbf" + conf_text(good_settings()),
                   "line 1 starts with a byte order mark (the bytes ef bb bf)"},
        StrayBytes{"Utf16", "\xff\xfeW\0H\0Q\0"s, "line 1 starts with a UTF-16 byte order mark (the bytes ff fe)"},
        StrayBytes{"NulInAValue", "# board\nWHQ_BOARD_NAME = \"Pixel\"\nLOGON_ALIAS = \"NEW\0BLOOD\"\n"s,
                   "NUL byte at line 3, column 19:"},
        StrayBytes{"NulInAComment", "# bo\0ard\n"s + conf_text(good_settings()), "NUL byte at line 1, column 5:"},
        StrayBytes{"CrOnlyLineEnds", "# board\rWHQ_BOARD_NAME = \"Pixel Harbour\"\rLOGON_ALIAS = \"NEWBLOOD\"\r",
                   "line 1 ends in a CR alone (column 8)"},
        StrayBytes{"CrInsideALine", conf_text(good_settings()) + "LOGON_ALIAS = \"NEW\rBLOOD\"\r\n",
                   "line 8 ends in a CR alone (column 19)"},
        StrayBytes{"ControlByte",
                   "WHQ_BOARD_NAME = \"Pixel\"\n\nLOGON_ALIAS = \"NEW\x1b"
                   "BLOOD\"\n",
                   "control byte 0x1b at line 3, column 19:"},
        StrayBytes{"Delete", "WHQ_BOARD_NAME = \"Pixel\"\n\x7f\n", "control byte 0x7f at line 2, column 1:"},
        StrayBytes{"NotAsciiInAValue", "WHQ_BOARD_NAME = \"Pixel\"\nLOGON_ALIAS = \"caf\xc3\xa9\"\n",
                   "line 2: LOGON_ALIAS is \"caf"},
        StrayBytes{"NoBreakSpace", "WHQ_BOARD_NAME = \"Pixel\"\nLOGON_ALIAS =\xc2\xa0\"NEWBLOOD\"\n",
                   "line 2, column 14 holds the byte 0xc2, which is not ASCII"}),
    [](const auto& p) { return std::string(p.param.name); });

// The same kinds of byte are refused inside a value, but a comment may hold non-ASCII text, and
// tabs may stand around the equals sign.
TEST_F(AppformSettings, TabsCrLfAndOtherTextInCommentsAreRead) {
  const SettingsResult r = check_text(
      "# caf\xc3\xa9 \xe2\x80\x94 the board\r\nWHQ_BOARD_NAME\t=\t\"Pixel Harbour\"\r\n"
      "WHQ_BOARD_NUMBER = \"555-201-4477\"\r\nLOGON_ALIAS = \"NEWBLOOD\"\r\n"
      "LOGON_PHONE_ANSWER = \"NONE\"\r\nLOGON_DOB_ANSWER = \"01/01/70\"\r\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("WHQ_BOARD_NAME = \"Pixel Harbour\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("LOGON_DOB_ANSWER = \"01/01/70\""), std::string::npos) << r.output;
}

}  // namespace
