// SHA-256 digests (OpenSSL EVP), in one call or incrementally for streamed data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tessaloom::crypto {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::span<const uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Lower-case hexadecimal, 64 characters.
std::string sha256Hex(std::span<const uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);
// The digest of a text's bytes (UTF-8, no terminator) as 64 lower-case hexadecimal digits.
std::string sha256HexString(std::string_view text);
std::string hexDigest(const Sha256Digest& digest);
// Any bytes as lower-case hexadecimal, two digits a byte, in byte order.
std::string lowercaseHexString(std::span<const uint8_t> bytes);

// Incremental digest. finish() returns the digest of everything passed to update() since
// construction or the previous finish(), and starts a new digest.
// Failures inside OpenSSL throw std::runtime_error.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const uint8_t> bytes);
  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

}  // namespace tessaloom::crypto
