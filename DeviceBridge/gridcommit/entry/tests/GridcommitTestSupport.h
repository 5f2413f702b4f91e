// Small builders the worker's check tests share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit::tests {

// What `errorOf` gives for a call that returned.
inline constexpr const char* ACCEPTED = "(accepted)";

// The sentence of the ApplyBridgeError that `call` threw, or ACCEPTED when it returned.
std::string errorOf(const auto& call) {
  const auto error = testing::thrownError<ApplyBridgeError>(call);
  return error ? std::string(error->what()) : ACCEPTED;
}

// A Home state of these lists: the Dock, then the Home pages.
inline plist::Value state(std::vector<plist::Array> lists) {
  plist::Array out;
  for (plist::Array& list : lists) out.emplace_back(std::move(list));
  return plist::Value(std::move(out));
}

}  // namespace tessaloom::gridcommit::tests
