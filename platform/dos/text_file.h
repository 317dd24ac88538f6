// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A program's DOS text file: the name it holds for a file that the machine keeps (dos_file.h).
// A handle is known by where it lives, so it is not copied.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
};
