// The upload-notice build settings: a value of the wrong form stops the configuration with a
// message naming the setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/appform/appform_test_support.h"

namespace {

using namespace appform_test;

struct SettingsResult {
  int status;
  std::string output;
};

std::map<std::string, std::string> good_settings() {
  return {{"WHQ_BOARD_NAME", "Pixel Harbour"},
          {"WHQ_BOARD_NUMBER", "555-201-4477"},
          {"LOGON_ALIAS", "NEWBLOOD"},
          {"LOGON_PHONE_ANSWER", "NONE"},
          {"LOGON_DOB_ANSWER", "01/01/70"}};
}

SettingsResult check(const std::map<std::string, std::string>& settings) {
  std::string cmd = std::string("'") + APPFORM_CMAKE_COMMAND + "'";
  for (const auto& [name, value] : settings) cmd += " '-D" + name + "=" + value + "'";
  cmd += std::string(" -P '") + APPFORM_SETTINGS_SCRIPT + "' > settings.out 2>&1";
  const int status = std::system(cmd.c_str());
  return {status, read_bytes("settings.out")};
}

struct BadSetting {
  const char* name;
  const char* setting;
  const char* value;
};
void PrintTo(const BadSetting& c, std::ostream* os) { *os << c.name; }

class AppformSettings : public InFreshDirectory, public ::testing::WithParamInterface<BadSetting> {};
class AppformGoodSettings : public InFreshDirectory {};

TEST_F(AppformGoodSettings, Pass) {
  auto s = good_settings();
  EXPECT_EQ(check(s).status, 0);
  s["WHQ_BOARD_NAME"] = "ArtBase Wests";
  EXPECT_EQ(check(s).status, 0);
}

TEST_P(AppformSettings, WrongFormFails) {
  auto s = good_settings();
  s[GetParam().setting] = GetParam().value;
  const SettingsResult r = check(s);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find(std::string(GetParam().setting) + " is"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("must be"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppformSettings,
    ::testing::Values(BadSetting{"BoardNameOneWord", "WHQ_BOARD_NAME", "PixelHarbour1"},
                      BadSetting{"BoardNameTooShort", "WHQ_BOARD_NAME", "Pixel Harbor"},
                      BadSetting{"BoardNameAllCapitals", "WHQ_BOARD_NAME", "PIXEL HARBOUR"},
                      BadSetting{"BoardNameWithQuote", "WHQ_BOARD_NAME", "Pixel Harb\"r"},
                      BadSetting{"BoardNumberUngrouped", "WHQ_BOARD_NUMBER", "5552014477"},
                      BadSetting{"BoardNumberLetters", "WHQ_BOARD_NUMBER", "555-201-44A7"},
                      BadSetting{"AliasLowerCase", "LOGON_ALIAS", "NewBlood"},
                      BadSetting{"AliasTooLong", "LOGON_ALIAS", "NEWBLOODS"},
                      BadSetting{"PhoneAnswerDigits", "LOGON_PHONE_ANSWER", "1234"},
                      BadSetting{"PhoneAnswerShort", "LOGON_PHONE_ANSWER", "NON"},
                      BadSetting{"DobWithDashes", "LOGON_DOB_ANSWER", "01-01-70"},
                      BadSetting{"DobFourDigitYear", "LOGON_DOB_ANSWER", "01/01/1970"},
                      BadSetting{"DobMissing", "LOGON_DOB_ANSWER", ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
