// Reading the tool replies in tests: their member names, their error without the stamp's
// revision (so it compares with makeAgentError of the expected texts), their strings.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

inline std::set<std::string> keySetOf(const JSONValue& value) {
  std::set<std::string> keys;
  if (const JSONObject* members = value.objectValue())
    for (const auto& [key, member] : *members) keys.insert(key);
  return keys;
}

// {"error": the reply's error without "currentRevision"}.
inline JSONValue unstampedError(const JSONValue& reply) {
  JSONObject error;
  if (const JSONObject* members = reply.member("error").objectValue()) error = *members;
  error.erase("currentRevision");
  return JSONObject{{"error", JSONValue(std::move(error))}};
}

inline std::string errorCode(const JSONValue& reply) {
  const std::string* code = reply.member("error").member("code").stringValue();
  return code ? *code : "no error";
}

inline std::vector<std::string> stringsOf(const JSONValue& value) {
  std::vector<std::string> texts;
  if (const JSONArray* elements = value.arrayValue())
    for (const JSONValue& element : *elements) texts.push_back(element.stringValue() ? *element.stringValue() : "?");
  return texts;
}

}  // namespace tessaloom::agent
