// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/services/program.h"

#include "appform/appform.h"

// The summary and help repeat the text of INFO in main_terminal.cpp, so a change to the keys or
// the file name has to be made in both.
const Program PROGRAM{
    .name = "appform",
    .summary = "The Zantaru application form: a title, seven fields to fill in, then the upload notice.",
    .help =
        "Keys: type into a field; Enter (or Esc) ends it, Backspace takes a character back;\n"
        "Ctrl-C leaves at any time, keeping an earlier application file as it was.\n"
        "Writes -ZANT.APP in the current directory; read it with: cat -- -ZANT.APP",
    .run = appform_main,
};
