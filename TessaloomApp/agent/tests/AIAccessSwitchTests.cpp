/*
 * Checks the stored switch for local AI client connections, the separate approvals setting and the
 * Keychain service name taken from an Info.plist. The switch is spread over two stores: user
 * defaults hold a Bool and the token's digest, the token store holds the token, and access counts
 * as on only when all three agree. Tests write through storeAccessSwitchChoice, or plant values
 * directly, and then ask storedAccessSwitchIsValid. They use in-memory stores created anew for
 * each test or table row. The final test pins the behaviour of the in-memory defaults store the
 * others depend on.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "platform/crypto/Sha256.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::agent {
namespace {

namespace fs = std::filesystem;

const std::string kSwitch(kAllowLocalAIClientConnectionsKey);
const std::string kDigest(kAllowLocalAIClientConnectionsDigestKey);
const std::string kApprovals(kAllowLocalAIClientApprovalsKey);
const std::string kApprovalsDigest(kAllowLocalAIClientApprovalsDigestKey);
// Two fixed tokens with the shape a generated one has, 64 lowercase hex digits. They differ, so a
// well-formed but wrong token can be tested.
const std::string kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kOtherToken = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

std::string uppercase(std::string text) {
  // toupper is undefined for negative values, so a char that may be signed goes through unsigned
  // char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// True for an empty string as well, so the caller checks the length separately.
bool isLowercaseHex(const std::string& text) {
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// Stored settings are found again only under the same names, so the keys are spelled out here; a
// renamed constant fails instead of silently losing a saved choice.
TEST(AIAccessSwitch, KeysAreTheStoredNames) {
  EXPECT_EQ(kSwitch, "com.tessaloom.allowLocalAIClientConnections");
  EXPECT_EQ(kDigest, "com.tessaloom.allowLocalAIClientConnections.tokenDigest");
  EXPECT_EQ(kApprovals, "com.tessaloom.allowLocalAIClientApprovals");
  EXPECT_EQ(kApprovalsDigest, "com.tessaloom.allowLocalAIClientApprovals.digest");
}

// 64 hex digits stand for 32 bytes. Two tokens are made in a row, because a constant or cached
// token would pass the shape checks and fail only the last comparison.
TEST(AIAccessSwitch, TokenIs64LowercaseHexDigitsAndFreshEachTime) {
  const std::string first = makeAIAccessToken();
  const std::string second = makeAIAccessToken();
  for (const std::string& token : {first, second}) {
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(isLowercaseHex(token)) << token;
  }
  EXPECT_NE(first, second);
}

// After the first row, each refused row spoils one of the three parts and keeps the others right,
// so each part is shown to be needed. The uppercase row has the same digest value in other
// letters: the comparison is on exact text. Only the last row, where all parts agree, is valid.
TEST(AIAccessSwitch, StoredSwitchCountsOnlyWithTheMatchingDigest) {
  using Setup = std::function<void(InMemoryUserDefaultsStore&, InMemoryAIAccessTokenStore&)>;
  struct Case {
    const char* name;
    Setup setup;
    bool valid;
  };
  const Case cases[] = {
      {"nothing stored", [](auto&, auto&) {}, false},
      {"Bool true without a digest",
       [](auto& defaults, auto& tokens) {
         defaults.setBool(kSwitch, true);
         tokens.token = kToken;
       },
       false},
      {"digest without a keyring item",
       [](auto& defaults, auto&) {
         defaults.setBool(kSwitch, true);
         defaults.setString(kDigest, crypto::sha256HexString(kToken));
       },
       false},
      {"item with another token",
       [](auto& defaults, auto& tokens) {
         defaults.setBool(kSwitch, true);
         defaults.setString(kDigest, crypto::sha256HexString(kToken));
         tokens.token = kOtherToken;
       },
       false},
      {"digest in uppercase",
       [](auto& defaults, auto& tokens) {
         defaults.setBool(kSwitch, true);
         defaults.setString(kDigest, uppercase(crypto::sha256HexString(kToken)));
         tokens.token = kToken;
       },
       false},
      {"matching digest but Bool false",
       [](auto& defaults, auto& tokens) {
         defaults.setBool(kSwitch, false);
         defaults.setString(kDigest, crypto::sha256HexString(kToken));
         tokens.token = kToken;
       },
       false},
      {"matching digest but Bool missing",
       [](auto& defaults, auto& tokens) {
         defaults.setString(kDigest, crypto::sha256HexString(kToken));
         tokens.token = kToken;
       },
       false},
      {"Bool true with the matching digest",
       [](auto& defaults, auto& tokens) {
         defaults.setBool(kSwitch, true);
         defaults.setString(kDigest, crypto::sha256HexString(kToken));
         tokens.token = kToken;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New stores for each row, so values planted by one setup cannot make a later row valid.
    InMemoryUserDefaultsStore defaults;
    InMemoryAIAccessTokenStore tokens;
    c.setup(defaults, tokens);
    EXPECT_EQ(storedAccessSwitchIsValid(defaults, tokens), c.valid);
  }
}

TEST(AIAccessSwitch, TurningOnStoresANewTokenAndItsDigest) {
  InMemoryUserDefaultsStore defaults;
  InMemoryAIAccessTokenStore tokens;
  storeAccessSwitchChoice(defaults, tokens, true);
  ASSERT_TRUE(tokens.token.has_value());
  // A copy, because the second call replaces the token in the store and the first value is needed
  // again at the end.
  const std::string first = *tokens.token;
  EXPECT_EQ(defaults.boolValue(kSwitch), true);
  EXPECT_EQ(defaults.stringValue(kDigest), crypto::sha256HexString(first));
  EXPECT_TRUE(storedAccessSwitchIsValid(defaults, tokens));

  // Again: a new token and digest; the first token no longer validates.
  storeAccessSwitchChoice(defaults, tokens, true);
  ASSERT_TRUE(tokens.token.has_value());
  EXPECT_NE(*tokens.token, first);
  EXPECT_EQ(defaults.stringValue(kDigest), crypto::sha256HexString(*tokens.token));
  EXPECT_TRUE(storedAccessSwitchIsValid(defaults, tokens));
  // Puts the first token back beside the second digest. The Bool is still true, so only the digest
  // mismatch can refuse it.
  tokens.token = first;
  EXPECT_FALSE(storedAccessSwitchIsValid(defaults, tokens));
}

// The Bool records the choice even when the token cannot be stored, but the digest must go, so the
// switch does not validate. A digest left from the earlier success could still match the earlier
// token.
TEST(AIAccessSwitch, TokenThatCannotBeStoredLeavesTheBoolOnButNoDigest) {
  InMemoryUserDefaultsStore defaults;
  InMemoryAIAccessTokenStore tokens;
  // Succeeds first so that a digest exists; without it, the missing digest below would not prove
  // that one was removed.
  storeAccessSwitchChoice(defaults, tokens, true);
  tokens.failStoring = true;
  storeAccessSwitchChoice(defaults, tokens, true);
  EXPECT_EQ(defaults.boolValue(kSwitch), true);
  EXPECT_FALSE(defaults.contains(kDigest));
  EXPECT_FALSE(storedAccessSwitchIsValid(defaults, tokens));
}

TEST(AIAccessSwitch, TurningOffDeletesTokenAndDigestEveryTime) {
  InMemoryUserDefaultsStore defaults;
  InMemoryAIAccessTokenStore tokens;
  storeAccessSwitchChoice(defaults, tokens, true);
  // The second pass turns off a switch that is already off. The delete count must still rise to 2,
  // so the delete request is made even when no token is left. It is 1 after the first pass, which
  // shows that turning on counted none.
  for (int deletes = 1; deletes <= 2; ++deletes) {
    storeAccessSwitchChoice(defaults, tokens, false);
    EXPECT_EQ(tokens.deletes, deletes);
    EXPECT_FALSE(tokens.token.has_value());
    EXPECT_FALSE(defaults.contains(kDigest));
    // The choice is stored as false rather than removed, while the digest key is gone altogether.
    EXPECT_EQ(defaults.boolValue(kSwitch), false);
  }
  // A Bool set true by other means afterwards does not switch access on.
  defaults.setBool(kSwitch, true);
  EXPECT_FALSE(storedAccessSwitchIsValid(defaults, tokens));
}

// Unlike the connection switch, this setting has no token or digest behind it: the stored Bool is
// the answer, and nothing stored means false.
TEST(AIAccessSwitch, ApprovalsSettingIsTheStoredBoolAlone) {
  InMemoryUserDefaultsStore defaults;
  EXPECT_FALSE(localAIClientApprovalsStored(defaults));
  // An earlier version's digest goes whenever the setting is written.
  defaults.setString(kApprovalsDigest, crypto::sha256HexString(kToken + kApprovals));
  storeLocalAIClientApprovals(defaults, true);
  EXPECT_EQ(defaults.boolValue(kApprovals), true);
  EXPECT_FALSE(defaults.contains(kApprovalsDigest));
  EXPECT_TRUE(localAIClientApprovalsStored(defaults));
  // Turning off stores false, so the key remains with a definite value.
  storeLocalAIClientApprovals(defaults, false);
  EXPECT_EQ(defaults.boolValue(kApprovals), false);
  EXPECT_FALSE(localAIClientApprovalsStored(defaults));
  // Any writer of the settings can store it on; AgentIntegrationModel decides what counts.
  defaults.setBool(kApprovals, true);
  EXPECT_TRUE(localAIClientApprovalsStored(defaults));
}

// The entries are inserted unescaped, so they must be valid XML themselves. This lets a row give
// the identifier a wrong type or leave it out.
std::string infoPlist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

// The service is the bundle identifier followed by ".ai-access". A missing, empty or non-string
// identifier, unreadable bytes and no bytes at all lead to the same fixed fallback, so there is a
// usable name in each case.
TEST(AIAccessSwitch, KeychainServiceIsTheBundleIdentifierOrTheFallback) {
  struct Case {
    const char* name;
    std::optional<std::string> infoPlist;
    std::string service;
  };
  const Case cases[] = {
      {"identifier", infoPlist("<key>CFBundleIdentifier</key><string>com.example.layout</string>"),
       "com.example.layout.ai-access"},
      {"no identifier", infoPlist("<key>CFBundleName</key><string>Tessaloom</string>"),
       "com.tessaloom.local-shell.ai-access"},
      {"empty identifier", infoPlist("<key>CFBundleIdentifier</key><string></string>"),
       "com.tessaloom.local-shell.ai-access"},
      {"identifier not a string", infoPlist("<key>CFBundleIdentifier</key><integer>7</integer>"),
       "com.tessaloom.local-shell.ai-access"},
      {"not a property list", std::string("CFBundleIdentifier=com.example.layout"),
       "com.tessaloom.local-shell.ai-access"},
      {"no Info.plist", std::nullopt, "com.tessaloom.local-shell.ai-access"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::span<const uint8_t>> bytes;
    // The optional stays empty for the row without an Info.plist. Otherwise it views the string
    // held in the cases table, which outlives the call.
    if (c.infoPlist) bytes = plist::bytesOf(*c.infoPlist);
    EXPECT_EQ(aiAccessKeychainServiceFromInfoPlist(bytes), c.service);
  }
}

TEST(AIAccessSwitch, KeychainServiceReadsTheApplicationFoldersInfoPlist) {
  // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal. Afterwards it holds the real folder path used below.
  char pattern[] = "/tmp/tessaloom-app-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path application = fs::path(pattern) / "Tessaloom.app";
  fs::create_directories(application / "Contents");
  // The temporary stream is closed at the end of this statement, so the contents are written out
  // before the service name is read.
  std::ofstream(application / "Contents" / "Info.plist")
      << infoPlist("<key>CFBundleIdentifier</key><string>com.example.layout</string>");

  EXPECT_EQ(aiAccessKeychainService(application), "com.example.layout.ai-access");
  // A folder that does not exist and no folder at all both give the fallback. These checks do not
  // stop the test on failure, so the temporary folder is still removed.
  EXPECT_EQ(aiAccessKeychainService(fs::path(pattern) / "Missing.app"), "com.tessaloom.local-shell.ai-access");
  EXPECT_EQ(aiAccessKeychainService(std::nullopt), "com.tessaloom.local-shell.ai-access");
  fs::remove_all(pattern);
}

// A key holds one value of one type. Reading it as the other type gives nothing rather than a
// converted value, so the text "on" is not a true Bool.
TEST(InMemoryUserDefaultsStore, ValuesKeepTheirTypeAndCanBeRemoved) {
  InMemoryUserDefaultsStore defaults;
  defaults.setBool("flag", true);
  defaults.setString("text", "on");
  EXPECT_EQ(defaults.boolValue("flag"), true);
  EXPECT_EQ(defaults.stringValue("flag"), std::nullopt);
  EXPECT_EQ(defaults.stringValue("text"), "on");
  EXPECT_EQ(defaults.boolValue("text"), std::nullopt);

  // Writing a string over a Bool replaces it; the old Bool must not remain readable under the same
  // key.
  defaults.setString("flag", "replaced");
  EXPECT_EQ(defaults.boolValue("flag"), std::nullopt);
  EXPECT_EQ(defaults.stringValue("flag"), "replaced");

  defaults.remove("flag");
  // Removing a key that was never stored has no effect, and the other entry stays.
  defaults.remove("never stored");
  EXPECT_FALSE(defaults.contains("flag"));
  EXPECT_TRUE(defaults.contains("text"));
}

}  // namespace
}  // namespace tessaloom::agent
