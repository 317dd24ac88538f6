#pragma once
// Shared pieces of the appform tests: scripted keys and a fresh working directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/headless/headless_host.h"

namespace appform_test {

using KeyList = std::vector<Keystroke>;

inline KeyList typed(std::string_view text) {
  KeyList out;
  for (char c : text) out.push_back(keys::ch(static_cast<unsigned char>(c)));
  return out;
}

inline KeyList operator+(KeyList a, const KeyList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline KeyList operator+(KeyList a, Keystroke k) {
  a.push_back(k);
  return a;
}

// Schedules `list` one key per `gap` from `start`; returns the time of the last key.
inline Ticks schedule(HeadlessHost& host, Ticks start, const KeyList& list, Ticks gap = ms_to_ticks(50)) {
  Ticks at = start;
  for (const Keystroke& k : list) {
    host.key(at, k);
    at += gap;
  }
  return list.empty() ? start : at - gap;
}

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> directory_entries(const std::filesystem::path& dir = ".") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Each test runs in a fresh directory, since the application file's name is relative.
class InFreshDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "appform-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace appform_test
