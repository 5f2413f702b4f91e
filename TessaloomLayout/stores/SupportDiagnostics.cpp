/*
 * Builds the text of a support request: a short diagnostic summary, a plain-text draft and a
 * mailto link. makeSummary turns version strings, the system version, the current states and an
 * optional read error into labelled lines, and SupportMessage appends that summary to the user's
 * description. Values pass through narrow filters on the way: versions must be digits and dots,
 * and an error's category, stage and code must be recognised or their lines are left out. The
 * draft and the link share one body, so both carry the same text; the link also percent-encodes it
 * and can fail, while the draft has no failure result.
 */
#include "TessaloomLayout/stores/SupportDiagnostics.h"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "platform/text/UnicodeText.h"
#include "platform/text/Utf16.h"

#ifndef TESSALOOM_SUPPORT_ADDRESS
// Used only when the build does not define the address itself. A replacement must be a string
// literal, and mailtoURL gives no link if it is empty or holds a character that a URL cannot carry
// as it is.
#define TESSALOOM_SUPPORT_ADDRESS "support@tessaloom.app"
#endif

namespace tessaloom::stores {

namespace TessaloomSupport {
const char* const supportAddress = TESSALOOM_SUPPORT_ADDRESS;
}  // namespace TessaloomSupport

namespace {

using reading::LiveCustomizationReadStage;

constexpr std::string_view kUnavailable = "Unavailable";
constexpr size_t kMaxVersionLength = 32;

// The read-error categories the summary may name.
constexpr std::array<std::string_view, 7> kReportedCategories = {
    "configuration", "unknown", "malformed_response", "storage_not_private", "timeout", "transport", "capture_storage",
};

// The non-empty pieces of `text` between separators.
std::vector<std::string_view> splitOmittingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Runs one step past the last character, so the end of the text closes the final piece just as a
  // separator would. For "a;;b" the pieces are "a" and "b". The views point into `text`, which
  // must outlive them.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

// Splits at the first separator that ends a non-empty piece; empty pieces are dropped
// and do not use up the split. "=a=b" gives "a", "b"; "a==b" gives "a", "=b".
std::vector<std::string_view> splitOnceOmittingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Stops as soon as one piece is found, which leaves any later separators inside the remainder.
  for (size_t i = 0; i < text.size() && pieces.empty(); ++i) {
    if (text[i] != separator) continue;
    if (i > start) pieces.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  // An empty remainder is not added, so "a=" and "a" both give a single piece, and callers must
  // check the count before they read a second one.
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// An optional "+" or "-" and then decimal digits only, within the range of a signed
// 32-bit integer.
std::optional<int32_t> parseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The negative range reaches one further than the positive one: "-2147483648" is accepted, while
  // "2147483648" is refused.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : static_cast<int64_t>(std::numeric_limits<int32_t>::max());
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checked after every digit, so the 64-bit magnitude stays far from overflow however long the
    // input is.
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// A character a URL may hold as it is: unreserved, a delimiter, or "%" (which the
// encoder only writes before two hexadecimal digits).
bool isURLCharacter(unsigned char c) {
  constexpr std::string_view kDelimiters = ":/?#[]@!$&'()*+,;=%";
  return isUnreserved(c) || kDelimiters.find(static_cast<char>(c)) != std::string_view::npos;
}

// The number at the start of `text` (digits only), or 0; the rest of `text` follows it.
int64_t leadingNumber(std::string_view& text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  int64_t value = 0;
  // With no digits, or with a number too large for 64 bits, from_chars reports an error and the
  // result becomes 0. The digits are removed from `text` in either case, so the caller goes on
  // behind them.
  auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
  if (error != std::errc()) value = 0;
  text.remove_prefix(digits);
  return value;
}

}  // namespace

const char* rawValue(SupportContactKind kind) {
  switch (kind) {
    case SupportContactKind::question: return "Question";
    case SupportContactKind::suggestion: return "Feature suggestion";
    case SupportContactKind::issue: return "Issue";
  }
  return "Question";
}

std::string subject(SupportContactKind kind) { return std::string("Tessaloom: ") + title(kind); }

// Compares with the output of rawValue, so the two directions cannot drift apart. The match is
// exact, including case; other text gives nullopt.
std::optional<SupportContactKind> supportContactKindFromRaw(std::string_view raw) {
  for (SupportContactKind kind : allSupportContactKinds) {
    if (raw == rawValue(kind)) return kind;
  }
  return std::nullopt;
}

// Reads up to three numbers joined by dots and ignores what follows. "6.8.0-45-generic" gives 6, 8
// and 0; "6.12-rc1" stops at the "-", so the patch version keeps its initial value.
OperatingSystemVersion operatingSystemVersionFromRelease(std::string_view release) {
  OperatingSystemVersion version;
  int64_t* parts[] = {&version.majorVersion, &version.minorVersion, &version.patchVersion};
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (release.empty() || release.front() != '.') break;
      release.remove_prefix(1);
    }
    *parts[i] = leadingNumber(release);
  }
  return version;
}

OperatingSystemVersion currentOperatingSystemVersion() {
  struct utsname name {};
  if (::uname(&name) != 0) return {};
  return operatingSystemVersionFromRelease(name.release);
}

const char* rawValue(SupportDiagnostics::Operation operation) {
  using Operation = SupportDiagnostics::Operation;
  switch (operation) {
    case Operation::idle: return "Idle";
    case Operation::busy: return "Busy";
    case Operation::changingLayout: return "Changing layout";
  }
  return "Idle";
}

const char* rawValue(SupportDiagnostics::ReadStatus readStatus) {
  using ReadStatus = SupportDiagnostics::ReadStatus;
  switch (readStatus) {
    case ReadStatus::notLoaded: return "Not loaded";
    case ReadStatus::loaded: return "Loaded";
    case ReadStatus::failed: return "Failed";
  }
  return "Not loaded";
}

// Accepts or refuses the version as a whole and never shortens or repairs it: "1.20.3" is returned
// unchanged, while "1.2-beta", ".1" and "1..2" all become "Unavailable". The empty check comes
// first because front() and back() need at least one character.
std::string SupportDiagnostics::versionText(const std::optional<std::string>& version) {
  if (!version || version->empty()) return std::string(kUnavailable);
  const std::string& text = *version;
  // Only ASCII digits and dots pass, so bytes count characters here.
  bool digitsAndDots = std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (!digitsAndDots || text.size() > kMaxVersionLength || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string::npos) {
    return std::string(kUnavailable);
  }
  return text;
}

// Maps the detailed stages to a few broader phrases, so different stages can read the same in the
// summary. The return after the switch covers a value outside the enumerators.
const char* SupportDiagnostics::stageTitle(LiveCustomizationReadStage stage) {
  using Stage = LiveCustomizationReadStage;
  switch (stage) {
    case Stage::plistSerialization:
    case Stage::readOnlyValidation: return "Validating read";
    case Stage::existingPairingLookup:
    case Stage::deviceSelection:
    case Stage::lockdownConnection:
    case Stage::trustedSession:
    case Stage::springBoardServiceStart:
    case Stage::springBoardConnection: return "Connecting to iPhone";
    case Stage::iconStateRead:
    case Stage::layoutConsistency: return "Reading layout";
    case Stage::metricsClientCreation:
    case Stage::metricsRequestEncoding:
    case Stage::metricsRequestSend:
    case Stage::metricsResponseReceive: return "Reading screen dimensions";
    case Stage::iconPNGRead: return "Reading artwork";
    case Stage::deviceIdentity:
    case Stage::deviceMetadataConsistency: return "Validating connection";
    case Stage::installationProxyServiceStart:
    case Stage::installationProxyClientCreation:
    case Stage::inventoryRequestEncoding:
    case Stage::inventoryBrowse:
    case Stage::inventoryValidation:
    case Stage::inventoryConsistency: return "Reading app inventory";
  }
  return "Validating read";
}

// Picks four known keys out of "key=value" pieces separated by ";", in any order, and writes their
// lines in a fixed order. For "native_code=-4; category=timeout" the result is "Read error
// category: timeout" and then "Read error code: -4". The slots are views into `diagnostic`; the
// returned lines are copies and do not depend on it.
std::vector<std::string> SupportDiagnostics::readErrorLines(std::string_view diagnostic) {
  std::optional<std::string_view> category, stage, nativeCode, setup;
  for (std::string_view piece : splitOmittingEmpty(diagnostic, ';')) {
    std::vector<std::string_view> pair = splitOnceOmittingEmpty(piece, '=');
    // Drops pieces without both a key and a value, which also keeps the access to pair[1] in
    // range.
    if (pair.size() != 2) continue;
    // Trimmed after the split, so "; stage = x" still matches its key. A value of nothing but
    // spaces becomes empty here, which is why the setup line tests for emptiness again.
    std::string_view key = text::trimWhitespaceAndNewlines(pair[0]);
    std::string_view value = text::trimWhitespaceAndNewlines(pair[1]);
    std::optional<std::string_view>* slot = key == "category"      ? &category
                                            : key == "stage"       ? &stage
                                            : key == "native_code" ? &nativeCode
                                            : key == "setup"       ? &setup
                                                                   : nullptr;
    // The first value of a repeated key wins, even if it is later found unusable; a second one
    // does not replace it.
    if (slot != nullptr && !*slot) *slot = value;
  }

  std::vector<std::string> lines;
  if (category &&
      std::find(kReportedCategories.begin(), kReportedCategories.end(), *category) != kReportedCategories.end()) {
    lines.push_back("Read error category: " + std::string(*category));
  }
  if (stage) {
    if (auto known = reading::liveCustomizationReadStageFromRaw(*stage)) {
      lines.push_back(std::string("Read stage: ") + stageTitle(*known));
    }
  }
  if (nativeCode) {
    // A code that is not a whole 32-bit number, such as "12x", loses its line instead of being
    // shown in part.
    if (auto code = parseInt32(*nativeCode)) lines.push_back("Read error code: " + std::to_string(*code));
  }
  // What of the application folder broke the rule for installed files.
  if (setup && !setup->empty()) lines.push_back("Read setup: " + std::string(*setup));
  return lines;
}

SupportDiagnostics SupportDiagnostics::makeSummary(
    const std::optional<std::string>& appVersion, const std::optional<std::string>& appBuild,
    OperatingSystemVersion system, Operation operation, ReadStatus readStatus,
    const std::optional<reading::LiveCustomizationReadError>& lastReadError) {
  std::vector<std::string> lines = {
      "Tessaloom diagnostic summary",
      "App version: " + versionText(appVersion),
      "App build: " + versionText(appBuild),
      "Linux: " + std::to_string(system.majorVersion) + "." + std::to_string(system.minorVersion) + "." +
          std::to_string(system.patchVersion),
      std::string("Operation: ") + rawValue(operation),
      std::string("Layout read status: ") + rawValue(readStatus),
  };
  if (lastReadError) {
    // Appended last, so the fixed lines keep their positions whether or not there was an error. An
    // error with no usable field adds nothing.
    for (std::string& line : readErrorLines(lastReadError->diagnosticSummary())) lines.push_back(std::move(line));
  }
  SupportDiagnostics diagnostics;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Newlines go only between lines; the summary ends without one.
    if (i > 0) diagnostics.summary += '\n';
    diagnostics.summary += lines[i];
  }
  return diagnostics;
}

std::string SupportMessage::body() const {
  if (!diagnostics) return description;
  return description + "\n\n" + diagnostics->summary;
}

std::string SupportMessage::plainTextDraft() const {
  return std::string("To: ") + TessaloomSupport::supportAddress + "\nSubject: " + subject(kind) + "\n\n" + body();
}

// Gives nullopt if the subject or body is not valid UTF-8. Both are encoded in full, so an "&",
// "=" or line break in the user's text cannot end the body or start another field.
std::optional<std::string> SupportMessage::mailtoURL() const {
  std::optional<std::string> encodedSubject = percentEncodeUnreserved(subject(kind));
  std::optional<std::string> encodedBody = percentEncodeUnreserved(body());
  if (!encodedSubject || !encodedBody) return std::nullopt;
  std::string_view address = TessaloomSupport::supportAddress;
  if (address.empty() || !std::all_of(address.begin(), address.end(), [](char c) {
        // The address goes into the link unencoded, so "%" is refused although isURLCharacter
        // accepts it: it would be read as the start of an escape.
        return c != '%' && isURLCharacter(static_cast<unsigned char>(c));
      })) {
    return std::nullopt;
  }
  return "mailto:" + std::string(address) + "?subject=" + *encodedSubject + "&body=" + *encodedBody;
}

// Works byte by byte, so a character outside ASCII becomes one escape per UTF-8 byte: "é" gives
// "%C3%A9", a space "%20" and a newline "%0A". The validity check comes first, so malformed input
// yields no partial result.
std::optional<std::string> percentEncodeUnreserved(std::string_view text) {
  if (!text::isValidUtf8(text)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      // The high four bits choose the first digit and the low four the second: byte 0x2F gives "2"
      // and then "F".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace tessaloom::stores
