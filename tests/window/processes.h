// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The processes the end-to-end tests under a test X server start, and how they wait for them.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/spawn.h"

namespace window_e2e {

namespace fs = std::filesystem;

inline fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

inline std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls `condition` until it holds or `timeout_ms` of real time have passed: a loaded machine
// runs the emulation late, so the tests wait for what they check rather than for a set time.
template <typename Condition>
bool wait_until(Condition condition, int timeout_ms = 30000, int every_ms = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pause_ms(every_ms);
  }
  return true;
}

// The wait status once the process ends, or nullopt (and the process killed) after the timeout.
inline std::optional<int> wait_status(pid_t pid, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    pause_ms(20);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// The exit code; -1 when a signal ended the process, -2 when it did not end in time.
inline int wait_exit(pid_t pid, int timeout_ms) {
  const auto status = wait_status(pid, timeout_ms);
  if (!status) return -2;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

inline bool still_running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace window_e2e
