// SPDX-License-Identifier: GPL-2.0-or-later
// The end of a run the real-time hosts share: a failure of the emulation is its own code, never
// the break key's, and leaves no unfinished file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/machine/machine.h"
#include "platform/services/console_services.h"
#include "platform/hosts/common/guarded_run.h"
#include "platform/hosts/headless/headless_host.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Global, so it is still open when the exception leaves the function below. Dropping the
// unfinished file is thus up to the run.
TextFile g_file;

void fails_while_writing() {
  start_console();
  create_text_file(g_file, "OUT.TXT");
  write_text(g_file, "half a line");
  // Thrown with the file neither closed nor halted on, so no normal end of the program has
  // happened.
  throw std::runtime_error("the emulation broke");
}

void waits_for_a_key() {
  start_console();
  read_key();
}

using GuardedRunTest = InTempDir;

TEST_F(GuardedRunTest, AFailureIsCode70AndItsUnfinishedFileIsGone) {
  HeadlessHost host;
  Machine machine(host);
  GuardedRun guarded;
  // The exception does not get out of run(): it becomes the return code, and its text is kept for
  // report().
  EXPECT_EQ(guarded.run(machine, fails_while_writing), GuardedRun::INTERNAL_ERROR);
  EXPECT_TRUE(guarded.failed());
  EXPECT_TRUE(fs::is_empty(dir_.path())) << "the temporary or the file was left";
  testing::internal::CaptureStderr();
  // The name passed in becomes the start of the message.
  guarded.report("appform");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "appform: internal error: the emulation broke\n");
}

TEST_F(GuardedRunTest, ABreakKeepsItsOwnCodeAndNothingIsReported) {
  HeadlessHost host;
  // Comes while read_key() is waiting, with no key scripted, so the break alone ends the run.
  host.break_at(ms_to_ticks(5));
  Machine machine(host);
  GuardedRun guarded;
  EXPECT_EQ(guarded.run(machine, waits_for_a_key), 255);
  EXPECT_FALSE(guarded.failed());
  testing::internal::CaptureStderr();
  // Can be called after any run, as it prints nothing unless the run failed.
  guarded.report("appform");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
