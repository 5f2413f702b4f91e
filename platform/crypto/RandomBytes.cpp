#include "platform/crypto/RandomBytes.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <openssl/rand.h>

namespace tessaloom::crypto {

void fillRandomBytes(std::span<uint8_t> out) {
  // RAND_bytes takes an int length, so larger buffers are filled in pieces.
  while (!out.empty()) {
    size_t piece = std::min<size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(piece)) != 1)
      throw std::runtime_error("random bytes: the generator failed");
    out = out.subspan(piece);
  }
}

std::vector<uint8_t> randomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  fillRandomBytes(bytes);
  return bytes;
}

}  // namespace tessaloom::crypto
