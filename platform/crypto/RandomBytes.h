// Cryptographically secure random bytes (OpenSSL RAND_bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaloom::crypto {

// Fills `out`; throws std::runtime_error when the generator fails.
void fillRandomBytes(std::span<uint8_t> out);

// `count` fresh random bytes; throws std::runtime_error when the generator fails.
std::vector<uint8_t> randomBytes(size_t count);

}  // namespace tessaloom::crypto
