// Contacting support: what a message is about, a short plain-text summary of the
// application's state that the owner may attach, and the message itself rendered as a
// plain-text mail draft or as a mailto link. The summary carries version numbers, the
// workspace's coarse state and a filtered description of the last read failure; never a
// phone identifier, an app name or layout data. Nothing here touches files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

namespace tessaloom::stores {

namespace TessaloomSupport {
// The one e-mail address support messages go to. It is build configuration: define
// TESSALOOM_SUPPORT_ADDRESS when compiling to change it.
extern const char* const supportAddress;
}  // namespace TessaloomSupport

enum class SupportContactKind { question, suggestion, issue };

// Every kind, in declaration order.
inline constexpr std::array<SupportContactKind, 3> allSupportContactKinds = {
    SupportContactKind::question, SupportContactKind::suggestion, SupportContactKind::issue};

// "Question", "Feature suggestion" or "Issue"; also the kind's title.
const char* rawValue(SupportContactKind kind);
inline const char* title(SupportContactKind kind) { return rawValue(kind); }
// "Tessaloom: " followed by the title.
std::string subject(SupportContactKind kind);
// Exactly one of the three raw values, letter case included; none for anything else.
std::optional<SupportContactKind> supportContactKindFromRaw(std::string_view raw);

// The version of the running system as three numbers.
struct OperatingSystemVersion {
  int64_t majorVersion = 0;
  int64_t minorVersion = 0;
  int64_t patchVersion = 0;

  bool operator==(const OperatingSystemVersion&) const = default;
};

// The leading "a.b.c" of a kernel release such as "6.1.0-18-amd64"; missing or
// unreadable numbers are 0 ("5.15" gives 5.15.0).
OperatingSystemVersion operatingSystemVersionFromRelease(std::string_view release);
// The kernel release reported by uname(2), read as above; 0.0.0 if uname fails.
OperatingSystemVersion currentOperatingSystemVersion();

struct SupportDiagnostics {
  // What the workspace is doing.
  enum class Operation { idle, busy, changingLayout };
  // The state of the layout Read.
  enum class ReadStatus { notLoaded, loaded, failed };

  std::string summary;

  bool operator==(const SupportDiagnostics&) const = default;

  // The summary lines joined with "\n", no line feed at the end:
  //   Tessaloom diagnostic summary
  //   App version: <version text>
  //   App build: <version text>
  //   Linux: <major>.<minor>.<patch>
  //   Operation: <raw value>
  //   Layout read status: <raw value>
  // followed by readErrorLines of the read error's diagnostic, if one is given.
  // appVersion and appBuild are the application's short version and build number.
  static SupportDiagnostics makeSummary(const std::optional<std::string>& appVersion,
                                        const std::optional<std::string>& appBuild, OperatingSystemVersion system,
                                        Operation operation, ReadStatus readStatus,
                                        const std::optional<reading::LiveCustomizationReadError>& lastReadError);

  // The text itself when it is 1 to 32 characters of digits and ".", neither begins nor
  // ends with "." and holds no ".."; "Unavailable" otherwise (absent included).
  static std::string versionText(const std::optional<std::string>& version);

  // The summary lines taken from a read error's one-line diagnostic ("key=value" pairs
  // separated by ";"; the first value of a key counts): "Read error category: ",
  // "Read stage: " (the stage's title), "Read error code: " (a signed 32-bit decimal) and
  // "Read setup: " (what of the application folder broke the rule for installed files, so
  // that whoever installed it can put it right), in that order, each only when its value
  // is one the summary admits. No other key ever reaches the summary.
  static std::vector<std::string> readErrorLines(std::string_view diagnostic);

  // The title the summary shows for a read stage, e.g. "Connecting to iPhone".
  static const char* stageTitle(reading::LiveCustomizationReadStage stage);
};

// "Idle", "Busy", "Changing layout".
const char* rawValue(SupportDiagnostics::Operation operation);
// "Not loaded", "Loaded", "Failed".
const char* rawValue(SupportDiagnostics::ReadStatus readStatus);

struct SupportMessage {
  SupportContactKind kind = SupportContactKind::question;
  std::string description;  // the owner's words
  std::optional<SupportDiagnostics> diagnostics;

  bool operator==(const SupportMessage&) const = default;

  // The description, then "\n\n" and the summary when diagnostics are present.
  std::string body() const;
  // "To: <address>\nSubject: <subject>\n\n<body>".
  std::string plainTextDraft() const;
  // "mailto:<address>?subject=<subject>&body=<body>", subject and body percent-encoded
  // (see percentEncodeUnreserved). None when either is not valid UTF-8 or the address
  // does not make a valid link.
  std::optional<std::string> mailtoURL() const;
};

// Every UTF-8 byte of a character outside A-Z, a-z, 0-9 and "-._~" becomes "%" and two
// upper-case hexadecimal digits. None when the text is not valid UTF-8.
std::optional<std::string> percentEncodeUnreserved(std::string_view text);

}  // namespace tessaloom::stores
