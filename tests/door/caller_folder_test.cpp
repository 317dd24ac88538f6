// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/door/caller_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(CallerFolder, AliasIsMadeSafeForAFileName) {
  struct Case {
    std::string alias, part;
  };
  // Characters that don't fit a file name become underscores inside it but vanish at its ends:
  // "../../etc/passwd" loses its leading dots and slashes, and its inner slash turns into "_". An
  // alias with nothing left becomes "caller", and 100 characters are cut to 32.
  const Case cases[] = {
      {"Rook", "Rook"},
      {"../../etc/passwd", "etc_passwd"},
      {".hidden", "hidden"},
      {"Mr. Spock", "Mr._Spock"},
      {"a/b\\c", "a_b_c"},
      {"\xe9t\xe9", "t"},
      {"", "caller"},
      {"///", "caller"},
      {std::string(100, 'x'), std::string(32, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_name_part(c.alias), c.part) << c.alias;
}

TEST(CallerFolder, TwoCallsNeverShareAFolder) {
  // mkdtemp writes the real name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/caller_folder_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const int dir = ::open(tmpl, O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const std::time_t when = 1'800'000'000;
  {
    CallerFolder a(dir, when, 1, "Rook");
    CallerFolder b(dir, when, 1, "Rook");  // the same second, node and alias
    CallerFolder c(dir, when, 2, "Rook");
    ASSERT_TRUE(a.error().empty()) << a.error();
    ASSERT_FALSE(b.name().empty()) << b.error();
    EXPECT_NE(a.name(), b.name());
    EXPECT_NE(a.name(), c.name());
    EXPECT_NE(c.name().find("-node2-Rook"), std::string::npos) << c.name();
    EXPECT_TRUE(std::filesystem::is_directory(std::string(tmpl) + "/" + b.name()));
    // A folder with the caller's file stays, an empty one goes.
    const int f = ::openat(a.fd(), "-ZANT.APP", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(f, 0);
    ::close(f);
    // Copied before the removals, so the checks below don't depend on what name() returns
    // afterwards.
    const std::string kept = a.name(), gone = b.name();
    a.remove_if_empty();
    b.remove_if_empty();
    EXPECT_TRUE(std::filesystem::exists(std::string(tmpl) + "/" + kept + "/-ZANT.APP"));
    EXPECT_FALSE(std::filesystem::exists(std::string(tmpl) + "/" + gone));
  }
  // A folder that cannot be made says why.
  ::fchmod(dir, 0555);
  // Root is not held back by the missing write bit, so the failure can only be provoked as another
  // user.
  if (::geteuid() != 0) {
    CallerFolder d(dir, when, 3, "x");
    EXPECT_TRUE(d.name().empty());
    EXPECT_FALSE(d.error().empty());
  }
  ::fchmod(dir, 0755);
  ::close(dir);
  // Deleting the entries inside needs the write bit restored above.
  std::filesystem::remove_all(tmpl);
}

}  // namespace
