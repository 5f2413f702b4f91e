// The owner's switch for local AI-client access, and the owner's setting that lets AI
// clients answer approval prompts, as kept across launches.
//
// Each choice is a Bool in the user defaults. The access switch has a digest beside it: at
// launch it counts only when the digest matches the random token kept in the token store,
// so a switch left over from another keyring or a deleted token reads as off. Neither
// protects against programs running as the owner: they can read the token from the
// unlocked keyring and write the owner's settings file. So the approvals setting carries no
// digest; a stored "on" takes effect only once the owner confirms it in the application's
// own window in that launch (AgentIntegrationModel).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TessaloomApp/agent/AIAccessTokenStore.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"

namespace tessaloom::agent {

// The owner's last access choice (Bool).
inline constexpr std::string_view kAllowLocalAIClientConnectionsKey = "com.tessaloom.allowLocalAIClientConnections";
// sha256HexString of the token (String); present only while a token was stored.
inline constexpr std::string_view kAllowLocalAIClientConnectionsDigestKey =
    "com.tessaloom.allowLocalAIClientConnections.tokenDigest";
// Whether AI clients may answer approval prompts (Bool; missing means no).
inline constexpr std::string_view kAllowLocalAIClientApprovalsKey = "com.tessaloom.allowLocalAIClientApprovals";
// The digest earlier versions wrote beside it; removed whenever the setting is written.
inline constexpr std::string_view kAllowLocalAIClientApprovalsDigestKey =
    "com.tessaloom.allowLocalAIClientApprovals.digest";

// The keyring service name when the application names no bundle identifier, and the
// suffix added to either.
inline constexpr std::string_view kAIAccessFallbackBundleIdentifier = "com.tessaloom.local-shell";
inline constexpr std::string_view kAIAccessKeychainServiceSuffix = ".ai-access";

// A fresh token: 32 bytes from the secure random generator as 64 lowercase hexadecimal
// digits. Throws std::runtime_error when the generator fails.
std::string makeAIAccessToken();

// Whether the stored access switch is on and was written by the application: the Bool is
// true, a digest is stored, the token store gives a token, and the token's
// sha256HexString equals the digest exactly.
bool storedAccessSwitchIsValid(const UserDefaultsStore& defaults, const AIAccessTokenStore& tokens);

// Records the owner's access choice. On: stores a new token and writes its digest, or
// removes the digest when the token could not be stored. Off: deletes the token and the
// digest. Either way the Bool is written as chosen. Starting or stopping the server is the
// caller's part.
void storeAccessSwitchChoice(UserDefaultsStore& defaults, AIAccessTokenStore& tokens, bool on);

// Whether the approvals setting is stored on (the Bool is true). Whoever can write the
// owner's settings can turn it on; AgentIntegrationModel decides whether it counts.
bool localAIClientApprovalsStored(const UserDefaultsStore& defaults);

// Stores the approvals setting and removes an earlier version's digest.
void storeLocalAIClientApprovals(UserDefaultsStore& defaults, bool on);

// The keyring service name from the bytes of an Info.plist: its CFBundleIdentifier when it
// is a non-empty String, else kAIAccessFallbackBundleIdentifier; then the suffix. Bytes that
// are no property list, or none, give the fallback.
std::string aiAccessKeychainServiceFromInfoPlist(std::optional<std::span<const uint8_t>> infoPlist);

// The same for the application folder's Contents/Info.plist (the fallback when the folder
// is unknown or the file cannot be read).
std::string aiAccessKeychainService(const std::optional<std::filesystem::path>& applicationFolder);

}  // namespace tessaloom::agent
