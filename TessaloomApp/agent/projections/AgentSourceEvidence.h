// The source evidence record of one opaque property-list blob from a phone capture. The
// blob is never forwarded raw: only a fixed set of reviewed top-level keys whose values
// pass strict checks is copied, and flags and key lists say what was withheld.
//
// Work on an untrusted blob is bounded before its content is looked at: the byte size
// first, then the property-list reader's value and depth bounds while it parses (a blob
// past them is refused before any more of it is built), then one visit per top-level
// key; text checks stop at 1024 UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

namespace SourceEvidenceLimits {
// A blob of more bytes is refused unread ("evidenceExceedsReviewLimit").
inline constexpr size_t maxBytes = 1'048'576;
// Values of the property list, the root counted, keys not ("propertyListExceedsReviewLimit").
inline constexpr size_t maxValues = 16'384;
// Nesting, the root being depth 0 ("propertyListExceedsReviewLimit").
inline constexpr size_t maxDepth = 24;
// UTF-8 bytes of a reviewed text value.
inline constexpr size_t maxTextBytes = 1024;
// A reviewed metric above this is refused.
inline constexpr uint64_t maxMetric = 1000;
}  // namespace SourceEvidenceLimits

// Either {"available": false, "reason": "noEvidence" | "evidenceExceedsReviewLimit" |
// "propertyListNotRecognized" | "propertyListExceedsReviewLimit"} or {"available": true,
// "fields": accepted reviewed keys with their values, "withheldUnreviewedFields": bool,
// "withheldInvalidFields": refused reviewed keys in ascending code-point order (present
// only when not empty)}. Binary and XML property lists are read; the old text form is
// not recognised. Never throws.
JSONValue sourceEvidenceJSON(std::span<const uint8_t> blob);

// The reviewed metric keys ("homeScreenIconColumns", ...): integral numbers from 0 to
// 1000, never booleans. Built once, on first use.
const std::set<std::string, std::less<>>& reportedMetricKeys();

// Whether `text` may be forwarded as the value of the reviewed text key `key`: not
// empty, at most 1024 UTF-8 bytes, no scalar of category Cc or Cf, then the key's own
// rule ("displayIdentifier", "displayName", "capturedAtUTC", "ProductType",
// "ProductVersion", "BuildVersion"). False for any other key.
bool isReviewedEvidenceText(std::string_view key, std::string_view text);

// At most 255 bytes; two or more dot-separated labels, each non-empty and made of ASCII
// letters, digits and "-".
bool isValidDisplayIdentifier(std::string_view text);

}  // namespace tessaloom::agent
