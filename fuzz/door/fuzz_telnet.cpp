// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes from a caller, cut into arbitrary reads: the telnet decoder must not crash,
// must give the same data however the bytes were cut, never more data than bytes, and must
// give back whatever the door's own escaping sent (but for CR and LF, which are Enter's, and
// NUL, which is padding).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hosts/door/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks where the reads are cut.
  const std::size_t step = data[0] % 7 + 1;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  TelnetDecoder whole_decoder;
  std::string whole;
  whole_decoder.feed(in, whole);
  if (whole.size() > in.size()) std::abort();

  TelnetDecoder cut_decoder;
  std::string cut;
  for (std::size_t at = 0; at < in.size(); at += step) cut_decoder.feed(in.substr(at, step), cut);
  if (cut != whole) std::abort();

  if (in.find_first_of("\r\n") == std::string_view::npos) {
    std::string escaped;
    telnet_escape(in, escaped);
    TelnetDecoder back_decoder;
    std::string back;
    back_decoder.feed(escaped, back);
    std::string want(in);
    std::erase(want, '\0');
    if (back != want) std::abort();
  }
  return 0;
}
