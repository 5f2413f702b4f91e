/*
 * Checks tool arguments against the catalog's JSON Schema objects and reports the first violation
 * as a sentence that names the offending path. checkSchema starts a recursive walk in which
 * objects and arrays call back into the same check for their children, sharing one path buffer.
 * checkIconPaging covers rules between arguments that the walk does not express, and argumentError
 * builds the error reply for a code and message. An empty optional means the input was accepted.
 */
#include "agent-protocol/ToolArgumentValidation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "agent-protocol/AgentIPCError.h"
#include "platform/text/UnicodeText.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::agent::AgentToolCatalog {

namespace {

// Yields the schema's type names, so the result can be compared directly with "type" and printed
// in messages. A number counts as "integer" when intValue() can represent it.
std::string_view typeName(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::boolean: return "boolean";
    case JSONValue::Kind::string: return "string";
    case JSONValue::Kind::number: return value.intValue() ? "integer" : "number";
    case JSONValue::Kind::array: return "array";
    case JSONValue::Kind::object: return "object";
    case JSONValue::Kind::null: return "null";
  }
  return "null";
}

// A bound written as a plain decimal integer (the catalog's bounds are whole numbers).
std::string formatBound(double bound) {
  // Large enough for any finite double: the largest has 309 digits before the point, plus a sign
  // and the terminator.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", bound);
  return buffer;
}

// Tries both forms because a timestamp may or may not carry fractional seconds.
bool isInternetDateTime(std::string_view text) {
  return iso8601::parseInternetDateTime(text).has_value() ||
         iso8601::parseInternetDateTimeWithFraction(text).has_value();
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A schema that is absent, not an object or empty accepts everything; such members and
// elements are not descended into.
bool constrains(const JSONValue& schema) {
  const JSONObject* object = schema.objectValue();
  return object != nullptr && !object->empty();
}

// Walks a value against a schema, keeping the path of the value being checked in one buffer
// that grows and shrinks with the walk.
class SchemaChecker {
 public:
  explicit SchemaChecker(std::string path) : path_(std::move(path)) {}

  std::optional<std::string> check(const JSONValue& value, const JSONValue& schema) {
    if (!constrains(schema)) return std::nullopt;

    // The views point into the schema's own strings, which outlive this call.
    std::vector<std::string_view> allowed;
    const JSONValue& type = schema.member("type");
    if (const std::string* single = type.stringValue()) {
      allowed.push_back(*single);
    } else if (const JSONArray* names = type.arrayValue()) {
      for (const JSONValue& name : *names)
        if (const std::string* text = name.stringValue()) allowed.push_back(*text);
    } else {
      // Without a usable "type" the value is accepted here, and other keywords such as "enum" are
      // not consulted.
      return std::nullopt;
    }

    const std::string_view actual = typeName(value);
    const auto allows = [&](std::string_view name) {
      return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    };
    // An integer satisfies "number", but a fractional value does not satisfy "integer": 3 passes
    // either type, 2.5 passes just "number".
    if (!allows(actual) && !(actual == "integer" && allows("number"))) {
      std::string message = path_ + " must be ";
      for (size_t i = 0; i < allowed.size(); ++i) {
        if (i > 0) message += " or ";
        message += allowed[i];
      }
      message += ".";
      return message;
    }

    // Compares whole values after the type check, so a null allowed by "type" is still refused
    // unless the list contains null.
    if (const JSONArray* values = schema.member("enum").arrayValue()) {
      if (std::find(values->begin(), values->end(), value) == values->end())
        return violation(" must be one of the advertised values.");
    }

    // Dispatches on the kind of the value, not on the schema's type. A null given for a ["string",
    // "null"] schema is therefore finished here and does not meet the string's format or length
    // rules.
    switch (value.kind()) {
      case JSONValue::Kind::null:
      case JSONValue::Kind::boolean: return std::nullopt;
      case JSONValue::Kind::object: return checkObject(*value.objectValue(), schema);
      case JSONValue::Kind::array: return checkArray(*value.arrayValue(), schema);
      case JSONValue::Kind::string: return checkString(*value.stringValue(), schema);
      case JSONValue::Kind::number: return checkNumber(*value.numberValue(), actual == "integer", schema);
    }
    return std::nullopt;
  }

 private:
  std::string violation(std::string_view text) const { return path_ + std::string(text); }

  std::string memberViolation(std::string_view name, std::string_view text) const {
    std::string message = path_;
    message += '.';
    message += name;
    message += text;
    return message;
  }

  std::optional<std::string> checkObject(const JSONObject& members, const JSONValue& schema) {
    if (const JSONArray* required = schema.member("required").arrayValue()) {
      // Goes through the names in the schema's order, so with several missing, the one listed
      // first is reported. This runs before unknown names are looked for. Presence is enough at
      // this point; a null value is judged later by its own schema.
      for (const JSONValue& entry : *required) {
        const std::string* name = entry.stringValue();
        if (name != nullptr && !members.contains(*name)) return memberViolation(*name, " is required.");
      }
    }

    const JSONObject* properties = schema.member("properties").objectValue();
    // The comparison is with an optional: it holds when the flag is present and false. A missing
    // flag leaves the object open to extra members.
    const bool closed = schema.member("additionalProperties").boolValue() == false;

    // Member names in ascending scalar order, each with its property schema (or none).
    struct Member {
      const std::string* name;
      const JSONValue* value;
      const JSONValue* schema;
    };
    std::vector<Member> ordered;
    ordered.reserve(members.size());
    for (const auto& [name, member] : members) ordered.push_back({&name, &member, nullptr});
    // Sorting makes the reported violation independent of the container's own order. The entries
    // hold pointers into members, so no values are copied.
    std::sort(ordered.begin(), ordered.end(),
              [](const Member& a, const Member& b) { return text::codePointLess(*a.name, *b.name); });

    // Resolves schemas for the whole object before descending. For a closed object with a badly
    // typed "a" and an unknown "z", the message is about "z", although "a" sorts first.
    for (Member& member : ordered) {
      if (properties != nullptr) {
        const auto found = properties->find(*member.name);
        if (found != properties->end()) member.schema = &found->second;
      }
      if (member.schema == nullptr && closed) return memberViolation(*member.name, " is not allowed.");
    }

    // Members without a constraining schema are skipped, so recursion goes no deeper than the
    // schema itself is nested.
    for (const Member& member : ordered) {
      if (member.schema == nullptr || !constrains(*member.schema)) continue;
      const size_t mark = path_.size();
      path_ += '.';
      path_ += *member.name;
      std::optional<std::string> nested = check(*member.value, *member.schema);
      // Cutting back to the mark restores the parent's path, which the next member and the count
      // messages below rely on.
      path_.resize(mark);
      if (nested) return nested;
    }

    // Counts come last, so a problem inside a member is reported in preference to a wrong number
    // of members.
    const int64_t count = static_cast<int64_t>(members.size());
    if (const auto minimum = schema.member("minProperties").intValue(); minimum && count < *minimum)
      return violation(" must contain at least " + std::to_string(*minimum) + " properties.");
    if (const auto maximum = schema.member("maxProperties").intValue(); maximum && count > *maximum)
      return violation(" must contain at most " + std::to_string(*maximum) + " properties.");
    return std::nullopt;
  }

  std::optional<std::string> checkArray(const JSONArray& elements, const JSONValue& schema) {
    // Unlike in checkObject, the count is checked first, so an oversized array is refused without
    // visiting its elements.
    const int64_t count = static_cast<int64_t>(elements.size());
    if (const auto minimum = schema.member("minItems").intValue(); minimum && count < *minimum)
      return violation(" must contain at least " + std::to_string(*minimum) + " items.");
    if (const auto maximum = schema.member("maxItems").intValue(); maximum && count > *maximum)
      return violation(" must contain at most " + std::to_string(*maximum) + " items.");

    const JSONValue& items = schema.member("items");
    if (!constrains(items)) return std::nullopt;
    const size_t mark = path_.size();
    // Indices are zero-based: starting from a path "p", the second element of member "sources" is
    // reported as "p.sources[1]", and its member "kind" as "p.sources[1].kind".
    for (size_t index = 0; index < elements.size(); ++index) {
      path_ += '[';
      path_ += std::to_string(index);
      path_ += ']';
      std::optional<std::string> nested = check(elements[index], items);
      path_.resize(mark);
      if (nested) return nested;
    }
    return std::nullopt;
  }

  std::optional<std::string> checkString(const std::string& text, const JSONValue& schema) {
    // "date-time" is the one format enforced; a different format name has no effect here.
    const std::string* format = schema.member("format").stringValue();
    if (format != nullptr && *format == "date-time" && !isInternetDateTime(text))
      return violation(" must be an ISO 8601 date-time.");
    // Length is measured in Unicode scalars, not bytes, and the limit is inclusive: with maxLength
    // 512, a text of 512 passes and 513 is too long.
    if (const auto maxLength = schema.member("maxLength").intValue();
        maxLength && static_cast<int64_t>(text::scalarCount(text)) > *maxLength)
      return violation(" is too long.");
    return std::nullopt;
  }

  std::optional<std::string> checkNumber(double number, bool integral, const JSONValue& schema) {
    // Bounds are inclusive. An integer gets the bound spelled out, so 0 against a minimum of 1
    // reads "must be at least 1."; a fractional 0.5 gets the general wording.
    if (const auto minimum = schema.member("minimum").numberValue(); minimum && number < *minimum)
      return integral ? violation(" must be at least " + formatBound(*minimum) + ".")
                      : violation(" is below its minimum.");
    if (const auto maximum = schema.member("maximum").numberValue(); maximum && number > *maximum)
      return integral ? violation(" must be at most " + formatBound(*maximum) + ".")
                      : violation(" exceeds its maximum.");
    return std::nullopt;
  }

  std::string path_;
};

}  // namespace

std::optional<std::string> checkSchema(const JSONValue& value, const JSONValue& schema, const std::string& path) {
  return SchemaChecker(path).check(value, schema);
}

// Takes the reply from makeAgentError apart and reassembles it with a null currentRevision. Both
// dereferences require that reply to be an object whose "error" is an object too. Because
// toolErrorResult tests that key for presence, the null would survive normalisation there.
JSONValue argumentError(std::string_view code, std::string_view message) {
  const JSONValue reply =
      makeAgentError(std::string(code), std::string(message), false, std::string(kArgumentErrorSuggestedAction));
  JSONObject error = *reply.member("error").objectValue();
  error.insert_or_assign("currentRevision", JSONValue(nullptr));
  JSONObject outer = *reply.objectValue();
  outer.insert_or_assign("error", JSONValue(std::move(error)));
  return JSONValue(std::move(outer));
}

// Accepts "v3:" followed by a 36-character UUID, 39 bytes in total. This checks form alone:
// whether the cursor refers to an existing listing is not decided here.
bool hasIconCursorForm(std::string_view cursor) {
  constexpr size_t maximumBytes = 64;
  if (cursor.size() > maximumBytes) return false;
  const size_t colon = cursor.find(':');
  // Requires exactly one colon, so the rest of the cursor can be taken as the UUID without further
  // splitting.
  if (colon == std::string_view::npos || cursor.find(':', colon + 1) != std::string_view::npos) return false;
  if (cursor.substr(0, colon) != "v3") return false;
  const std::string_view uuid = cursor.substr(colon + 1);
  if (uuid.size() != 36) return false;
  for (size_t i = 0; i < uuid.size(); ++i) {
    // These positions separate the 8-4-4-4-12 digit groups. Digits may be in either case, and the
    // UUID's version and variant are not examined.
    const bool hyphenPosition = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphenPosition ? uuid[i] != '-' : !isHexDigit(uuid[i])) return false;
  }
  return true;
}

// Returns the message for the first conflict found, or nothing when the combination is acceptable.
// Calls without arguments pass.
std::optional<std::string_view> checkIconPaging(const JSONValue& arguments) {
  const JSONObject* members = arguments.objectValue();
  if (members == nullptr || members->empty()) return std::nullopt;
  const auto present = [members](const std::string& key) { return members->contains(key); };

  // Looks at presence, not value, so an "offset" of null still counts as paging.
  const bool paging = present("offset") || present("limit");
  const bool appIDs = present("appIDs");
  const bool cursor = present("cursor");
  // The order decides which message wins: offset, appIDs and cursor together give the mixed
  // message, while offset and cursor give the cursor-alone one.
  if (paging && appIDs) return kIconPagingMixedMessage;
  if (paging && cursor) return kIconCursorAloneMessage;
  if (!paging && appIDs && cursor) return kIconPagingMixedMessage;
  if (cursor) {
    const std::string* text = arguments.member("cursor").stringValue();
    if (text == nullptr || !hasIconCursorForm(*text)) return kIconCursorFormMessage;
  }
  return std::nullopt;
}

}  // namespace tessaloom::agent::AgentToolCatalog
