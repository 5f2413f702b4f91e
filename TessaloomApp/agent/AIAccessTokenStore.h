// Where the application keeps the random token that proves a stored AI access choice was
// written by the application itself. The token never leaves the application: clients
// neither send nor see it.
#pragma once

#include <optional>
#include <string>

namespace tessaloom::agent {

class AIAccessTokenStore {
 public:
  virtual ~AIAccessTokenStore() = default;

  // The stored token, or none (no token, an unreadable one, or the store is unavailable).
  virtual std::optional<std::string> readToken() const = 0;
  // Replaces any stored token with `token`; true when the new one was stored.
  virtual bool storeToken(const std::string& token) = 0;
  // Removes the stored token; failures are not reported.
  virtual void deleteToken() = 0;
};

}  // namespace tessaloom::agent
