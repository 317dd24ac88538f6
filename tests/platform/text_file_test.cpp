#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/services/console_services.h"
#include "platform/hosts/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

std::function<void()> g_body;
void body_entry() {
  start_console();
  g_body();
  halt_program(0);
}

TextFile g_file;

// Each test runs in a fresh directory of its own.
class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("textfile-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  int run(std::function<void()> body) {
    g_body = std::move(body);
    return host.run(body_entry);
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  // Names in the directory other than `keep`: leftovers such as temporaries.
  std::vector<std::string> others(std::initializer_list<std::string> keep) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (std::find(keep.begin(), keep.end(), n) == keep.end()) out.push_back(n);
    }
    return out;
  }
  static std::uintmax_t temp_size() {
    for (const auto& e : fs::directory_iterator(fs::current_path()))
      if (e.path().filename().string().ends_with(".tmp")) return fs::file_size(e.path());
    return static_cast<std::uintmax_t>(-1);
  }

  HeadlessHost host;
  fs::path old_, dir_;
};

// "Runtime error NNN at XXXX:XXXX.\r\n" with upper-case hex digits.
bool is_error_line(const std::string& line, const std::string& prefix) {
  if (line.size() != prefix.size() + 12 || line.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string tail = line.substr(prefix.size());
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
  }), 0);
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
    write_text(g_file, std::string(300, 'x'));
    check_io();
    during = slurp("OUT.TXT");
    close_text_file(g_file);
    check_io();
  }), 0);
  EXPECT_EQ(during, "earlier");
  EXPECT_EQ(slurp("OUT.TXT"), std::string(300, 'x'));
}

TEST_F(TextFiles, FailuresStopWithTheirCodes) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int code;
  } cases[] = {
      {"RO.TXT", [] { write_file("RO.TXT", "keep"); fs::permissions("RO.TXT", fs::perms::owner_read); }, 5},
      {"nodir/X.TXT", [] {}, 3},
      {"ADIR", [] { fs::create_directory("ADIR"); }, 5},
      {"locked/X.TXT", [] { fs::create_directory("locked"); fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec); }, 5},
  };
  for (const auto& c : cases) {
    c.prepare();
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
  EXPECT_TRUE(others({"RO.TXT", "ADIR", "locked"}).empty());
}

TEST_F(TextFiles, ErrorLineNamesTheCallSiteStably) {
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
  EXPECT_TRUE(h.completed_files.empty());
}

TEST_F(TextFiles, BreakBeforeCloseLeavesNoPartialFile) {
  write_file("OUT.TXT", "earlier");
  host.break_at(ms_to_ticks(100));
  EXPECT_EQ(run([&] {
    create_text_file(g_file, "OUT.TXT");
    write_text(g_file, std::string(300, 'x'));
    check_io();
    delay_ms(200);
    read_key();
  }), 255);
  EXPECT_EQ(slurp("OUT.TXT"), "earlier");
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
  EXPECT_TRUE(host.completed_files.empty());

  // Also when the run ends some other way, such as a script that runs out.
  HeadlessHost h;
  g_body = [] {
    create_text_file(g_file, "NEW.TXT");
    write_text(g_file, std::string(300, 'x'));
    read_key();
  };
  EXPECT_EQ(h.run(body_entry), -1);
  EXPECT_TRUE(others({"OUT.TXT"}).empty());
}

TEST_F(TextFiles, SymlinkNamedLikeTargetLeavesItsTargetAlone) {
  write_file("victim", "precious");
  fs::create_symlink("victim", "OUT.TXT");
  ASSERT_EQ(run([&] {
    create_text_file(g_file, "OUT.TXT");
    write_text(g_file, "new");
    close_text_file(g_file);
    check_io();
  }), 0);
  EXPECT_EQ(slurp("victim"), "precious");
  EXPECT_FALSE(fs::is_symlink("OUT.TXT"));
  EXPECT_EQ(slurp("OUT.TXT"), "new");
}

TEST_F(TextFiles, WritesToAFileNotOpenFail) {
  TextFile never;
  EXPECT_EQ(run([&] {
    write_text(never, "x");
    check_io();
  }), 103);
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
      std::exit(3);
    };
    h.run(body_entry);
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

struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The mode of the one temporary in the current directory while it is being written.
mode_t temp_mode() {
  for (const auto& e : fs::directory_iterator(fs::current_path()))
    if (e.path().filename().string().ends_with(".tmp")) return mode_of(e.path());
  return 07777;
}

// A process id that was just in use and is now gone.
pid_t dead_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

}  // namespace

TEST_F(TextFiles, ModeComesFromTheReplacedFileOrTheUmask) {
  struct Case {
    const char* what;
    int existing;  // -1: no earlier file
    mode_t umask;
    mode_t expect;
  } cases[] = {
      {"0600 file under umask 022", 0600, 022, 0600},
      {"0640 file under umask 022", 0640, 022, 0640},
      {"0640 file under umask 077", 0640, 077, 0640},
      {"0644 file under umask 000", 0644, 000, 0644},
      {"new file under umask 022", -1, 022, 0644},
      {"new file under umask 077", -1, 077, 0600},
  };
  for (const auto& c : cases) {
    fs::remove("OUT.TXT");
    if (c.existing >= 0) {
      write_file("OUT.TXT", "earlier");
      ASSERT_EQ(::chmod("OUT.TXT", static_cast<mode_t>(c.existing)), 0);
    }
    const Umask um(c.umask);
    mode_t during = 0;
    HeadlessHost h;
    g_body = [&] {
      create_text_file(g_file, "OUT.TXT");
      check_io();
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

TEST_F(TextFiles, ReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  write_file("OUT.TXT", "earlier");
  ASSERT_EQ(::chown("OUT.TXT", 65534, 65534), 0);
  ASSERT_EQ(::chmod("OUT.TXT", 0640), 0);
  ASSERT_EQ(run([&] {
    create_text_file(g_file, "OUT.TXT");
    write_text(g_file, "new");
    close_text_file(g_file);
    check_io();
  }), 0);
  struct stat st {};
  ASSERT_EQ(::stat("OUT.TXT", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(slurp("OUT.TXT"), "new");
}

TEST_F(TextFiles, OnlyTemporariesOfGoneRunsAreRemoved) {
  const std::string dead = std::to_string(dead_pid());
  const std::string live = std::to_string(::getppid());
  const std::string stale_same = ".OUT.TXT." + dead + ".0.tmp";
  const std::string stale_other = ".OTHER.APP." + dead + ".3.tmp";
  const std::string live_tmp = ".OUT.TXT." + live + ".0.tmp";
  const std::string dir_tmp = ".DIR.TXT." + dead + ".0.tmp";
  const std::string link_tmp = ".LINK.TXT." + dead + ".0.tmp";
  const std::vector<std::string> not_ours = {
      "OUT.TXT." + dead + ".0.tmp",   // no leading dot
      ".OUT.TXT." + dead + ".tmp",    // no attempt number
      "." + dead + ".0.tmp",          // no base name
      ".OUT.TXT." + dead + ".0.tmpx",
      ".OUT.TXT.0" + dead + ".0.tmp",
  };
  for (const auto& n : {stale_same, stale_other, live_tmp}) write_file(n, "left");
  for (const auto& n : not_ours) write_file(n, "user's");
  write_file("victim", "precious");
  fs::create_directory(dir_tmp);
  fs::create_symlink("victim", link_tmp);

  ASSERT_EQ(run([&] {
    create_text_file(g_file, "OUT.TXT");
    write_text(g_file, "new");
    close_text_file(g_file);
    check_io();
  }), 0);
  EXPECT_FALSE(fs::exists(stale_same));
  EXPECT_FALSE(fs::exists(stale_other));
  EXPECT_EQ(slurp(live_tmp), "left");
  for (const auto& n : not_ours) EXPECT_EQ(slurp(n), "user's") << n;
  EXPECT_TRUE(fs::is_directory(dir_tmp));
  EXPECT_TRUE(fs::is_symlink(link_tmp));
  EXPECT_EQ(slurp("victim"), "precious");
  EXPECT_EQ(slurp("OUT.TXT"), "new");
}

TEST_F(TextFiles, StaleTemporaryInAnotherDirectoryGoesWithACreateThere) {
  fs::create_directory("sub");
  const std::string stale = "sub/.X.APP." + std::to_string(dead_pid()) + ".0.tmp";
  write_file(stale, "left");
  write_file(".HERE.APP." + std::to_string(dead_pid()) + ".0.tmp", "left");
  ASSERT_EQ(run([&] {
    create_text_file(g_file, "sub/X.APP");
    close_text_file(g_file);
    check_io();
  }), 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists("sub/X.APP"));
  EXPECT_EQ(others({"sub"}).size(), 1u);  // a create elsewhere leaves this directory alone
}
