// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Starting a helper process (a display server, a terminal, a program under test) and stopping it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Runs argv (looked up on PATH) in `cwd` (empty: this process's), its standard input from
// /dev/null and its output and errors to the descriptors given (-1: /dev/null).
inline pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {}, int out_fd = -1,
                   int err_fd = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : null, 1);
    dup2(err_fd >= 0 ? err_fd : null, 2);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Ends a process spawn started (SIGTERM) and reaps it; nothing for a pid of 0 or less.
inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}
