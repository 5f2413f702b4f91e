/*
 * Computes SHA-256 digests through an OpenSSL context that the hasher owns, and writes digests as
 * hexadecimal text. The one-call functions run a temporary hasher through update and finish, and
 * the text overloads only reinterpret their characters as bytes. A failed OpenSSL call becomes an
 * exception, so no partial digest is returned.
 */
#include "platform/crypto/Sha256.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace tessaloom::crypto {
namespace {

std::span<const uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Used for a new context and again after each finish, since EVP_DigestInit_ex can set up a context
// that has already been used.
void startDigest(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256: initialisation failed");
}

}  // namespace

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) throw std::runtime_error("SHA-256: out of memory");
  // If this throws, context_ is already constructed and frees the context, although the destructor
  // of Sha256 does not run.
  startDigest(context_.get());
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const uint8_t> bytes) {
  // Moving from a hasher leaves its context null. The check comes before the one for empty input,
  // so even an empty update on such a hasher throws.
  if (!context_) throw std::logic_error("SHA-256: used after move");
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("SHA-256: update failed");
}

void Sha256::update(std::string_view bytes) { update(asBytes(bytes)); }

Sha256Digest Sha256::finish() {
  if (!context_) throw std::logic_error("SHA-256: used after move");
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size())
    throw std::runtime_error("SHA-256: finalisation failed");
  // Finalising ends the digest, and OpenSSL takes no more data until the context is initialised
  // again.
  startDigest(context_.get());
  return digest;
}

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

Sha256Digest sha256(std::string_view bytes) { return sha256(asBytes(bytes)); }

std::string lowercaseHexString(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high half goes first, so 0xA7 becomes "a7".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string hexDigest(const Sha256Digest& digest) { return lowercaseHexString(digest); }

std::string sha256Hex(std::span<const uint8_t> bytes) { return hexDigest(sha256(bytes)); }
std::string sha256Hex(std::string_view bytes) { return hexDigest(sha256(bytes)); }
std::string sha256HexString(std::string_view text) { return hexDigest(sha256(text)); }

}  // namespace tessaloom::crypto
