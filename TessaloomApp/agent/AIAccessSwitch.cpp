/*
 * Keeps the access switch and the approvals setting in the user defaults and works out the keyring
 * service name for the token. Turning access on links two stores: the token goes to the token
 * store and its digest to the defaults, and the validity check later hashes the token again and
 * compares. The approvals setting is a plain Bool without such a link. The service name comes from
 * the application's Info.plist, and each failure to read it ends in the fallback identifier.
 */
#include "TessaloomApp/agent/AIAccessSwitch.h"

#include <array>
#include <fstream>

#include "platform/crypto/RandomBytes.h"
#include "platform/crypto/Sha256.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::agent {
namespace {

const std::string kConnectionsKey(kAllowLocalAIClientConnectionsKey);
const std::string kConnectionsDigestKey(kAllowLocalAIClientConnectionsDigestKey);
const std::string kApprovalsKey(kAllowLocalAIClientApprovalsKey);
const std::string kApprovalsDigestKey(kAllowLocalAIClientApprovalsDigestKey);

// An Info.plist is a few kilobytes; anything larger is not ours.
constexpr std::streamsize kMaxInfoPlistBytes = 1 << 20;

}  // namespace

std::string makeAIAccessToken() {
  // One byte at a time, as the generator hands them out; the form is two digits a byte.
  std::array<uint8_t, 32> bytes{};
  for (uint8_t& byte : bytes) crypto::fillRandomBytes(std::span<uint8_t>(&byte, 1));
  return crypto::lowercaseHexString(bytes);
}

bool storedAccessSwitchIsValid(const UserDefaultsStore& defaults, const AIAccessTokenStore& tokens) {
  // The defaults are asked first, so the token store is read only when the switch is on and a
  // digest exists.
  if (!defaults.boolValue(kConnectionsKey).value_or(false)) return false;
  const std::optional<std::string> digest = defaults.stringValue(kConnectionsDigestKey);
  if (!digest) return false;
  const std::optional<std::string> token = tokens.readToken();
  if (!token) return false;
  return crypto::sha256HexString(*token) == *digest;
}

void storeAccessSwitchChoice(UserDefaultsStore& defaults, AIAccessTokenStore& tokens, bool on) {
  if (on) {
    const std::string token = makeAIAccessToken();
    // The digest is written only after the token is stored. If storing fails, the Bool below still
    // becomes true, but without a digest storedAccessSwitchIsValid reads the switch as off.
    if (tokens.storeToken(token)) {
      defaults.setString(kConnectionsDigestKey, crypto::sha256HexString(token));
    } else {
      defaults.remove(kConnectionsDigestKey);
    }
  } else {
    tokens.deleteToken();
    defaults.remove(kConnectionsDigestKey);
  }
  defaults.setBool(kConnectionsKey, on);
}

bool localAIClientApprovalsStored(const UserDefaultsStore& defaults) {
  return defaults.boolValue(kApprovalsKey).value_or(false);
}

void storeLocalAIClientApprovals(UserDefaultsStore& defaults, bool on) {
  defaults.remove(kApprovalsDigestKey);
  defaults.setBool(kApprovalsKey, on);
}

std::string aiAccessKeychainServiceFromInfoPlist(std::optional<std::span<const uint8_t>> infoPlist) {
  std::string identifier(kAIAccessFallbackBundleIdentifier);
  if (infoPlist) {
    try {
      const plist::Value root = plist::read(*infoPlist);
      const plist::Dictionary* info = root.asDictionary();
      const plist::Value* value = info ? info->find("CFBundleIdentifier") : nullptr;
      const std::string* text = value ? value->asString() : nullptr;
      if (text && !text->empty()) identifier = *text;
    } catch (...) {
      // Not a property list: the fallback stands.
    }
  }
  // With the fallback this gives "com.tessaloom.local-shell.ai-access".
  return identifier + std::string(kAIAccessKeychainServiceSuffix);
}

std::string aiAccessKeychainService(const std::optional<std::filesystem::path>& applicationFolder) {
  if (!applicationFolder) return aiAccessKeychainServiceFromInfoPlist(std::nullopt);
  std::ifstream in(*applicationFolder / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return aiAccessKeychainServiceFromInfoPlist(std::nullopt);
  // One byte more than the limit, so that an oversized file shows itself: 1048576 bytes are
  // accepted, while a count of 1048577 means the file is too large.
  std::string bytes(static_cast<size_t>(kMaxInfoPlistBytes) + 1, '\0');
  in.read(bytes.data(), kMaxInfoPlistBytes + 1);
  // A file shorter than the buffer sets the end and fail flags, which is the normal case here;
  // only bad() marks a real read error.
  if (in.bad() || in.gcount() > kMaxInfoPlistBytes) return aiAccessKeychainServiceFromInfoPlist(std::nullopt);
  // Cuts off the unused zero bytes so that the parser sees the file's content alone.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return aiAccessKeychainServiceFromInfoPlist(plist::bytesOf(bytes));
}

}  // namespace tessaloom::agent
