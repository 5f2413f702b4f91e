// A token store in memory for the agent tests. It can be told to refuse storing, and it
// counts the calls made of it.
#pragma once

#include <optional>
#include <string>

#include "TessaloomApp/agent/AIAccessTokenStore.h"

namespace tessaloom::agent {

class InMemoryAIAccessTokenStore final : public AIAccessTokenStore {
 public:
  std::optional<std::string> readToken() const override {
    ++reads;
    return token;
  }

  // Replaces the token and answers true, or, while `failStoring` is set, leaves the store
  // empty (the failed replacement deleted the old token first) and answers false.
  bool storeToken(const std::string& newToken) override {
    ++stores;
    if (failStoring) {
      token.reset();
      return false;
    }
    token = newToken;
    return true;
  }

  void deleteToken() override {
    ++deletes;
    token.reset();
  }

  std::optional<std::string> token;
  bool failStoring = false;
  mutable int reads = 0;
  int stores = 0;
  int deletes = 0;
};

}  // namespace tessaloom::agent
