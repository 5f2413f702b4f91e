/*
 * Turns a worker's captured output bytes into a typed read error or a capture identifier. Both
 * public parsers first cut the bytes into line views that point into the caller's buffer, then
 * look for the first line with the right fixed text and hand its variable part to a strict check.
 * A matching line that fails its check ends the search with no result, so a later line cannot
 * stand in for it. Malformed text and malformed JSON give an empty optional, not an exception, and
 * what is returned owns its data.
 */
#include "TessaloomLayout/reading/ReadWorkerAnswer.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/text/Utf16.h"

namespace tessaloom::reading {

namespace {

using nlohmann::json;

constexpr std::string_view kCaptureLineStart = "Customization capture ";
constexpr std::string_view kCaptureLineEnd = " complete; order-only, not restorable.";
constexpr std::string_view kCaptureIdentifierPrefix = "customization-";

// The byte length of the newline character at `at`, or 0. Newline characters are LF, VT,
// FF, CR, NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029); a CR LF
// pair needs no special case because the empty line between the two is dropped.
size_t newlineLength(std::string_view text, size_t at) {
  // Plain char may be signed, in which case a byte such as 0xC2 would compare as negative and
  // never match; the cast prevents that.
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x0A && byte <= 0x0D) return 1;
  if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) return 2;
  if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(text[at + 2]);
    if (last == 0xA8 || last == 0xA9) return 3;
  }
  return 0;
}

// The non-empty lines of valid UTF-8 text, or none for anything else.
std::optional<std::vector<std::string_view>> nonEmptyLines(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Checked before the split because the scan steps byte by byte: in valid UTF-8, 0xC2 and 0xE2
  // only begin a character, so a match cannot start inside another one.
  if (!text::isValidUtf8(text)) return std::nullopt;
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = newlineLength(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    // With "a\r\nb" the CR closes "a" and sets start to 2; the LF found there has nothing before
    // it, so no empty line is stored.
    if (at > start) lines.push_back(text.substr(start, at - start));
    at += length;
    start = at;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A JSON number that is not a boolean, is finite and integral, and fits 32 bits signed.
std::optional<int64_t> receiptInteger(const json& value) {
  if (value.is_number_integer()) {
    // The parser stores non-negative integers as unsigned. They are compared as uint64_t, because
    // a value above the int64_t range would wrap if read as signed first.
    if (value.is_number_unsigned()) {
      const auto number = value.get<uint64_t>();
      if (number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
      return static_cast<int64_t>(number);
    }
    const auto number = value.get<int64_t>();
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    return number;
  }
  // A whole number written with a fraction or exponent counts too: 1.0 gives 1, while 1.5 gives
  // nothing.
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

// Takes the JSON text after the receipt prefix. One bad field refuses the whole receipt; an
// optional field may be absent, but not present and malformed.
std::optional<LiveCustomizationReadError> parseReceiptBody(std::string_view body) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails the
  // next test.
  const json object = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  for (const auto& [key, value] : object.items()) {
    if (key != "schemaVersion" && key != "category" && key != "stage" && key != "nativeCode" && key != "exitCode") {
      return std::nullopt;
    }
  }

  const auto version = object.find("schemaVersion");
  // An empty optional also differs from 1, so this one comparison refuses both a wrong version and
  // a non-integer.
  if (version == object.end() || receiptInteger(*version) != 1) return std::nullopt;
  const auto category = object.find("category");
  if (category == object.end() || !category->is_string()) return std::nullopt;

  std::optional<LiveCustomizationReadStage> stage;
  if (const auto found = object.find("stage"); found != object.end()) {
    if (!found->is_string()) return std::nullopt;
    stage = liveCustomizationReadStageFromRaw(found->get_ref<const std::string&>());
    if (!stage) return std::nullopt;
  }
  std::optional<int64_t> nativeCode;
  if (const auto found = object.find("nativeCode"); found != object.end()) {
    nativeCode = receiptInteger(*found);
    if (!nativeCode) return std::nullopt;
  }

  const std::string& categoryText = category->get_ref<const std::string&>();
  // Only this category reads "exitCode"; for others the key is allowed and its value ignored. A
  // stage or native code has been checked by now but is not carried into the crash error.
  if (categoryText == "worker_crashed") {
    const auto exitCode = object.find("exitCode");
    if (exitCode == object.end()) return std::nullopt;
    const auto code = receiptInteger(*exitCode);
    if (!code) return std::nullopt;
    return LiveCustomizationReadError::workerCrashed(*code);
  }
  return LiveCustomizationReadError::fromReceipt(categoryText, stage, nativeCode);
}

// The length is fixed at 14 + 32 = 46 bytes and tested first. Upper-case hex digits are refused.
bool isCaptureIdentifier(std::string_view text) {
  if (text.size() != kCaptureIdentifierPrefix.size() + 32 || !text.starts_with(kCaptureIdentifierPrefix)) {
    return false;
  }
  for (char c : text.substr(kCaptureIdentifierPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<LiveCustomizationReadError> parseReadFailureReceipt(std::span<const uint8_t> standardError) {
  const auto lines = nonEmptyLines(standardError);
  if (!lines) return std::nullopt;
  for (std::string_view line : *lines) {
    // An overlong line is passed over, not treated as a failed receipt, so a shorter one after it
    // can still be used.
    if (!line.starts_with(kReadFailureReceiptPrefix) || line.size() > kReadFailureReceiptMaximumBytes) continue;
    return parseReceiptBody(line.substr(kReadFailureReceiptPrefix.size()));
  }
  return std::nullopt;
}

std::optional<std::string> parseCaptureIdentifier(std::span<const uint8_t> standardOutput) {
  const auto lines = nonEmptyLines(standardOutput);
  if (!lines) return std::nullopt;
  for (std::string_view line : *lines) {
    if (!line.starts_with(kCaptureLineStart) || !line.ends_with(kCaptureLineEnd)) continue;
    // The two ends may overlap in a short line; such a line has no identifier between them.
    if (line.size() < kCaptureLineStart.size() + kCaptureLineEnd.size()) return std::nullopt;
    // A well-formed line has 22 + 46 + 38 = 106 bytes, which leaves the 46 of the identifier here.
    const std::string_view middle =
        line.substr(kCaptureLineStart.size(), line.size() - kCaptureLineStart.size() - kCaptureLineEnd.size());
    if (!isCaptureIdentifier(middle)) return std::nullopt;
    return std::string(middle);
  }
  return std::nullopt;
}

}  // namespace tessaloom::reading
