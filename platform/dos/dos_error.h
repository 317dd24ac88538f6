// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// DOS error codes the services report.
namespace dos_error {
inline constexpr int PATH_NOT_FOUND = 3;
inline constexpr int TOO_MANY_FILES = 4;
inline constexpr int ACCESS_DENIED = 5;
inline constexpr int FILE_NOT_OPEN = 103;
inline constexpr int DISK_FULL = 101;
inline constexpr int WRITE_PROTECTED = 150;
inline constexpr int DRIVE_NOT_READY = 152;
}  // namespace dos_error

// Host errno to the DOS code a program sees.
int dos_error_from_errno(int err);
