// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/dos/dos_file.h"
#include "platform/services/console_services.h"
#include "platform/hosts/headless/headless_host.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs small programs against the text file calls on a headless host, then reads the directory to
// see what reached the disk. A test puts its program in g_body and hands body_entry() to a host,
// whose run() returns the exit code. A failing file call leaves its error for check_io(), which
// stops the program with that code. Output goes to a temporary beside the target and takes the
// target's name at the close, so the tests look at the final file and at leftovers. Crashes, other
// users and simultaneous runs are played by forked children.
std::function<void()> g_body;
// The host takes a plain function without captures, so the body comes in through g_body.
// halt_program(0) is reached when the body returns, so an exit code of 0 means that it ran to its
// end.
void body_entry() {
  start_console();
  g_body();
  halt_program(0);
}

// Global, so that bodies without captures can use it and it outlives the run that opened it. Each
// body that uses it creates its file first.
TextFile g_file;

// Each test runs in a fresh directory of its own.
class TextFiles : public InTempDir {
 protected:
  int run(std::function<void()> body) {
    g_body = std::move(body);
    return host.run(body_entry);
  }
  // A whole run that writes `text` to `name` and closes it: its exit code.
  int write_whole(const char* name, const char* text) {
    // Copying the two pointers is enough: the body runs before write_whole() returns, while the
    // caller's strings still exist.
    return run([=] {
      create_text_file(g_file, name);
      write_text(g_file, text);
      close_text_file(g_file);
      check_io();
    });
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  // Names in the directory other than `keep`: leftovers such as temporaries.
  std::vector<std::string> others(std::initializer_list<std::string> keep) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string n = e.path().filename().string();
      if (std::find(keep.begin(), keep.end(), n) == keep.end()) out.push_back(n);
    }
    return out;
  }
  static std::uintmax_t temp_size() {
    for (const auto& e : fs::directory_iterator(fs::current_path()))
      if (e.path().filename().string().ends_with(".tmp")) return fs::file_size(e.path());
    // The largest value stands for no temporary at all, so that a missing one is not taken for an
    // empty one.
    return static_cast<std::uintmax_t>(-1);
  }

  HeadlessHost host;
};

// "Runtime error NNN at XXXX:XXXX.\r\n" with upper-case hex digits.
bool is_error_line(const std::string& line, const std::string& prefix) {
  // The 12 characters after the prefix are four digits, the colon, four digits and the three of
  // ".\r\n". The length check comes first, so the indexing below stays within the tail.
  if (line.size() != prefix.size() + 12 || line.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string tail = line.substr(prefix.size());
  // Index 4 is left out: it is the colon, checked at the end. Lower-case digits fail.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u})
    if (!std::isdigit(static_cast<unsigned char>(tail[i])) && !(tail[i] >= 'A' && tail[i] <= 'F')) return false;
  return tail[4] == ':' && tail.substr(9) == ".\r\n";
}

}  // namespace

TEST_F(TextFiles, BlocksOf128ReachTheDiskThenTheRestAtClose) {
  std::vector<std::uintmax_t> sizes;
  ASSERT_EQ(run([&] {
              create_text_file(g_file, "OUT.TXT");
              check_io();
              sizes.push_back(temp_size());
              write_text(g_file, std::string(127, 'a'));
              check_io();
              sizes.push_back(temp_size());
              write_text(g_file, "b");
              check_io();
              sizes.push_back(temp_size());
              write_text(g_file, "cc");
              write_line_end(g_file);
              check_io();
              sizes.push_back(temp_size());
              close_text_file(g_file);
              check_io();
            }),
            0);
  // The buffer goes out when its 128th character arrives: nothing after the create or after 127
  // characters, 128 after the "b". The "cc" and the line end, 4 characters, wait for the close,
  // which brings the file to 132.
  EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{0, 0, 128, 128}));
  EXPECT_EQ(slurp("OUT.TXT"), std::string(127, 'a') + "bcc\r\n");
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
  // The host hears of the file once it is complete and in place.
  EXPECT_EQ(host.completed_files, std::vector<std::string>{"OUT.TXT"});
}

TEST_F(TextFiles, CreatedFileKeepsEarlierContentUntilClose) {
  write_file("OUT.TXT", "earlier");
  std::string during;
  ASSERT_EQ(run([&] {
              create_text_file(g_file, "OUT.TXT");
              // 300 characters are two full blocks, 256, and 44 still buffered, so data is already
              // on disk when OUT.TXT is read back as it was.
              write_text(g_file, std::string(300, 'x'));
              check_io();
              during = slurp("OUT.TXT");
              close_text_file(g_file);
              check_io();
            }),
            0);
  EXPECT_EQ(during, "earlier");
  EXPECT_EQ(slurp("OUT.TXT"), std::string(300, 'x'));
}

// Each row plants an obstacle and gives the DOS code expected of the create: 3 for a path that
// does not exist, 5 for access denied, be it a read-only file, a directory at the name or a
// directory without write permission.
TEST_F(TextFiles, FailuresStopWithTheirCodes) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int code;
  } cases[] =
      {
          {"RO.TXT",
           [] {
    write_file("RO.TXT", "keep");
    fs::permissions("RO.TXT", fs::perms::owner_read);
           },
           5},
          {"nodir/X.TXT", [] {}, 3},
          {"ADIR", [] { fs::create_directory("ADIR"); }, 5},
          {"locked/X.TXT",
           [] {
    fs::create_directory("locked");
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
           },
           5},
    };
  for (const auto& c : cases) {
    c.prepare();
    // A new host for each case, so that its output and its screen hold this case's error alone.
    HeadlessHost h;
    g_body = [&] {
      create_text_file(g_file, c.name);
      check_io();
      write_text("not reached");
    };
    EXPECT_EQ(h.run(body_entry), c.code) << c.name;
    char expect[32];
    std::snprintf(expect, sizeof expect, "Runtime error %03d at ", c.code);
    EXPECT_TRUE(is_error_line(h.standard_output_text, expect)) << h.standard_output_text;
    EXPECT_EQ(h.screen_row(0).substr(0, 14), std::string(expect).substr(0, 14));
  }
  EXPECT_EQ(slurp("RO.TXT"), "keep");
  // None of the refused creates may leave a temporary or make the missing directory.
  EXPECT_TRUE(others({"RO.TXT", "ADIR", "locked"}).empty());
}

TEST_F(TextFiles, ErrorLineNamesTheCallSiteStably) {
  // Both runs go through the same lambda and so fail at the same create and check_io(); equal text
  // means that the location printed does not change from run to run.
  auto location = [&] {
    HeadlessHost h;
    g_body = [] {
      create_text_file(g_file, "nodir/X");
      check_io();
    };
    h.run(body_entry);
    return h.standard_output_text;
  };
  const std::string a = location(), b = location();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, "");
}

TEST_F(TextFiles, FullDiskFailsAtTheBlockWriteAndLeavesEarlierFile) {
  write_file("OUT.TXT", "earlier");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Just the soft limit is lowered, so the process may raise it again afterwards. At 200 bytes the
  // first block of 128 fits and the second, ending at 256, does not.
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int blocks_ok = 0;
  const int code = run([&] {
    create_text_file(g_file, "OUT.TXT");
    check_io();
    for (int i = 0; i < 4; ++i) {
      write_text(g_file, std::string(128, 'z'));
      check_io();
      ++blocks_ok;
    }
    close_text_file(g_file);
    check_io();
  });
  // The limit binds the whole process, so it is put back before anything else is written.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(blocks_ok, 1);  // the second block passes the limit
  EXPECT_EQ(slurp("OUT.TXT"), "earlier");
  EXPECT_TRUE(others({"OUT.TXT"}).empty());

  // A full disk at the close: the rest of the buffer does not fit.
  write_file("SMALL.TXT", "earlier");
  small.rlim_cur = 100;
  HeadlessHost h;
  g_body = [] {
    create_text_file(g_file, "SMALL.TXT");
    // 120 characters stay below a block, so this write and its check pass with nothing on disk.
    // The limit of 100 is met when the close writes the buffer out.
    write_text(g_file, std::string(120, 'q'));
    check_io();
    close_text_file(g_file);
    check_io();
  };
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int close_code = h.run(body_entry);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(close_code, 101);
  EXPECT_EQ(slurp("SMALL.TXT"), "earlier");
  // The host is not told of a file whose close failed.
  EXPECT_TRUE(h.completed_files.empty());
}

TEST_F(TextFiles, BreakBeforeCloseLeavesNoPartialFile) {
  write_file("OUT.TXT", "earlier");
  // The break falls halfway through the 200 ms delay, when two blocks are already in the
  // temporary. The run ends with 255 without coming to read_key().
  host.break_at(ms_to_ticks(100));
  EXPECT_EQ(run([&] {
              create_text_file(g_file, "OUT.TXT");
              write_text(g_file, std::string(300, 'x'));
              check_io();
              delay_ms(200);
              read_key();
            }),
            255);
  EXPECT_EQ(slurp("OUT.TXT"), "earlier");
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
  EXPECT_TRUE(host.completed_files.empty());

  // Also when the run ends some other way, such as a script that runs out.
  HeadlessHost h;
  g_body = [] {
    create_text_file(g_file, "NEW.TXT");
    write_text(g_file, std::string(300, 'x'));
    // This host was given no keys, so the wait for one ends the run with -1 while the file is
    // open. Neither NEW.TXT nor its temporary may remain.
    read_key();
  };
  EXPECT_EQ(h.run(body_entry), -1);
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
}

TEST_F(TextFiles, SymlinkNamedLikeTargetLeavesItsTargetAlone) {
  write_file("victim", "precious");
  fs::create_symlink("victim", "OUT.TXT");
  ASSERT_EQ(write_whole("OUT.TXT", "new"), 0);
  EXPECT_EQ(slurp("victim"), "precious");
  EXPECT_FALSE(fs::is_symlink("OUT.TXT"));
  EXPECT_EQ(slurp("OUT.TXT"), "new");
}

// Eight files at once, as DOS's FILES=8: the ninth is refused with its code and none is lost.
TEST_F(TextFiles, TheNinthOpenFileIsTooMany) {
  // One more than may be open at once. The array lies outside both bodies, so the second run
  // creates its files in the same objects that the first left open.
  TextFile files[OpenFiles::MAX + 1];
  // A single digit is enough, as the index stays below OpenFiles::MAX: F0.TXT to F7.TXT.
  const auto name = [](std::size_t i) { return std::string{'F', static_cast<char>('0' + i), '.', 'T', 'X', 'T'}; };
  EXPECT_EQ(run([&] {
              for (std::size_t i = 0; i < OpenFiles::MAX; ++i) {
                create_text_file(files[i], name(i));
                check_io();
              }
              create_text_file(files[OpenFiles::MAX], "LAST.TXT");
              check_io();
            }),
            4);
  EXPECT_EQ(host.standard_output_text.find("Runtime error 004 at "), 0u) << host.standard_output_text;
  EXPECT_TRUE(others({}).empty()) << "the eight were dropped at the stop, the ninth never made";

  HeadlessHost h;
  g_body = [&] {
    for (std::size_t i = 0; i < OpenFiles::MAX; ++i) create_text_file(files[i], name(i));
    close_text_file(files[3]);
    create_text_file(files[OpenFiles::MAX], "LAST.TXT");  // a closed file's place is free again
    // files[3] is closed already, so the loop passes it over. The ninth file has its place, and
    // with F3.TXT all nine are in the directory at the end.
    for (std::size_t i = 0; i <= OpenFiles::MAX; ++i)
      if (i != 3) close_text_file(files[i]);
    check_io();
  };
  ASSERT_EQ(h.run(body_entry), 0);
  EXPECT_EQ(others({}).size(), OpenFiles::MAX + 1);
}

TEST_F(TextFiles, WritesToAFileNotOpenFail) {
  // No create was called for it, so the write itself must set the error, 103, that check_io()
  // stops with.
  TextFile never;
  EXPECT_EQ(run([&] {
              write_text(never, "x");
              check_io();
            }),
            103);
}

TEST_F(TextFiles, ExitFromALibraryMidRunLeavesNoPartialFile) {
  // Xlib, for one, calls exit() when its display goes away.
  write_file("OUT.TXT", "earlier");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HeadlessHost h;
    g_body = [] {
      create_text_file(g_file, "OUT.TXT");
      write_text(g_file, std::string(300, 'x'));
      // exit() runs exit handlers and static destructors but does not unwind the stack, so h is
      // not destroyed. Removing the temporary cannot depend on a local object's destructor.
      std::exit(3);
    };
    h.run(body_entry);
    // Reached if run() should return after all; the parent would then see 0 in place of 3.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(slurp("OUT.TXT"), "earlier");
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
}

namespace {

// Sets the umask for a scope and puts the earlier one back at its end, also when a failed ASSERT
// returns from the test. The umask belongs to the process, so files a test plants within the scope
// are subject to it too.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  // EXPECT rather than ASSERT, as a fatal assertion needs a function returning void. On failure
  // the mode reads as 0.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The mode of the one temporary in the current directory while it is being written.
mode_t temp_mode() {
  for (const auto& e : fs::directory_iterator(fs::current_path()))
    if (e.path().filename().string().ends_with(".tmp")) return mode_of(e.path());
  // No temporary found: every bit is set, so the check that the mode is never wider than expected
  // fails instead of passing on nothing.
  return 07777;
}

// A process id that was just in use and is now gone.
pid_t dead_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, a finished child keeps its process id as a zombie; after this the id
  // is free.
  waitpid(child, &status, 0);
  return child;
}

}  // namespace

// An earlier file's mode wins over the umask: 0640 stays 0640 even under 077. A new file gets 0666
// less the umask, so 022 gives 0644 and 077 gives 0600.
TEST_F(TextFiles, ModeComesFromTheReplacedFileOrTheUmask) {
  struct Case {
    const char* what;
    int existing;  // -1: no earlier file
    mode_t umask;
    mode_t expect;
  } cases[] = {
      {"0600 file under umask 022", 0600, 022, 0600}, {"0640 file under umask 022", 0640, 022, 0640},
      {"0640 file under umask 077", 0640, 077, 0640}, {"0644 file under umask 000", 0644, 000, 0644},
      {"new file under umask 022", -1, 022, 0644},    {"new file under umask 077", -1, 077, 0600},
  };
  for (const auto& c : cases) {
    fs::remove("OUT.TXT");
    if (c.existing >= 0) {
      write_file("OUT.TXT", "earlier");
      // Set outright, because the mode of the file just written depends on the umask the tests
      // were started with. The case's own umask comes after this.
      ASSERT_EQ(::chmod("OUT.TXT", static_cast<mode_t>(c.existing)), 0);
    }
    const Umask um(c.umask);
    mode_t during = 0;
    HeadlessHost h;
    g_body = [&] {
      create_text_file(g_file, "OUT.TXT");
      check_io();
      // Taken right after the create, when the temporary exists but holds nothing yet: it must be
      // closed to others before any text goes in.
      during = temp_mode();
      write_text(g_file, "new");
      close_text_file(g_file);
      check_io();
    };
    ASSERT_EQ(h.run(body_entry), 0) << c.what;
    EXPECT_EQ(slurp("OUT.TXT"), "new") << c.what;
    EXPECT_EQ(mode_of("OUT.TXT"), c.expect) << c.what;
    // Never wider while it is written, whatever the umask.
    EXPECT_EQ(during & ~c.expect, 0u) << c.what;
  }
}

// Whose the replaced file is: the runner's own keeps its group; another user's is never
// written into and becomes the runner's, no more open than it was and writable by no other.
TEST_F(TextFiles, AnotherUsersFileBecomesTheRunnersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // With a umask of 022 the planted 0666 file would give 0644 either way; the rows of 0640 and
  // 0600 show that the old mode still limits the new one.
  const Umask um(022);
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t before, after;
    uid_t uid_after;
    gid_t gid_after;
  } cases[] = {
      {0, 65534, 0640, 0640, 0, 65534},  // the runner's own, of another group
      {65534, 65534, 0640, 0640, 0, 0},  // another user's
      {65534, 65534, 0666, 0644, 0, 0},  // planted open to all
      {65534, 65534, 0600, 0600, 0, 0},
  };
  for (const Case& c : cases) {
    write_file("OUT.TXT", "earlier");
    ASSERT_EQ(::chown("OUT.TXT", c.uid, c.gid), 0);
    ASSERT_EQ(::chmod("OUT.TXT", c.before), 0);
    // Opened before the replacement, this descriptor goes on naming the old file after OUT.TXT has
    // become another. Reading through it shows whether the old one was written into.
    const int old_fd = ::open("OUT.TXT", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(write_whole("OUT.TXT", "new"), 0);
    struct stat st {};
    ASSERT_EQ(::stat("OUT.TXT", &st), 0);
    EXPECT_EQ(st.st_uid, c.uid_after) << std::oct << c.before;
    EXPECT_EQ(st.st_gid, c.gid_after) << std::oct << c.before;
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
    EXPECT_EQ(slurp("OUT.TXT"), "new");
    std::string was(16, '\0');
    // Cut to the number of bytes read, 7 for "earlier", so that the padding does not enter the
    // comparison.
    was.resize(static_cast<std::size_t>(::pread(old_fd, was.data(), was.size(), 0)));
    EXPECT_EQ(was, "earlier") << "the old file itself is never written into";
    ::close(old_fd);
  }
}

// In a sticky folder such as /tmp a user may not replace another's file: the create says so.
TEST_F(TextFiles, AnotherUsersFileInAStickyFolderIsAccessDeniedForAUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant a file and run as nobody";
  ::chmod(dir_.path().c_str(), 01777);
  write_file("OUT.TXT", "root's");
  ASSERT_EQ(::chmod("OUT.TXT", 0666), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      _exit(200);
    // The exit status tells the outcomes apart: 5 for the refusal, 42 if the create was allowed,
    // 200 if the change of user failed. _exit() keeps the child from tearing down its copy of the
    // fixture, whose directory the parent still checks.
    _exit(run([] {
      create_text_file(g_file, "OUT.TXT");
      check_io();
      halt_program(42);  // only were the create allowed
    }));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(slurp("OUT.TXT"), "root's");
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
}

namespace {

constexpr const char* MARK = ".tmp";

// A temporary's name for OUT.TXT with the given 16-digit random part.
std::string ours(const std::string& random, const std::string& base = "OUT.TXT") {
  return "." + base + "." + random + MARK;
}

// Another process holding an exclusive lock on `path` until it goes out of scope.
class LockHolder {
 public:
  // Two pipes join the processes: over `ready` the child reports whether it got the lock, and
  // `hold` keeps it alive until the destructor closes the parent's end. The constructor waits for
  // the report, so locked() is settled once it returns.
  explicit LockHolder(const std::string& path) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      // The child has closed its own copy of hold[1]; otherwise it would keep that pipe open
      // itself and never see its end. The lock lasts as long as fd stays open, that is until the
      // child exits.
      const int fd = ::open(path.c_str(), O_RDONLY);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char ok = 'n';
    // The parent's copy of the write end is closed by now, so a child that dies without a word
    // gives an end of file here, and locked_ stays false.
    locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
    release_ = hold[1];
  }
  ~LockHolder() {
    // Closing comes before waiting: the child exits on the end of file, and waiting first would
    // block for good. Once waitpid() returns, the lock is gone.
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

}  // namespace

TEST_F(TextFiles, FilesThatOnlyLookLikeTemporariesStay) {
  // Names with the id of a process that is gone: even then they do not have the form of a
  // temporary and must stay.
  const std::string dead = std::to_string(dead_pid());
  // Other programs' files, whatever their names promise.
  const std::vector<std::string> look_alikes = {
      ".thesis.odt.31337.0.tmp",
      ".thesis.odt." + dead + ".0.tmp",
      ".a.777777.12.tmp",
      ".OUT.TXT." + dead + ".0.tmp",
      ours("0123456789abcdef", "OTHER.APP"),  // a temporary of another file
      ours("0123456789abcdef", "OUT.TXT.OLD"),
      ours("0123456789abcdef", "OUT"),
      ours("0123456789ABCDEF"),
      ours("0123456789abcde"),
      ours("0123456789abcdef0"),
      ours("0123456789abcdeg"),
      ours("0123456789abcdef", ".OUT.TXT"),
      ours("0123456789abcdef").substr(1),
      ours("0123456789abcdef") + "x",
      ".OUT.TXT.0123456789abcdef.appform-tmp",
  };
  for (const auto& n : look_alikes) write_file(n, "user's");
  // Named exactly as a temporary of OUT.TXT, but not a file one of our runs made.
  write_file("victim", "precious");
  write_file("linked", "precious too");
  fs::create_symlink("victim", ours("1111111111111111"));
  fs::create_directory(ours("2222222222222222"));
  // A plain open of a FIFO without a writer blocks, so the run below also shows that looking
  // through the leftovers does not hang on one.
  ASSERT_EQ(::mkfifo(ours("3333333333333333").c_str(), 0600), 0);
  // Two names for one file: the link count of 2 sets it apart from a temporary, which has one
  // name.
  fs::create_hard_link("linked", ours("4444444444444444"));

  ASSERT_EQ(write_whole("OUT.TXT", "new"), 0);
  for (const auto& n : look_alikes) EXPECT_EQ(slurp(n), "user's") << n;
  EXPECT_TRUE(fs::is_symlink(ours("1111111111111111")));
  EXPECT_TRUE(fs::is_directory(ours("2222222222222222")));
  EXPECT_TRUE(fs::is_fifo(ours("3333333333333333")));
  EXPECT_EQ(slurp(ours("4444444444444444")), "precious too");
  EXPECT_EQ(slurp("victim"), "precious");
  EXPECT_EQ(slurp("linked"), "precious too");
  EXPECT_EQ(slurp("OUT.TXT"), "new");
  // The 15 look-alikes and the symlink, directory, FIFO and hard link: 19 names, and no temporary
  // of this run.
  EXPECT_EQ(others({"OUT.TXT", "victim", "linked"}).size(), look_alikes.size() + 4);
}

TEST_F(TextFiles, ATemporaryGoesOnlyWhenItsRunHasLetGoOfIt) {
  const std::string dead = ours("fedcba9876543210");
  const std::string held_here = ours("1111111111111111");
  const std::string held_elsewhere = ours("2222222222222222");
  for (const auto& n : {dead, held_here, held_elsewhere}) write_file(n, "left");
  fs::create_directory("sub");
  // The same name in two directories: the create of sub/X.APP further down may remove the one in
  // `sub` but not the one here.
  write_file("sub/" + ours("aaaaaaaaaaaaaaaa", "X.APP"), "left");
  write_file(ours("aaaaaaaaaaaaaaaa", "X.APP"), "left");

  const int fd = ::open(held_here.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Held by this very process, yet through an open of its own; flock sets separate opens against
  // each other, so the run below finds the file in use.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  {
    // The forked child inherits fd and with it a share in the lock on held_here. It has exited by
    // the end of this block, so closing fd afterwards does release that lock.
    const LockHolder holder(held_elsewhere);
    ASSERT_TRUE(holder.locked());
    ASSERT_EQ(write_whole("OUT.TXT", "new"), 0);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_EQ(slurp(held_here), "left");
    EXPECT_EQ(slurp(held_elsewhere), "left");
    EXPECT_EQ(slurp("OUT.TXT"), "new");
  }
  ::close(fd);

  // Both runs are gone now; a create in another directory leaves this one alone.
  HeadlessHost h;
  g_body = [] {
    create_text_file(g_file, "sub/X.APP");
    close_text_file(g_file);
    check_io();
  };
  ASSERT_EQ(h.run(body_entry), 0);
  // OUT.TXT, the two temporaries that were held and the one of X.APP: their locks are gone, but
  // this create looked in `sub` alone.
  EXPECT_EQ(others({"sub"}).size(), 4u);
  EXPECT_FALSE(fs::exists("sub/" + ours("aaaaaaaaaaaaaaaa", "X.APP")));
  EXPECT_TRUE(fs::exists("sub/X.APP"));

  HeadlessHost h2;
  g_body = [] {
    create_text_file(g_file, "OUT.TXT");
    close_text_file(g_file);
    check_io();
  };
  ASSERT_EQ(h2.run(body_entry), 0);
  EXPECT_FALSE(fs::exists(held_here));
  EXPECT_FALSE(fs::exists(held_elsewhere));
  // The create of OUT.TXT clears the two freed temporaries; the one left over belongs to another
  // target name.
  EXPECT_EQ(others({"sub", "OUT.TXT"}), std::vector<std::string>{ours("aaaaaaaaaaaaaaaa", "X.APP")});
}

// Killed runs leave their temporaries; with the folder locked by someone else (shared or
// exclusive) each create still removes them, so they never pile up, and it does not wait.
TEST_F(TextFiles, KilledRunsLeaveNoPileUpWhileTheFolderIsLocked) {
  // The lock is on the directory itself and is held by the test through all ten killed runs and
  // the whole run after them.
  for (int how : {LOCK_SH, LOCK_EX}) {
    const int dfd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dfd, 0);
    ASSERT_EQ(::flock(dfd, how), 0);
    for (int run = 0; run < 10; ++run) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        HeadlessHost h;
        g_body = [] {
          create_text_file(g_file, "OUT.TXT");
          write_text(g_file, std::string(300, 'x'));
          ::kill(::getpid(), SIGKILL);
        };
        h.run(body_entry);
        _exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status));
      // SIGKILL leaves the run no chance to clean up, so its temporary stays. The next create
      // removes it before leaving its own, so the count stays at one rather than growing to ten.
      EXPECT_LE(others({"OUT.TXT"}).size(), 1u) << "after killed run " << run;
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(write_whole("OUT.TXT", "new"), 0);
    // The folder is still locked here, so a create that waited for that lock would not come back
    // at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ::close(dfd);
    EXPECT_EQ(slurp("OUT.TXT"), "new");
    EXPECT_TRUE(others({"OUT.TXT"}).empty());
  }
}

TEST_F(TextFiles, ARunHoldsTheLockOnItsTemporaryWhileItWrites) {
  std::string name;
  bool held = false;
  ASSERT_EQ(run([&] {
              create_text_file(g_file, "OUT.TXT");
              check_io();
              // The directory was empty before the create and OUT.TXT appears at the close, so the
              // one entry found is the temporary.
              for (const auto& e : fs::directory_iterator(fs::current_path())) name = e.path().filename().string();
              const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
              // EWOULDBLOCK tells a lock held elsewhere from other failures of flock().
              held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
              // Closing this second descriptor leaves the run's lock in place, as a flock lock
              // goes with its own open file.
              if (fd >= 0) ::close(fd);
              write_text(g_file, "new");
              close_text_file(g_file);
              check_io();
            }),
            0);
  EXPECT_TRUE(held) << name;
  ASSERT_EQ(name.size(), ours("0123456789abcdef").size()) << name;
  EXPECT_EQ(name.substr(0, 9), ".OUT.TXT.");
  // The prefix takes up 0 to 8 and the 16 digits 9 to 24, so the first other character is the dot
  // of ".tmp" at 25.
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), 25u) << name;
  EXPECT_TRUE(name.ends_with(MARK)) << name;
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
}

TEST_F(TextFiles, TwoRunsAtOnceInOneDirectoryBothFinishWithOneWholeFile) {
  // Each run creates its temporary, waits until the other has created its own, then writes
  // several blocks and closes; the file is one run's whole.
  int a_to_b[2], b_to_a[2];
  ASSERT_EQ(::pipe(a_to_b), 0);
  ASSERT_EQ(::pipe(b_to_a), 0);
  auto start = [&](char fill, int tell, int hear) {
    const pid_t pid = ::fork();
    // The parent gets the process id back; the child goes on below and leaves through _exit(), so
    // it never returns into the test.
    if (pid != 0) return pid;
    HeadlessHost h;
    g_body = [&] {
      create_text_file(g_file, "OUT.TXT");
      check_io();
      // 200 characters put one block on disk and leave 72 buffered, so each run has a part-written
      // temporary when they meet.
      write_text(g_file, std::string(200, fill));
      check_io();
      char c = 'x';
      // Each side writes before it reads, so neither waits for a word the other has yet to send.
      // Past this line both temporaries exist.
      if (::write(tell, &c, 1) != 1 || ::read(hear, &c, 1) != 1) std::abort();
      for (int i = 0; i < 8; ++i) {
        write_text(g_file, std::string(100, fill));
        check_io();
      }
      close_text_file(g_file);
      check_io();
    };
    _exit(h.run(body_entry));
  };
  const pid_t a = start('A', a_to_b[1], b_to_a[0]);
  const pid_t b = start('B', b_to_a[1], a_to_b[0]);
  int status_a = 0, status_b = 0;
  ASSERT_EQ(::waitpid(a, &status_a, 0), a);
  ASSERT_EQ(::waitpid(b, &status_b, 0), b);
  for (int fd : {a_to_b[0], a_to_b[1], b_to_a[0], b_to_a[1]}) ::close(fd);
  EXPECT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0) << status_a;
  EXPECT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0) << status_b;
  const std::string file = slurp("OUT.TXT");
  // 200 characters and eight times 100 make 1000. Whichever run closes last has its file at the
  // name; a mixture or a shorter file would mean that the two had shared a temporary or disturbed
  // each other's.
  EXPECT_TRUE(file == std::string(1000, 'A') || file == std::string(1000, 'B')) << file;
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
}
