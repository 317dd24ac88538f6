// SPDX-License-Identifier: GPL-2.0-or-later
// How the roster tool reads and writes its files: names planted by another user are never
// written through, a replaced file keeps what its owner set, and inputs are bounded.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;  // reserves far more address space than it uses
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

struct ToolRun {
  int status = -1;
  std::string errors;
  std::chrono::steady_clock::duration took{};
};

// The tool's run; with `memory` set, it has no more address space than that.
ToolRun run_tool(const std::vector<std::string>& args, rlim_t memory = 0) {
  int err[2];
  if (::pipe(err) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    if (memory != 0 && !SANITIZED) {
      const struct rlimit lim { memory, memory };
      ::setrlimit(RLIMIT_AS, &lim);
    }
    std::vector<char*> argv{const_cast<char*>(ROSTER_PICTURE_TOOL)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(err[1]);
  ToolRun r;
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.errors.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.took = std::chrono::steady_clock::now() - start;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
struct stat stat_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st;
}

std::string export_to(const fs::path& file) {
  return run_tool({"export", SHIPPED_ROSTER, file.string(), "20240101"}).errors;
}

class RosterToolFiles : public ::testing::Test {
 protected:
  TempDir dir_;
};

// A temporary named after the process id could be planted as a link to a file of root's; the
// export must land in the target only.
TEST_F(RosterToolFiles, NamesPlantedByAnotherUserAreNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, with nobody as the other user";
  ::chmod(dir_.path().c_str(), 0755);
  const fs::path victim = dir_ / "victim";
  put(victim, "root's own");
  for (const bool sticky : {true, false}) {
    SCOPED_TRACE(sticky ? "in a 1777 folder" : "in nobody's folder");
    const fs::path folder = dir_ / (sticky ? "shared" : "nobodys");
    fs::create_directory(folder);
    ::chmod(folder.c_str(), sticky ? 01777 : 0755);
    if (!sticky) ::chown(folder.c_str(), NOBODY, NOGROUP);
    const fs::path target = folder / "roster.ans";
    // The next process ids, as nobody would guess them.
    long last = 0;
    std::ifstream("/proc/sys/kernel/ns_last_pid") >> last;
    for (long pid = last + 1; pid < last + 400; ++pid) {
      const fs::path link = folder / ("roster.ans.new-" + std::to_string(pid));
      fs::create_symlink(victim, link);
      ::lchown(link.c_str(), NOBODY, NOGROUP);
    }
    EXPECT_EQ(export_to(target), "");
    EXPECT_EQ(slurp(victim), "root's own");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(stat_of(target).st_uid, 0u);
    EXPECT_EQ(slurp(target).substr(0, 2), "\x1b[");
  }
}

// What the user set on an exported-over file stays; a file of another user becomes root's own.
TEST_F(RosterToolFiles, AnExportOverAFileKeepsWhatItsOwnerSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, with nobody as the other user";
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
    mode_t before, after;
    uid_t uid_after;
    gid_t gid_after;
  } cases[] = {
      {"root's own 0600 file of nobody's group", 0, NOGROUP, 0600, 0600, 0, NOGROUP},
      {"root's own 0664 file", 0, 0, 0664, 0664, 0, 0},
      {"nobody's 0666 file", NOBODY, NOGROUP, 0666, 0644, 0, 0},
  };
  const mode_t old_umask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir_ / "roster.bin";
    fs::remove(target);
    put(target, "earlier");
    ::chown(target.c_str(), c.uid, c.gid);
    ::chmod(target.c_str(), c.before);
    EXPECT_EQ(export_to(target), "");
    const struct stat st = stat_of(target);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(st.st_uid, c.uid_after);
    EXPECT_EQ(st.st_gid, c.gid_after);
    EXPECT_NE(slurp(target), "earlier");
  }
  ::umask(old_umask);
}

// Inputs are refused before they are read, or as soon as they pass the limit: within a second,
// in under 64 MB of address space.
TEST_F(RosterToolFiles, InputsAreBoundedWhileTheyAreRead) {
  const fs::path source = dir_ / "roster.txt";
  fs::copy_file(SHIPPED_ROSTER, source);
  const fs::path fifo = dir_ / "fifo.ans";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir_ / "big.bin";
  {
    std::ofstream(big, std::ios::binary).put('x');
    fs::resize_file(big, 100u << 20);  // sparse
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"/dev/zero", {"import", source.string(), "/dev/zero"}, "not a regular file"},
      {"a FIFO no one writes", {"import", source.string(), fifo.string()}, "not a regular file"},
      {"a 100 MB file", {"import", source.string(), big.string()}, "larger than 16 MB"},
      {"a roster source that is a device", {"export", "/dev/zero", (dir_ / "out.bin").string()}, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = run_tool(c.args, 64u << 20);
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    EXPECT_LT(r.took, std::chrono::seconds(1));
  }
  EXPECT_EQ(slurp(source), slurp(SHIPPED_ROSTER)) << "nothing written on a refusal";
  EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
}

}  // namespace
