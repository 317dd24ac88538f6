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

struct SettingsResult {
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
  std::ofstream("notice.conf", std::ios::binary) << text;
  const std::string cmd = std::string("'") + APPFORM_CMAKE_COMMAND + "' -DNOTICE_CONF=notice.conf -P '" +
                          APPFORM_SETTINGS_SCRIPT + "' > settings.out 2>&1";
  const int status = std::system(cmd.c_str());
  return {status, read_bytes("settings.out")};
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
  s["LOGON_ALIAS"] = "NEW;BL[OOD] ${X} @Y@";
  s.erase("LOGON_PHONE_ANSWER");
  const SettingsResult r = check_text(conf_text(s) + "  LOGON_PHONE_ANSWER=\"(none)\"  \r\n");  // CR LF
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("WHQ_BOARD_NAME = \"Art Base\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("WHQ_BOARD_NUMBER = \"+1 555 201 4477 ext. 2\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("LOGON_ALIAS = \"NEW;BL[OOD] ${X} @Y@\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("LOGON_PHONE_ANSWER = \"(none)\""), std::string::npos) << r.output;
}

TEST_F(AppformSettings, LinesUpToSeventyNineColumnsFit) {
  // "Ok now you have to UL your app to the WHQ " is 42 columns, the blank between 1 more:
  // name and number may take 36 together. "Logon As   ALIAS: " is 18: the alias 61.
  Settings s = good_settings();
  s["WHQ_BOARD_NAME"] = std::string(24, 'B');
  s["LOGON_ALIAS"] = std::string(61, 'A');
  s["LOGON_DOB_ANSWER"] = std::string(48, '1');  // with "   if it asks" after it
  EXPECT_EQ(check(s).status, 0) << check(s).output;
}

struct BadNotice {
  const char* name;
  const char* setting;  // named in the message
  std::string text;     // the whole file
  const char* says;     // and what the message says about it
};
void PrintTo(const BadNotice& c, std::ostream* os) { *os << c.name; }

std::string with(const char* setting, const std::string& value) {
  Settings s = good_settings();
  s[setting] = value;
  return conf_text(s);
}

class AppformBadNotice : public InTempDir, public ::testing::WithParamInterface<BadNotice> {};

TEST_P(AppformBadNotice, StopsNamingTheSetting) {
  const SettingsResult r = check_text(GetParam().text);
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(GetParam().setting), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(GetParam().says), std::string::npos) << r.output;
}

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
        BadNotice{"Twice", "LOGON_ALIAS", with("LOGON_ALIAS", "NEWBLOOD") + "LOGON_ALIAS = \"OTHER\"\n",
                  "set twice"},
        BadNotice{"Unknown", "LOGON_NAME", with("LOGON_ALIAS", "NEWBLOOD") + "LOGON_NAME = \"X\"\n",
                  "not a notice setting"},
        BadNotice{"Unquoted", "LOGON_ALIAS", "LOGON_ALIAS = NEWBLOOD\n", "NAME = \"value\""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
