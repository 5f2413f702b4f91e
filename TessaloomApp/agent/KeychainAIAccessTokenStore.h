// The AI access token in the user's keyring, through the Secret Service (libsecret): one
// item with the attributes service = `service` and account = "local-ai-access", kept in
// the default collection.
//
// No operation ever prompts or unlocks anything: a locked collection or item, a missing
// Secret Service or a missing session bus makes a read answer none and a store answer
// false. Every call is synchronous and makes its own Secret Service proxy (none is cached
// between calls) on the process's session bus connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TessaloomApp/agent/AIAccessTokenStore.h"

namespace tessaloom::agent {

inline constexpr std::string_view kAIAccessKeychainAccount = "local-ai-access";

struct KeychainAIAccessTokenStore final : AIAccessTokenStore {
  explicit KeychainAIAccessTokenStore(std::string serviceName) : service(std::move(serviceName)) {}

  // The keyring service name (aiAccessKeychainService).
  std::string service;

  // The token of the item, when the item is unlocked and its secret is valid UTF-8.
  std::optional<std::string> readToken() const override;
  // Deletes the item, then creates it in the default collection with `token` as its
  // secret; false when the default collection is missing or locked or the creation fails.
  bool storeToken(const std::string& token) override;
  // Deletes every unlocked item with this service and account.
  void deleteToken() override;
};

}  // namespace tessaloom::agent
