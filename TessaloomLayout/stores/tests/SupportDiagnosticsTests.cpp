/*
 * Pins down, character by character, the text a support request carries: contact kinds, the
 * diagnostic summary with its read-error lines, and the message body, plain-text draft and mailto
 * link. Data runs one way: version strings, a system version, two states and an optional read
 * error go into makeSummary, and a SupportMessage appends the resulting text to the description
 * and percent-encodes it for the link. Read errors are tested both as typed errors passed to
 * makeSummary and as raw diagnostic strings passed to readErrorLines. The tests share constants
 * and a helper but no mutable state, so they can run in any order.
 */
#include "TessaloomLayout/stores/SupportDiagnostics.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tessaloom::reading::CustomerProvisioningError;
using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::LiveCustomizationReadStage;
using tessaloom::stores::allSupportContactKinds;
using tessaloom::stores::currentOperatingSystemVersion;
using tessaloom::stores::OperatingSystemVersion;
using tessaloom::stores::operatingSystemVersionFromRelease;
using tessaloom::stores::percentEncodeUnreserved;
using tessaloom::stores::SupportContactKind;
using tessaloom::stores::supportContactKindFromRaw;
using tessaloom::stores::SupportDiagnostics;
using tessaloom::stores::SupportMessage;
namespace TessaloomSupport = tessaloom::stores::TessaloomSupport;
using Stage = LiveCustomizationReadStage;

// Expected texts are built from this constant, so they follow the address if it changes;
// SupportAddressIsOneEmailAddress alone checks its form.
const std::string kAddress = TessaloomSupport::supportAddress;

// The six lines every summary starts with, for version 1.4.2, build 128, system 14.5.0,
// idle, not loaded.
const std::string kBaseSummary =
    "Tessaloom diagnostic summary\n"
    "App version: 1.4.2\n"
    "App build: 128\n"
    "Linux: 14.5.0\n"
    "Operation: Idle\n"
    "Layout read status: Not loaded";

// The arguments must stay in step with kBaseSummary. The read status remains notLoaded even when
// an error is passed, so a test can compare against kBaseSummary plus exactly the lines that the
// error adds.
SupportDiagnostics baseSummary(std::optional<LiveCustomizationReadError> error = std::nullopt) {
  return SupportDiagnostics::makeSummary("1.4.2", "128", {14, 5, 0}, SupportDiagnostics::Operation::idle,
                                         SupportDiagnostics::ReadStatus::notLoaded, error);
}

TEST(SupportContactKindTest, RawValuesTitlesAndSubjects) {
  // Rows follow the order of allSupportContactKinds, because the loop pairs the two by index. One
  // string serves as both raw value and title, so the two must stay equal.
  const std::tuple<SupportContactKind, const char*, const char*> cases[] = {
      {SupportContactKind::question, "Question", "Tessaloom: Question"},
      {SupportContactKind::suggestion, "Feature suggestion", "Tessaloom: Feature suggestion"},
      {SupportContactKind::issue, "Issue", "Tessaloom: Issue"},
  };
  // An assertion that ends the test, since the loop below indexes allSupportContactKinds by the
  // size of this table and would read past its end if it were shorter.
  ASSERT_EQ(allSupportContactKinds.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [kind, raw, subjectText] = cases[i];
    EXPECT_EQ(allSupportContactKinds[i], kind);
    // rawValue, title and subject have no using declaration; they are found through the namespace
    // of their argument's type.
    EXPECT_STREQ(rawValue(kind), raw);
    EXPECT_STREQ(title(kind), raw);
    EXPECT_EQ(subject(kind), subjectText);
    EXPECT_EQ(supportContactKindFromRaw(raw), kind);
  }
  // The lookup is exact: case, a trailing space and a shortened name each make it return nullopt.
  // "Suggestion" fails because the raw value is "Feature suggestion".
  for (const char* other : {"question", "Suggestion", "suggestion", "ISSUE", "", "Issue "}) {
    EXPECT_EQ(supportContactKindFromRaw(other), std::nullopt) << other;
  }
}

// These strings stand verbatim after "Operation: " and "Layout read status: " in the summary, so
// changing one also changes the text expected by the summary tests.
TEST(SupportDiagnosticsTest, OperationAndReadStatusRawValues) {
  EXPECT_STREQ(rawValue(SupportDiagnostics::Operation::idle), "Idle");
  EXPECT_STREQ(rawValue(SupportDiagnostics::Operation::busy), "Busy");
  EXPECT_STREQ(rawValue(SupportDiagnostics::Operation::changingLayout), "Changing layout");
  EXPECT_STREQ(rawValue(SupportDiagnostics::ReadStatus::notLoaded), "Not loaded");
  EXPECT_STREQ(rawValue(SupportDiagnostics::ReadStatus::loaded), "Loaded");
  EXPECT_STREQ(rawValue(SupportDiagnostics::ReadStatus::failed), "Failed");
}

TEST(SupportDiagnosticsTest, SummaryWithoutReadErrorHasSixLines) {
  EXPECT_EQ(baseSummary().summary, kBaseSummary);

  // A version that is absent and one that is empty both come out as "Unavailable"; the line itself
  // is kept, so the summary has six lines either way.
  auto other =
      SupportDiagnostics::makeSummary(std::nullopt, "", {6, 1, 0}, SupportDiagnostics::Operation::changingLayout,
                                      SupportDiagnostics::ReadStatus::loaded, std::nullopt);
  EXPECT_EQ(other.summary,
            "Tessaloom diagnostic summary\n"
            "App version: Unavailable\n"
            "App build: Unavailable\n"
            "Linux: 6.1.0\n"
            "Operation: Changing layout\n"
            "Layout read status: Loaded");
}

TEST(SupportDiagnosticsTest, SummaryWithReadErrorAddsItsLinesInOrder) {
  // The stage is reported by its title rather than by its enumerator, and the code keeps its minus
  // sign.
  auto diagnostics = SupportDiagnostics::makeSummary(
      "2.0", "7", {15, 0, 1}, SupportDiagnostics::Operation::busy, SupportDiagnostics::ReadStatus::failed,
      LiveCustomizationReadError::readTimedOut(Stage::deviceSelection, -7));
  EXPECT_EQ(diagnostics.summary,
            "Tessaloom diagnostic summary\n"
            "App version: 2.0\n"
            "App build: 7\n"
            "Linux: 15.0.1\n"
            "Operation: Busy\n"
            "Layout read status: Failed\n"
            "Read error category: timeout\n"
            "Read stage: Connecting to iPhone\n"
            "Read error code: -7");
}

// When nothing is admitted the summary must equal kBaseSummary exactly, without a trailing
// newline: each added line brings its own newline in front.
TEST(SupportDiagnosticsTest, ReadErrorsTheSummaryDoesNotAdmitAddNothing) {
  // worker_crashed is not among the reported categories and exit_code is never read;
  // the provisioning diagnostic carries only a category and a component.
  EXPECT_EQ(baseSummary(LiveCustomizationReadError::workerCrashed(-11)).summary, kBaseSummary);
  EXPECT_EQ(baseSummary(LiveCustomizationReadError::customerProvisioning(
                            CustomerProvisioningError(CustomerProvisioningError::Case::noDevice)))
                .summary,
            kBaseSummary);
  // A component never reaches the summary; the category does.
  EXPECT_EQ(baseSummary(LiveCustomizationReadError::missingPrerequisite(
                            tessaloom::reading::LiveCustomizationReadPrerequisite::pythonRuntime))
                .summary,
            kBaseSummary + "\nRead error category: configuration");
}

// An empty expected list means that nothing in the diagnostic is admitted. Comparing whole vectors
// checks the number and order of lines as well as their text.
struct ReadErrorLinesCase {
  const char* diagnostic;
  std::vector<std::string> expected;
};

// Pairs are separated by ";" and each is split once at "=", with empty pieces skipped. So
// "=category=capture_storage" still yields category and capture_storage, while
// "category=timeout=1" yields the value "timeout=1", which matches no category. A first value
// counts even when it is not admitted: "stage=bogus; stage=icon-state read" gives no line, because
// the second stage is not used as a fallback.
TEST(SupportDiagnosticsTest, ReadErrorLinesFromADiagnostic) {
  // Keys, categories and stages are matched with case, so "inventory browse" fails where
  // "inventory Browse" succeeds. A native code is parsed and printed anew, which turns "+07" into
  // 7 and "-0" into 0. Its value decides, not its length: 21 digits that amount to 42 pass,
  // whereas 2147483648, one above the 32-bit maximum, drops the line instead of being clamped.
  const ReadErrorLinesCase cases[] = {
      {"category=timeout; stage=USB device selection; native_code=-7",
       {"Read error category: timeout", "Read stage: Connecting to iPhone", "Read error code: -7"}},
      // Order of the lines is fixed, whatever the order of the pairs.
      {"native_code=3; stage=icon PNG read; category=transport",
       {"Read error category: transport", "Read stage: Reading artwork", "Read error code: 3"}},
      // The first value of a key counts.
      {"category=timeout; category=transport", {"Read error category: timeout"}},
      {"stage=bogus; stage=icon-state read", {}},
      {"category=worker_crashed; exit_code=-11", {}},
      {"category=customer_selection; component=usb_read_binding", {}},
      {"category=Timeout", {}},
      {"stage=inventory browse", {}},
      {"stage=inventory Browse", {"Read stage: Reading app inventory"}},
      // Signed 32-bit decimal only.
      {"native_code=2147483647", {"Read error code: 2147483647"}},
      {"native_code=2147483648", {}},
      {"native_code=-2147483648", {"Read error code: -2147483648"}},
      {"native_code=-2147483649", {}},
      {"native_code=+07", {"Read error code: 7"}},
      {"native_code=-0", {"Read error code: 0"}},
      {"native_code=+", {}},
      {"native_code=-", {}},
      {"native_code=1e3", {}},
      {"native_code=0x10", {}},
      {"native_code=- 5", {}},
      {"native_code=000000000000000000042", {"Read error code: 42"}},
      // White space and newlines around keys and values are trimmed.
      {"  category = transport ;\n stage =\tlockdown connection\n; native_code = -17 ",
       {"Read error category: transport", "Read stage: Connecting to iPhone", "Read error code: -17"}},
      // Empty pieces are dropped; an empty piece before the first "=" does not use up the split.
      {";;category=unknown;;", {"Read error category: unknown"}},
      {"=category=capture_storage", {"Read error category: capture_storage"}},
      {"category==timeout", {}},
      {"category=timeout=1", {}},
      {"category=", {}},
      {"category", {}},
      {"=timeout", {}},
      {"", {}},
      {"CATEGORY=timeout; Stage=icon-state read", {}},
      // The application folder's placement, after the category.
      {"category=configuration; setup=/opt/tessaloom is writable by its group",
       {"Read error category: configuration", "Read setup: /opt/tessaloom is writable by its group"}},
      {"setup=", {}},
  };
  for (const ReadErrorLinesCase& c : cases) {
    // The quotes in the failure message make an empty diagnostic or outer white space visible.
    EXPECT_EQ(SupportDiagnostics::readErrorLines(c.diagnostic), c.expected) << "'" << c.diagnostic << "'";
  }
}

TEST(SupportDiagnosticsTest, EveryReportedCategory) {
  // The admitted categories, each printed unchanged. Others, such as worker_crashed and
  // customer_selection, are expected to yield nothing in the tests above.
  for (const char* category : {"configuration", "unknown", "malformed_response", "storage_not_private", "timeout",
                               "transport", "capture_storage"}) {
    std::vector<std::string> expected = {std::string("Read error category: ") + category};
    EXPECT_EQ(SupportDiagnostics::readErrorLines(std::string("category=") + category), expected);
  }
}

// The 23 stage names collapse into seven titles, so the summary does not tell which stage of a
// group failed. The grouping cannot be derived from the wording: "layout consistency" and
// "icon-state read" share "Reading layout". The rows are written by hand rather than taken from
// the enum, so a new stage needs its own row here.
TEST(SupportDiagnosticsTest, StageTitlesOfAllTwentyThreeStages) {
  const std::pair<const char*, const char*> cases[] = {
      {"plist serialization", "Validating read"},
      {"existing pairing lookup", "Connecting to iPhone"},
      {"USB device selection", "Connecting to iPhone"},
      {"lockdown connection", "Connecting to iPhone"},
      {"existing trusted session", "Connecting to iPhone"},
      {"SpringBoard service start", "Connecting to iPhone"},
      {"SpringBoard connection", "Connecting to iPhone"},
      {"icon-state read", "Reading layout"},
      {"metrics client creation", "Reading screen dimensions"},
      {"metrics request encoding", "Reading screen dimensions"},
      {"metrics request send", "Reading screen dimensions"},
      {"metrics response receive", "Reading screen dimensions"},
      {"icon PNG read", "Reading artwork"},
      {"layout consistency", "Reading layout"},
      {"device identity", "Validating connection"},
      {"device metadata consistency", "Validating connection"},
      {"installation proxy service start", "Reading app inventory"},
      {"installation proxy client creation", "Reading app inventory"},
      {"inventory request encoding", "Reading app inventory"},
      {"inventory Browse", "Reading app inventory"},
      {"inventory validation", "Reading app inventory"},
      {"inventory consistency", "Reading app inventory"},
      {"read-only validation", "Validating read"},
  };
  for (const auto& [stage, title] : cases) {
    std::vector<std::string> expected = {std::string("Read stage: ") + title};
    EXPECT_EQ(SupportDiagnostics::readErrorLines(std::string("stage=") + stage), expected) << stage;
  }
}

// A version is returned unchanged or replaced as a whole, never trimmed or shortened. It must
// consist of ASCII digits in non-empty groups joined by single dots, at most 32 characters long;
// the trailing numbers in the table give the lengths around that limit. Refusing a newline also
// keeps each version on its own summary line.
TEST(SupportDiagnosticsTest, VersionText) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"1.4.2", "1.4.2"},
      {"7", "7"},
      {"2024.10.01", "2024.10.01"},
      {"12345678901234567890.1234567890", "12345678901234567890.1234567890"},    // 31
      {"1234567890123456789012345678.901", "1234567890123456789012345678.901"},  // 32
      {"123456789012345678901234567890123", "Unavailable"},                      // 33
      {"1.4 beta", "Unavailable"},
      {"1..4", "Unavailable"},
      {".4", "Unavailable"},
      {"4.", "Unavailable"},
      {".", "Unavailable"},
      {"", "Unavailable"},
      {std::nullopt, "Unavailable"},
      {"1.4.2\n", "Unavailable"},
      {" 1.4.2", "Unavailable"},
      {"v1.4", "Unavailable"},
      {"1-4", "Unavailable"},
      {"\xEF\xBC\x91.2", "Unavailable"},  // a fullwidth digit one
  };
  for (const auto& [version, expected] : cases) {
    EXPECT_EQ(SupportDiagnostics::versionText(version), expected) << version.value_or("<none>");
  }
}

// Up to three dot-separated parts are read, each by its leading digits, and parts not reached stay
// 0. A part without digits ends the reading, so "6.x.3" gives 6.0.0 and the 3 is lost. A number
// too large for its field counts as 0 but does not end it: the last row still yields 1 and 2.
TEST(SupportDiagnosticsTest, SystemVersionFromKernelRelease) {
  const std::pair<const char*, OperatingSystemVersion> cases[] = {
      {"6.1.0-18-amd64", {6, 1, 0}},
      {"6.1.55+", {6, 1, 55}},
      {"5.15", {5, 15, 0}},
      {"5.15.0.4", {5, 15, 0}},
      {"4", {4, 0, 0}},
      {"6.x.3", {6, 0, 0}},
      {"", {0, 0, 0}},
      {"abc", {0, 0, 0}},
      {"99999999999999999999999.1.2", {0, 1, 2}},
  };
  for (const auto& [release, expected] : cases) {
    EXPECT_EQ(operatingSystemVersionFromRelease(release), expected) << release;
  }

  struct utsname name {};
  // If uname fails, name.release holds no kernel release to compare with, so the test ends here.
  ASSERT_EQ(::uname(&name), 0);
  // The expected value comes from the running kernel, which lets the test pass on any machine
  // without a fixed version.
  EXPECT_EQ(currentOperatingSystemVersion(), operatingSystemVersionFromRelease(name.release));
}

TEST(SupportMessageTest, BodyAndPlainTextDraft) {
  // With no description and no diagnostics the body is empty, yet the draft keeps the blank line
  // that closes its header lines.
  SupportMessage bare{SupportContactKind::question, "", std::nullopt};
  EXPECT_EQ(bare.body(), "");
  EXPECT_EQ(bare.plainTextDraft(), "To: " + kAddress + "\nSubject: Tessaloom: Question\n\n");

  // Newlines inside the description are kept, and one blank line separates it from the summary.
  SupportMessage withSummary{SupportContactKind::issue, "Read stops.\nTwice.", baseSummary()};
  EXPECT_EQ(withSummary.body(), "Read stops.\nTwice.\n\n" + kBaseSummary);
  EXPECT_EQ(withSummary.plainTextDraft(),
            "To: " + kAddress + "\nSubject: Tessaloom: Issue\n\nRead stops.\nTwice.\n\n" + kBaseSummary);

  // Diagnostics with an empty summary still add the separator.
  SupportMessage emptySummary{SupportContactKind::question, "Hi", SupportDiagnostics{""}};
  // The presence of the diagnostics decides on the separator, not the length of their text.
  EXPECT_EQ(emptySummary.body(), "Hi\n\n");
}

TEST(SupportMessageTest, MailtoLink) {
  SupportMessage suggestion{SupportContactKind::suggestion, "Add/remove", std::nullopt};
  // Spaces become %20 and not "+", which a mailto link would take as a literal plus sign. The
  // address goes in unencoded; only subject and body are escaped.
  EXPECT_EQ(suggestion.mailtoURL(),
            "mailto:" + kAddress + "?subject=Tessaloom%3A%20Feature%20suggestion&body=Add%2Fremove");

  SupportMessage issue{SupportContactKind::issue, "Read fails", baseSummary()};
  // The link carries the same body as the draft: the blank line before the summary appears as
  // %0A%0A and each later line break as a single %0A.
  EXPECT_EQ(issue.mailtoURL(),
            "mailto:" + kAddress +
                "?subject=Tessaloom%3A%20Issue&body=Read%20fails%0A%0ATessaloom%20diagnostic%20summary%0A"
                "App%20version%3A%201.4.2%0AApp%20build%3A%20128%0ALinux%3A%2014.5.0%0AOperation%3A%20Idle%0A"
                "Layout%20read%20status%3A%20Not%20loaded");

  SupportMessage empty{SupportContactKind::question, "", std::nullopt};
  // An empty body still leaves the "&body=" parameter in the link.
  EXPECT_EQ(empty.mailtoURL(), "mailto:" + kAddress + "?subject=Tessaloom%3A%20Question&body=");
}

// Invalid text gives no link at all, rather than one with replaced or dropped bytes. The samples
// are a byte that never occurs in UTF-8, a lead byte without its continuation, an encoded
// surrogate and an overlong form of "/".
TEST(SupportMessageTest, MailtoLinkRefusesTextThatIsNotUtf8) {
  for (const char* description : {"\xFF", "caf\xC3", "\xED\xA0\x80" /* a lone surrogate */, "\xC0\xAF"}) {
    SupportMessage message{SupportContactKind::issue, description, std::nullopt};
    EXPECT_EQ(message.mailtoURL(), std::nullopt);
  }
}

// Letters, digits and "-", ".", "_", "~" pass through; every other byte becomes "%" and two
// uppercase hex digits. Encoding works on bytes, not characters, so the two-byte "é" becomes
// %C3%A9 and a four-byte emoji gives four escapes.
TEST(SupportMessageTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
  // The strings are std::string so that the row with an embedded NUL can state its length of 3;
  // built from the bare literal, it would end after "a".
  const std::pair<std::string, std::string> cases[] = {
      {" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
       "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C-.%2F0123456789%3A%3B%3C%3D%3E%3F%40ABCDEFGHIJKLMNOPQRSTUVWXYZ"
       "%5B%5C%5D%5E_%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {"\t\n\r\x7F", "%09%0A%0D%7F"},
      {std::string("a\0b", 3), "a%00b"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"couldn\xE2\x80\x99t", "couldn%E2%80%99t"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(percentEncodeUnreserved(text), expected) << text;
  }
}

TEST(SupportMessageTest, SupportAddressIsOneEmailAddress) {
  ASSERT_FALSE(kAddress.empty());
  EXPECT_EQ(std::count(kAddress.begin(), kAddress.end(), '@'), 1);
  // Because the address enters the link and the "To:" line as it is, these characters would change
  // their structure: "?" would start the query, "," would separate recipients and a newline would
  // break the header.
  EXPECT_EQ(kAddress.find_first_of(" ,;<>?&%\n"), std::string::npos);
}

}  // namespace
