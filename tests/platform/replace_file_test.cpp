// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/files/replace_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Checks replace_file() and the stepwise begin, write, commit and abandon calls against a real
// folder, by the owner, mode and contents left at the name and by what else remains beside it. The
// first test walks a table: `before` plants files, the replacement runs as root or in a forked
// child as nobody, and `after` looks at the outcome. The shared folder is rebuilt for each case,
// so none sees another's files. Root is needed to give files away and to become another user;
// without it the fixture skips the tests.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// A file that cannot be opened reads as an empty string, so a match with non-empty contents also
// shows that the file is there.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void put(const fs::path& p, const std::string& s, mode_t mode = 0644, uid_t uid = 0, gid_t gid = 0) {
  // The stream is a temporary object, closed at the end of this statement, so the contents are
  // written before the owner and mode change. The chmod sets the mode outright, whatever the umask
  // made of it. A failed ASSERT returns from put() only; the calling test goes on.
  std::ofstream(p, std::ios::binary) << s;
  ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}
struct stat stat_of(const fs::path& p) {
  // Zeroed first, so a failed lstat reads as mode 0. A link at the name is described itself, not
  // what it points to.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st;
}
// A temporary's name for `base` with the given 16 digits.
std::string temporary(const std::string& base, const std::string& digits) {
  return "." + base + "." + digits + std::string(TEMPORARY_SUFFIX);
}

// `fn` in a child process as nobody: its result.
int as_nobody(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Groups go first and the user id last: once the process is no longer root it may not change
    // its groups. 200 marks a failed change of user, apart from the results the cases expect.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NOGROUP, NOGROUP, NOGROUP) != 0 ||
        ::setresuid(NOBODY, NOBODY, NOBODY) != 0)
      _exit(200);
    // The result travels as the exit status, which keeps 8 bits, enough for EACCES. _exit() skips
    // the destructors and exit handlers copied from the parent.
    _exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Each case in a folder of its own: `shared` is a 1777 folder as /tmp is, owned by root.
class ReplaceFile : public ::testing::Test {
 public:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the cases of other users' files need root (to be root and nobody)";
    ::chmod(dir_.path().c_str(), 0755);  // nobody passes through
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    // TearDown() runs after a skip too, and then SetUp() never touched the umask.
    if (::geteuid() == 0) ::umask(old_umask_);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(shared)) out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Order matters: `shared` is built from dir_ and `target` from `shared`. They are public because
  // the table's lambdas reach them through a ReplaceFile&, which protected members would not
  // allow.
  TempDir dir_;
  fs::path shared = dir_ / "shared";
  fs::path target = shared / "OUT.TXT";
  mode_t old_umask_ = 022;
};

TEST_F(ReplaceFile, WhatTheNewFileIsAndWhatIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(ReplaceFile&)> before;
    bool by_nobody;  // else root
    // 0, or the errno value of the refusal.
    int result;
    std::function<void(ReplaceFile&)> after;
  };
  // Outside the shared folder, so emptying that one does not remove it; the loop below does so by
  // name.
  const fs::path& victim = dir_ / "victim";
  const std::vector<Case> cases =
      {
          {"a new file: 0666 less the umask, the runner's", [](ReplaceFile&) {}, false, 0,
           [](ReplaceFile& t) {
    EXPECT_EQ(stat_of(t.target).st_mode & 07777, 0644u);
    EXPECT_EQ(stat_of(t.target).st_uid, 0u);
           }},
          {"the runner's own 0600 file of another group keeps both",
           [](ReplaceFile& t) { put(t.target, "old", 0600, 0, NOGROUP); }, false, 0,
           [](ReplaceFile& t) {
    EXPECT_EQ(stat_of(t.target).st_mode & 07777, 0600u);
    EXPECT_EQ(stat_of(t.target).st_gid, NOGROUP);
           }},
                          {"nobody's own 0640 file, replaced by nobody, keeps its mode",
                           [](ReplaceFile& t) { put(t.target, "old", 0640, NOBODY, NOGROUP); }, true, 0,
                           [](ReplaceFile& t) {
    EXPECT_EQ(stat_of(t.target).st_mode & 07777, 0640u);
    EXPECT_EQ(stat_of(t.target).st_uid, NOBODY);
                           }},
      {"another user's 0666 file: never written into; root's own 0644 file instead, whatever the umask",
       [&](ReplaceFile& t) {
    put(t.target, "old", 0666, NOBODY, NOGROUP);
    // The second name keeps the planted file reachable once OUT.TXT names a new one. With the
    // umask at 0, 0666 would stay 0666, so the 0644 expected below cannot be the umask's doing.
    fs::create_hard_link(t.target, victim);
    ::umask(0);
       },
       false, 0,
       [&](ReplaceFile& t) {
    ::umask(022);
    const struct stat st = stat_of(t.target);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(slurp(victim), "old") << "the planted file itself holds nothing of the runner's";
    EXPECT_EQ(stat_of(victim).st_uid, NOBODY);
      }},
      {"another user's 0600 file stays closed to others",
       [](ReplaceFile& t) { put(t.target, "old", 0600, NOBODY, NOGROUP); }, false, 0,
       [](ReplaceFile& t) {
    EXPECT_EQ(stat_of(t.target).st_mode & 07777, 0600u);
    EXPECT_EQ(stat_of(t.target).st_uid, 0u);
       }},
      {"root's file in a sticky folder may not be replaced by nobody",
       [](ReplaceFile& t) { put(t.target, "old", 0666); }, true, EACCES,
       [](ReplaceFile& t) {
    // Mode 0666 lets nobody write into the file, but the sticky bit keeps other users from
    // replacing its name. The refusal leaves no temporary either.
    EXPECT_EQ(slurp(t.target), "old");
    EXPECT_EQ(t.names(), std::vector<std::string>{"OUT.TXT"});
       }},
      {"a link at the name is replaced, its target left alone",
       [&](ReplaceFile& t) {
    put(victim, "precious", 0600);
    fs::create_symlink(victim, t.target);
       },
       false, 0,
       [&](ReplaceFile& t) {
    EXPECT_FALSE(fs::is_symlink(t.target));
    EXPECT_EQ(slurp(victim), "precious");
      }},
      {"a hard link of the runner's own file keeps the earlier contents",
       [&](ReplaceFile& t) {
    put(t.target, "old", 0640);
    fs::create_hard_link(t.target, victim);
       },
       false, 0, [&](ReplaceFile&) { EXPECT_EQ(slurp(victim), "old"); }},
      {"a folder at the name is refused", [](ReplaceFile& t) { fs::create_directory(t.target); }, false, EISDIR,
       [](ReplaceFile& t) { EXPECT_TRUE(fs::is_directory(t.target)); }},
      {"stale temporaries: only the runner's own plain files go",
       [&](ReplaceFile& t) {
    // Of the four, 1 is root's with a single link and goes; 2 is another user's, 3 has a second
    // link and 4 is a symlink, so these stay.
    put(t.shared / temporary("OUT.TXT", "0000000000000001"), "root's stale");
    put(t.shared / temporary("OUT.TXT", "0000000000000002"), "nobody's", 0666, NOBODY, NOGROUP);
    put(t.shared / temporary("OUT.TXT", "0000000000000003"), "root's, linked");
    fs::create_hard_link(t.shared / temporary("OUT.TXT", "0000000000000003"), victim);
    fs::create_symlink(victim, t.shared / temporary("OUT.TXT", "0000000000000004"));
       },
       false, 0,
       [&](ReplaceFile& t) {
    // '.' sorts before 'O', so the temporaries come ahead of OUT.TXT.
    EXPECT_EQ(t.names(), (std::vector<std::string>{temporary("OUT.TXT", "0000000000000002"),
                                                   temporary("OUT.TXT", "0000000000000003"),
                                                   temporary("OUT.TXT", "0000000000000004"), "OUT.TXT"}));
    EXPECT_EQ(slurp(t.shared / temporary("OUT.TXT", "0000000000000002")), "nobody's");
      }},
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(shared);
    fs::remove(victim);
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    c.before(*this);
    const std::string path = target.string();
    const auto replace = [&] { return replace_file(path, "new"); };
    EXPECT_EQ(c.by_nobody ? as_nobody(replace) : replace(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(slurp(target), "new");
    }
    c.after(*this);
    // A failed ASSERT inside put() does not leave this loop; this check ends it at the first
    // failing case.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST_F(ReplaceFile, PermissionBitsRuleRefusesReadOnlyEvenForRoot) {
  put(target, "old", 0444);
  // The system lets root past permission bits, so the refusal is the rule's own: 0444 lacks write
  // permission on the file, and 0555 below lacks it on the folder.
  EXPECT_EQ(replace_file(target.string(), "new", {.permission_bits_rule = true}), EACCES);
  EXPECT_EQ(slurp(target), "old");
  ::chmod(shared.c_str(), 0555);
  EXPECT_EQ(replace_file((shared / "NEW.TXT").string(), "new", {.permission_bits_rule = true}), EACCES);
  ::chmod(shared.c_str(), 01777);
  EXPECT_EQ(replace_file(target.string(), "new"), 0) << "without the rule root may";
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(ReplaceFile, TheTemporaryIsNewAndLockedUntilTheCommit) {
  FileReplacement f;
  ASSERT_EQ(replace_begin(f, target.string()), 0);
  const std::vector<std::string> during = names();
  ASSERT_EQ(during.size(), 1u);
  const std::string& temp = during[0];
  EXPECT_EQ(temp.size(), temporary("OUT.TXT", "0123456789abcdef").size());
  EXPECT_TRUE(temp.starts_with(".OUT.TXT.") && temp.ends_with(TEMPORARY_SUFFIX)) << temp;
  // Another run sees it held: not stale, not to be removed.
  const int fd = ::open((shared / temp).c_str(), O_RDONLY | O_CLOEXEC);
  // A flock lock belongs to the open file description, so this separate open conflicts with f's
  // lock even within one process.
  EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
  FileReplacement other;
  // A second replacement of the same target meets the first's temporary: it must pass it by, and
  // abandoning must take away no more than its own.
  ASSERT_EQ(replace_begin(other, target.string()), 0);
  replace_abandon(other);
  EXPECT_TRUE(fs::exists(shared / temp));
  ASSERT_EQ(replace_write(f, "abc", 3), 0);
  ASSERT_EQ(replace_commit(f), 0);
  ::close(fd);
  EXPECT_EQ(slurp(target), "abc");
  EXPECT_EQ(names(), std::vector<std::string>{"OUT.TXT"});
}

}  // namespace
