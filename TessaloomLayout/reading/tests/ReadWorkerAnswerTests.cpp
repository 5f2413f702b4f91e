/*
 * Feeds raw worker output, as bytes, to two parsers and compares the optional values they return:
 * an error read from a failure receipt on standard error, and an identifier read from a capture
 * line on standard output. Both tests are tables whose rows hold a label, the stream's text and
 * the expected value, where an empty optional means that the stream yields no answer. The tables
 * share one rule: the first line that qualifies decides, and if its content is bad, a good line
 * further down does not rescue it.
 */
#include "TessaloomLayout/reading/ReadWorkerAnswer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::parseCaptureIdentifier;
using tessaloom::reading::parseReadFailureReceipt;
using Stage = tessaloom::reading::LiveCustomizationReadStage;
using Case = LiveCustomizationReadError::Case;
using E = LiveCustomizationReadError;

// Copies the text byte for byte without any decoding, so rows holding broken UTF-8 such as \xFF
// reach the parsers unchanged.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The trailing blank belongs to the prefix: a row that drops it expects no receipt.
const std::string kPrefix = "TESSALOOM_READ_FAILURE ";
// Built from kPrefix during static initialization, which runs in order of definition within a
// source file, so kPrefix has to stay above it.
const std::string kLocked =
    kPrefix + R"({"schemaVersion": 1, "category": "transport", "stage": "lockdown connection", "nativeCode": -17})";

// A receipt line of exactly `size` bytes: the locked-phone receipt padded with blanks
// inside the JSON object.
std::string lockedReceiptOfSize(size_t size) {
  // `size` must be at least the length of kLocked; a smaller one would wrap the unsigned
  // subtraction to a huge count, and insert would throw.
  std::string line = kLocked;
  // Position prefix size + 1 lies just behind the opening brace, where JSON allows blanks, so the
  // padding changes the length of the line but not its meaning.
  line.insert(kPrefix.size() + 1, size - line.size(), ' ');
  return line;
}

// The body goes in unchecked, which lets rows pass cut-off JSON, an array or two objects in a row.
std::string receipt(const std::string& body) { return kPrefix + body; }

// One row: the complete standard error text and the error that it must produce.
struct ReceiptCase {
  const char* label;
  std::string standardError;
  // Empty when the text must not count as a receipt at all, which differs from an unknownFailure
  // that a well-formed receipt reports.
  std::optional<LiveCustomizationReadError> expected;
};

// A line that is too long is skipped, while a short prefixed line with bad content ends the
// search. So 5,000 bytes followed by a short receipt gives the short one's error, but broken JSON
// followed by kLocked gives nothing. The length limit is inclusive: 4,096 bytes pass and 4,097 do
// not. Invalid UTF-8 in another line still voids the whole text.
TEST(ReadFailureReceiptTest, FirstBoundedPrefixedLineDecides) {
  // The receipt's category reads "transport", yet the expected case is deviceLocked, so the
  // category text does not name the case directly; stage and native code are carried over.
  const auto locked = E::deviceLocked(Stage::lockdownConnection, -17);
  // Serves both as an empty expected value and as an absent stage or code in the error factories.
  const std::nullopt_t none = std::nullopt;
  // Numbers are judged by value, not spelling: 1.0 passes as version 1 and -7.0 as code -7, but
  // 1.5, true and quoted digits are refused. Native codes must fit a signed 32-bit integer, so
  // 2147483647 passes and 2147483648 voids the receipt. An unexpected key or an inexact stage also
  // voids it, whereas an exit code beside the category "unknown" is accepted and dropped.
  const ReceiptCase cases[] = {
      {"the locked-phone receipt alone", kLocked, locked},
      {"after other lines, CR LF line ends", "Traceback (most recent call last):\r\n  oops\r\n" + kLocked + "\r\n",
       locked},
      {"after a line separator and a next-line character", "note\xE2\x80\xA8x\xC2\x85" + kLocked, locked},
      {"first line invalid JSON, second valid", receipt("{\"schemaVersion\": 1,") + "\n" + kLocked, none},
      {"first line a valid receipt, second another",
       kLocked + "\n" + receipt(R"({"schemaVersion":1,"category":"unknown"})"), locked},
      {"a 5,000-byte line skipped, the short one decides",
       lockedReceiptOfSize(5000) + "\n" + receipt(R"({"schemaVersion":1,"category":"unknown"})"),
       E::unknownFailure(none, none)},
      {"exactly 4,096 bytes", lockedReceiptOfSize(4096), locked},
      {"4,097 bytes", lockedReceiptOfSize(4097), none},
      {"an extra key", receipt(R"({"schemaVersion":1,"category":"unknown","detail":"x"})"), none},
      {"schemaVersion 1.0", receipt(R"({"schemaVersion":1.0,"category":"unknown"})"), E::unknownFailure(none, none)},
      {"schemaVersion true", receipt(R"({"schemaVersion":true,"category":"unknown"})"), none},
      {"schemaVersion \"1\"", receipt(R"({"schemaVersion":"1","category":"unknown"})"), none},
      {"schemaVersion 2", receipt(R"({"schemaVersion":2,"category":"unknown"})"), none},
      {"schemaVersion missing", receipt(R"({"category":"unknown"})"), none},
      {"category missing", receipt(R"({"schemaVersion":1})"), none},
      {"category not a string", receipt(R"({"schemaVersion":1,"category":3})"), none},
      {"category unknown", receipt(R"({"schemaVersion":1,"category":"disk_full"})"), none},
      {"stage in another letter case",
       receipt(R"({"schemaVersion":1,"category":"unknown","stage":"inventory browse"})"), none},
      {"stage not a string", receipt(R"({"schemaVersion":1,"category":"unknown","stage":8})"), none},
      {"stage null", receipt(R"({"schemaVersion":1,"category":"unknown","stage":null})"), none},
      {"stage exact", receipt(R"({"schemaVersion":1,"category":"unknown","stage":"inventory Browse"})"),
       E::unknownFailure(Stage::inventoryBrowse, none)},
      {"nativeCode 2147483647", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":2147483647})"),
       E::readTimedOut(none, 2147483647)},
      {"nativeCode -2147483648", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":-2147483648})"),
       E::readTimedOut(none, -2147483648LL)},
      {"nativeCode 2147483648", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":2147483648})"), none},
      {"nativeCode -2147483649", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":-2147483649})"), none},
      {"nativeCode -7.0", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":-7.0})"),
       E::readTimedOut(none, -7)},
      {"nativeCode 1.5", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":1.5})"), none},
      {"nativeCode 1e400", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":1e400})"), none},
      {"nativeCode false", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":false})"), none},
      {"nativeCode \"-17\"", receipt(R"({"schemaVersion":1,"category":"timeout","nativeCode":"-17"})"), none},
      {"worker_crashed with its exit code",
       receipt(R"({"schemaVersion":1,"category":"worker_crashed","exitCode":139})"), E::workerCrashed(139)},
      {"worker_crashed without an exit code", receipt(R"({"schemaVersion":1,"category":"worker_crashed"})"), none},
      {"worker_crashed with exit code 1.5",
       receipt(R"({"schemaVersion":1,"category":"worker_crashed","exitCode":1.5})"), none},
      {"an exit code beside another category", receipt(R"({"schemaVersion":1,"category":"unknown","exitCode":3})"),
       E::unknownFailure(none, none)},
      {"storage_not_private drops its stage",
       receipt(R"({"schemaVersion":1,"category":"storage_not_private","stage":"icon-state read","nativeCode":-2})"),
       E::withoutPayload(Case::evidenceFolderNotPrivate)},
      {"a JSON array", receipt(R"([1, "transport"])"), none},
      {"two objects", receipt(R"({"schemaVersion":1,"category":"unknown"}{})"), none},
      {"the prefix without its blank", "TESSALOOM_READ_FAILURE" + kLocked.substr(kPrefix.size()), none},
      {"the prefix not at the start of the line", " " + kLocked, none},
      {"invalid UTF-8 elsewhere", "\xFF\n" + kLocked, none},
      {"nothing", "", none},
  };
  for (const ReceiptCase& c : cases) {
    // Two optionals are equal when both are empty or both hold equal errors, so a row expecting
    // nothing fails on whatever error comes back.
    EXPECT_EQ(parseReadFailureReceipt(bytes(c.standardError)), c.expected) << c.label;
  }
}

// The fixed prefix plus 32 lower-case hexadecimal digits; rows cut off or append one digit to get
// the refused lengths 31 and 33.
const std::string kIdentifier = "customization-0123456789abcdef0123456789abcdef";

// Puts the identifier between the fixed start and end that a line needs to count as a capture
// line, without checking it, so bad identifiers can be wrapped too.
std::string captureLine(const std::string& identifier) {
  return "Customization capture " + identifier + " complete; order-only, not restorable.";
}

// One row: the complete standard output text and the identifier expected from it, empty when none
// may be returned.
struct CaptureLineCase {
  const char* label;
  std::string standardOutput;
  std::optional<std::string> expected;
};

// A line with just the fixed start or just the fixed end is passed over, but a line with both
// decides even if its identifier is malformed. In the overlapping row, start and end share a
// single blank: cutting both off would leave a length of minus one, so the line must not be taken
// as complete.
TEST(CaptureIdentifierTest, FirstCompleteCaptureLineDecides) {
  const std::nullopt_t none = std::nullopt;
  const CaptureLineCase cases[] = {
      {"the line alone", captureLine(kIdentifier), kIdentifier},
      {"after other lines, CR LF line ends", "reading\r\n\r\nstage 3\r\n" + captureLine(kIdentifier) + "\r\n",
       kIdentifier},
      {"upper-case hexadecimal", captureLine("customization-0123456789ABCDEF0123456789abcdef"), none},
      {"31 digits", captureLine(kIdentifier.substr(0, kIdentifier.size() - 1)), none},
      {"33 digits", captureLine(kIdentifier + "0"), none},
      {"another prefix", captureLine("capture-0123456789abcdef0123456789abcdef"), none},
      {"the first complete line is bad, a later one good",
       captureLine("customization-xyz") + "\n" + captureLine(kIdentifier), none},
      {"lines with only the start or the end are skipped",
       "Customization capture started\n" + kIdentifier + " complete; order-only, not restorable.\n" +
           captureLine(kIdentifier),
       kIdentifier},
      {"text after the end", captureLine(kIdentifier) + " ok", none},
      {"a leading blank", " " + captureLine(kIdentifier), none},
      {"the two ends overlapping", "Customization capture complete; order-only, not restorable.", none},
      {"invalid UTF-8 elsewhere", captureLine(kIdentifier) + "\n\xC3", none},
      {"nothing", "", none},
  };
  for (const CaptureLineCase& c : cases) {
    EXPECT_EQ(parseCaptureIdentifier(bytes(c.standardOutput)), c.expected) << c.label;
  }
}

}  // namespace
