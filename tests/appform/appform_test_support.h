// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shared pieces of the appform tests: scripted keys and the files they leave. Each test runs
// in a fresh directory (InTempDir), since the application file's name is relative.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/headless/headless_host.h"
#include "tests/support/temp_dir.h"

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

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> directory_entries(const std::filesystem::path& dir = ".") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace appform_test
