// What the update tests share: a complete set of update settings, and an Ed25519 key pair
// made for the test run that signs feeds the way the release process does.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "TessaloomApp/ui/shell/AppUpdateConfiguration.h"
#include "platform/crypto/Base64.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::ui::shell::updates_testing {

// A new key pair each time; the private key never leaves the test.
class FeedSigningKey {
 public:
  FeedSigningKey() : key_(generate(), EVP_PKEY_free) {}

  std::array<uint8_t, 32> publicKey() const {
    std::array<uint8_t, 32> bytes{};
    size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), bytes.data(), &length) != 1 || length != bytes.size()) {
      throw std::runtime_error("no raw public key");
    }
    return bytes;
  }
  std::string publicKeyBase64() const { return base64::encode(publicKey()); }

  // The 64 raw bytes of the signature over `message`.
  std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != signature.size()) {
      throw std::runtime_error("signing failed");
    }
    return signature;
  }

 private:
  static EVP_PKEY* generate() {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1) {
      throw std::runtime_error("no Ed25519 key");
    }
    return key;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline constexpr const char* kFeedURL = "https://updates.example.com/tessaloom/feed.json";

// Settings every check accepts, for the feed at `feedURL` signed by `publicKeyBase64`.
inline plist::Dictionary completeUpdateSettings(const std::string& publicKeyBase64 = std::string(43, 'A') + "=",
                                                const std::string& feedURL = kFeedURL, bool automaticChecks = true) {
  namespace keys = AppUpdateSettingKeys;
  return plist::Dictionary{
      {"CFBundleShortVersionString", "1.2"},
      {keys::bundleVersion, "44"},
      {keys::updatesEnabled, true},
      {keys::feedURL, feedURL},
      {keys::publicKey, publicKeyBase64},
      {keys::automaticChecks, automaticChecks},
      {keys::checkInterval, plist::Value::integer(86400)},
      {keys::installsAutomatically, false},
      {keys::allowsAutomaticInstall, false},
      {keys::sendsSystemProfile, false},
      {keys::verifiesFeedBeforeReading, true},
      {keys::requiresSignedFeed, true},
      {keys::signatureFailureGracePeriod, plist::Value::integer(0)},
  };
}

}  // namespace tessaloom::ui::shell::updates_testing
