// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a call was written, for the run-time error line. std::source_location where the
// standard library has it; otherwise the same two facts from the compiler's builtins, which
// GCC and clang both provide.
#include <cstdint>

#if __has_include(<source_location>)
#include <source_location>
#endif

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};
#endif
