/*
 * Parses the metrics once and tests three keys in it; metrics that yield no dictionary answer
 * false.
 */
#include "TessaloomLayout/apply/ReviewedDockGrid.h"

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/reading/PlistStrictTyping.h"

namespace tessaloom::apply {

bool reviewedDockGrid(std::span<const uint8_t> metrics) {
  const std::optional<plist::Value> parsed = parseApplyPropertyList(metrics);
  const plist::Dictionary* values = parsed ? parsed->asDictionary() : nullptr;
  if (!values) return false;
  // A missing key fails just like a wrong value, so incomplete metrics are never taken for the
  // required shape.
  const auto is = [&](const char* key, int64_t expected) {
    const plist::Value* value = values->find(key);
    return value && reading::isPlistInteger(*value, expected);
  };
  return is("homeScreenIconRows", kApplyGridRows) && is("homeScreenIconColumns", kApplyGridColumns) &&
         is("homeScreenIconDockMaxCount", 4);
}

}  // namespace tessaloom::apply
