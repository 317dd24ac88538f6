// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary terminal input, in chunks with arbitrary gaps between them: the decoder must not
// crash or hang, and every key it gives must be one a BIOS keyboard could give.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/hosts/common/bios_keys.h"
#include "platform/hosts/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder d;
  std::vector<HostKey> out;
  std::int64_t now = 0;
  std::size_t i = 0;
  std::size_t bytes_in = 0;
  // Each chunk: a length byte, a gap byte (in 5 ms steps, so gaps reach past both the Esc
  // wait and the longer wait for a started sequence), then the bytes.
  while (i + 2 <= size) {
    const std::size_t len = data[i] % 16;
    now += static_cast<std::int64_t>(data[i + 1]) * 5'000'000;
    i += 2;
    const std::size_t n = std::min(len, size - i);
    d.feed(std::string_view(reinterpret_cast<const char*>(data + i), n), now, out);
    bytes_in += n;
    i += n;
    if (auto dl = d.deadline(); dl && *dl < now) std::abort();  // a deadline in the past never fires
  }
  now += std::max(KeyDecoder::ESC_TIMEOUT_NS, KeyDecoder::SEQUENCE_TIMEOUT_NS);
  d.tick(now, out);
  if (d.deadline()) std::abort();  // nothing may stay pending once its time is up
  // One byte gives at most one key, Esc+Esc gives two; never more keys than bytes.
  std::size_t keys = 0;
  for (const HostKey& e : out) {
    if (e.kind != HostKey::Kind::key) continue;
    ++keys;
    if (!is_bios_keystroke(e.key)) std::abort();
  }
  if (keys > bytes_in) std::abort();
  return 0;
}
