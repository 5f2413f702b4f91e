/*
 * Checks how settings for the local device reader are accepted from filled-in fields, environment
 * variables or a private JSON file. A developer configuration takes the environment when it holds
 * the reader's keys and otherwise the file, and the sources share rules such as absolute paths and
 * the form of the device identifier. Each refusal tested here gives the same error case,
 * invalidConfiguration, so the tables start from valid input and break one thing per row to show
 * which rule was hit. The last tests cover matching a device and comparing a toolchain record with
 * its digest.
 */
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/crypto/Sha256.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ReaderConfigurationFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace {

namespace fs = std::filesystem;
using tessaloom::model::DeviceLayoutIdentity;
using tessaloom::reading::EnvironmentVariables;
using tessaloom::reading::isValidDeviceIdentifier;
using tessaloom::reading::LiveCustomizationReaderConfiguration;
using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::standardizedPath;
using tessaloom::reading::toolchainRecordMatchesDigest;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFileWithMode;
using Configuration = LiveCustomizationReaderConfiguration;
using Fields = Configuration::Fields;
using Case = LiveCustomizationReadError::Case;

const std::string kIdentifier = "00008110-001A2B3C4D5E801E";
// Has only the form of a digest, 64 lower-case hex characters. That is enough for validating(),
// which the tests call with record paths they never create.
const std::string kDigest = std::string(64, 'a');

Fields validFields() { return tessaloom::testing::developmentReaderFields(kIdentifier); }

// Holds the eight required variables and leaves out the two optional ones, the interpreter and the
// record digest. Other tests loop over this map, so a variable added here is at once expected to
// be refused when missing or empty, and to count as a request for the developer configuration.
EnvironmentVariables validEnvironment() {
  return {
      {"TESSALOOM_READER_ROOT", "/home/owner/reader"},
      {"TESSALOOM_DEVICE_ID", kIdentifier},
      {"TESSALOOM_TOOLCHAIN_RECORD", "/opt/app/record.txt"},
      {"TESSALOOM_IMOBILEDEVICE_LIBRARY", "/opt/lib/libimobiledevice-1.0.so.6"},
      {"TESSALOOM_USBMUXD_LIBRARY", "/opt/lib/libusbmuxd-2.0.so.6"},
      {"TESSALOOM_PLIST_LIBRARY", "/opt/lib/libplist-2.0.so.3"},
      {"TESSALOOM_EXPECTED_DEVICE_MODEL", "iPhone14,5"},
      {"TESSALOOM_EXPECTED_OS_VERSION", "17.5"},
  };
}

// Gives the case of the error thrown, or an empty optional when the fields are accepted.
std::optional<Case> validatingFails(const Fields& fields) {
  return thrownErrorCase<LiveCustomizationReadError>([&] { Configuration::validating(fields); });
}

TEST(LiveCustomizationReaderConfiguration, ValidatingKeepsStandardizedPaths) {
  Fields fields = validFields();
  // Each path mixes in parts that have to disappear: here "." goes, "x/.." cancels out and the
  // trailing slash is dropped, leaving /home/owner/reader.
  fields.readerRoot = "/home/owner/./x/../reader/";
  fields.toolchainRecord = "/opt//app/CustomerReadToolchain.json";
  fields.libraries["plist"] = "/opt/lib/../lib/libplist-2.0.so.3";
  fields.python = "/opt/app/Python/bin/./python3.11";
  fields.toolchainRecordSHA256 = kDigest;
  fields.expectedOSBuild = "21F79";
  fields.isCustomerRuntime = true;
  const Configuration configuration = Configuration::validating(fields);
  EXPECT_EQ(configuration.readerRoot(), "/home/owner/reader");
  // With no helper directory given, it is derived from the standardized reader root and no source
  // record is required. An explicit directory, set further down, replaces the derived one and
  // turns that requirement on.
  EXPECT_EQ(configuration.helperDirectory(), "/home/owner/reader/Tools/device_probe");
  EXPECT_FALSE(configuration.requiresSourceRecord());
  EXPECT_EQ(configuration.toolchainRecord(), "/opt/app/CustomerReadToolchain.json");
  EXPECT_EQ(configuration.libraries().at("plist"), "/opt/lib/libplist-2.0.so.3");
  EXPECT_EQ(configuration.python(), fs::path("/opt/app/Python/bin/python3.11"));
  EXPECT_EQ(configuration.pythonExecutable(), "/opt/app/Python/bin/python3.11");
  EXPECT_EQ(configuration.toolchainRecordSHA256(), kDigest);
  EXPECT_EQ(configuration.deviceIdentifier(), kIdentifier);
  EXPECT_EQ(configuration.expectedDeviceModel(), "iPhone14,5");
  EXPECT_EQ(configuration.expectedOSVersion(), "17.5");
  EXPECT_EQ(configuration.expectedOSBuild(), "21F79");
  EXPECT_TRUE(configuration.isCustomerRuntime());

  fields.helperDirectory = "/opt/app/DeviceBridge/";
  const Configuration withHelpers = Configuration::validating(fields);
  EXPECT_EQ(withHelpers.helperDirectory(), "/opt/app/DeviceBridge");
  EXPECT_TRUE(withHelpers.requiresSourceRecord());

  EXPECT_EQ(Configuration::validating(validFields()).pythonExecutable(), "/usr/bin/python3.11");
}

TEST(LiveCustomizationReaderConfiguration, StandardizedPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b", "/a/b"}, {"/a/b/", "/a/b"}, {"//a/./b", "/a/b"}, {"/a/c/../b", "/a/b"}, {"/a/..", "/"},
      {"/..", "/"},     {"/", "/"},        {"///", "/"},        {"/a b/c", "/a b/c"},
  };
  // Compares the native text, because path equality works element by element and would not notice
  // a doubled slash left in the result.
  for (const auto& [path, expected] : cases) EXPECT_EQ(standardizedPath(path).native(), expected) << path;
}

TEST(LiveCustomizationReaderConfiguration, ValidatingRefusesEachBrokenRule) {
  // Each row breaks one rule in otherwise valid fields. The NUL row passes the length 9 to the
  // string constructor; without it the text would end at the NUL and become "/home/a", an ordinary
  // absolute path.
  const struct {
    const char* name;
    std::function<void(Fields&)> change;
  } cases[] = {
      {"relative reader root", [](Fields& f) { f.readerRoot = "reader"; }},
      {"empty reader root", [](Fields& f) { f.readerRoot = ""; }},
      {"reader root with a NUL", [](Fields& f) { f.readerRoot = std::string("/home/a\0b", 9); }},
      {"relative toolchain record", [](Fields& f) { f.toolchainRecord = "record.json"; }},
      {"a fourth library", [](Fields& f) { f.libraries["glue"] = "/opt/lib/libimobiledevice-glue.so"; }},
      {"a library missing", [](Fields& f) { f.libraries.erase("plist"); }},
      {"a library key renamed",
       [](Fields& f) {
         // Still three entries, so a check of the count alone would let this through; the key
         // names must match too, letter case included.
         f.libraries = {{"imobiledevice", "/a"}, {"usbmuxd", "/b"}, {"Plist", "/c"}};
       }},
      {"relative library", [](Fields& f) { f.libraries["usbmuxd"] = "libusbmuxd-2.0.so.6"; }},
      {"bare interpreter name", [](Fields& f) { f.python = "python3"; }},
      {"relative helper directory", [](Fields& f) { f.helperDirectory = "DeviceBridge"; }},
      {"empty digest", [](Fields& f) { f.toolchainRecordSHA256 = ""; }},
      {"upper-case digest", [](Fields& f) { f.toolchainRecordSHA256 = std::string(64, 'A'); }},
      {"63-character digest", [](Fields& f) { f.toolchainRecordSHA256 = std::string(63, 'a'); }},
      {"65-character digest", [](Fields& f) { f.toolchainRecordSHA256 = std::string(65, 'a'); }},
      {"invalid identifier", [](Fields& f) { f.deviceIdentifier = "00008110001A2B3C4D5E801E"; }},
      {"empty model", [](Fields& f) { f.expectedDeviceModel = ""; }},
      {"empty OS version", [](Fields& f) { f.expectedOSVersion = ""; }},
  };
  for (const auto& c : cases) {
    Fields fields = validFields();
    c.change(fields);
    EXPECT_EQ(validatingFails(fields), Case::invalidConfiguration) << c.name;
  }
  // An empty build is not refused here; the read's own check asks for one when it must.
  Fields fields = validFields();
  fields.expectedOSBuild = "";
  EXPECT_EQ(validatingFails(fields), std::nullopt);
}

// Two forms are valid: 8 hex digits, a hyphen and 16 more, or 40 hex digits without a hyphen, with
// letters in either case. Total length does not settle it: "0000811-0001A2B3C4D5E801E" has the
// right 25 characters, but its hyphen comes after 7 digits instead of 8.
TEST(LiveCustomizationReaderConfiguration, DeviceIdentifierForms) {
  const struct {
    std::string identifier;
    bool valid;
  } cases[] = {
      {"00008110-001A2B3C4D5E801E", true},
      {"00008110-001a2b3c4d5e801e", true},
      {"abcdef01-ABCDEF0123456789", true},
      {"00008110001A2B3C4D5E801E", false},
      {"0000811-0001A2B3C4D5E801E", false},
      {"00008110-001A2B3C4D5E801", false},
      {"00008110-001A2B3C4D5E801G", false},
      {"00008110_001A2B3C4D5E801E", false},
      {std::string(40, 'f'), true},
      {"0123456789abcdefABCDEF0123456789abcdef01", true},
      {"0123456789abcdefABCDEF0123456789abcdef0g", false},
      {std::string(39, 'f'), false},
      {std::string(41, 'f'), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidDeviceIdentifier(c.identifier), c.valid) << c.identifier;
}

TEST(LiveCustomizationReaderConfiguration, EnvironmentForm) {
  const Configuration configuration = Configuration::fromEnvironment(validEnvironment());
  EXPECT_EQ(configuration.readerRoot(), "/home/owner/reader");
  EXPECT_EQ(configuration.deviceIdentifier(), kIdentifier);
  EXPECT_EQ(configuration.toolchainRecord(), "/opt/app/record.txt");
  EXPECT_EQ(configuration.libraries(),
            (tessaloom::reading::DeviceLibraryPaths{{"imobiledevice", "/opt/lib/libimobiledevice-1.0.so.6"},
                                                    {"usbmuxd", "/opt/lib/libusbmuxd-2.0.so.6"},
                                                    {"plist", "/opt/lib/libplist-2.0.so.3"}}));
  EXPECT_EQ(configuration.expectedDeviceModel(), "iPhone14,5");
  EXPECT_EQ(configuration.expectedOSVersion(), "17.5");
  EXPECT_EQ(configuration.helperDirectory(), "/home/owner/reader/Tools/device_probe");
  EXPECT_FALSE(configuration.requiresSourceRecord());
  // Optional settings left out of the environment stay empty optionals, so a caller can tell "not
  // given" from a value.
  EXPECT_EQ(configuration.python(), std::nullopt);
  EXPECT_EQ(configuration.toolchainRecordSHA256(), std::nullopt);
  EXPECT_EQ(configuration.expectedOSBuild(), std::nullopt);
  EXPECT_FALSE(configuration.isCustomerRuntime());

  EnvironmentVariables environment = validEnvironment();
  // An empty interpreter counts as not given and yields the default one. The digest is stricter:
  // an empty value there is refused, as the next test shows.
  environment["TESSALOOM_PYTHON"] = "";
  EXPECT_EQ(Configuration::fromEnvironment(environment).pythonExecutable(), "/usr/bin/python3.11");
  environment["TESSALOOM_PYTHON"] = "/usr/local/bin/python3.11";
  environment["TESSALOOM_TOOLCHAIN_RECORD_SHA256"] = kDigest;
  EXPECT_EQ(Configuration::fromEnvironment(environment).python(), fs::path("/usr/local/bin/python3.11"));
  EXPECT_EQ(Configuration::fromEnvironment(environment).toolchainRecordSHA256(), kDigest);
}

TEST(LiveCustomizationReaderConfiguration, EnvironmentFormRefusals) {
  std::vector<std::pair<std::string, std::function<void(EnvironmentVariables&)>>> cases = {
      {"bare interpreter", [](EnvironmentVariables& e) { e["TESSALOOM_PYTHON"] = "python3"; }},
      {"empty digest", [](EnvironmentVariables& e) { e["TESSALOOM_TOOLCHAIN_RECORD_SHA256"] = ""; }},
      {"upper-case digest",
       [](EnvironmentVariables& e) { e["TESSALOOM_TOOLCHAIN_RECORD_SHA256"] = std::string(64, 'F'); }},
      {"relative reader root", [](EnvironmentVariables& e) { e["TESSALOOM_READER_ROOT"] = "reader"; }},
      {"relative library", [](EnvironmentVariables& e) { e["TESSALOOM_PLIST_LIBRARY"] = "libplist-2.0.so.3"; }},
      {"invalid identifier", [](EnvironmentVariables& e) { e["TESSALOOM_DEVICE_ID"] = std::string(40, 'x'); }},
  };
  // Adds a missing row and an empty row for each of the eight required variables, 16 on top of the
  // 6 written out above.
  for (const auto& [key, value] : validEnvironment()) {
    // The key is copied into the lambda because the map is a temporary that ends with this loop,
    // while the lambdas run in the next one; a reference would dangle.
    cases.emplace_back(key + " missing", [key = key](EnvironmentVariables& e) { e.erase(key); });
    cases.emplace_back(key + " empty", [key = key](EnvironmentVariables& e) { e[key] = ""; });
  }
  for (const auto& [name, change] : cases) {
    EnvironmentVariables environment = validEnvironment();
    change(environment);
    EXPECT_EQ(thrownErrorCase<LiveCustomizationReadError>([&] { Configuration::fromEnvironment(environment); }),
              Case::invalidConfiguration)
        << name;
  }
}

TEST(LiveCustomizationReaderConfiguration, DeveloperConfigurationIsRequestedByAnyKeyOrAFile) {
  EXPECT_FALSE(Configuration::isDeveloperConfigurationRequested({{"HOME", "/home/owner"}}, std::nullopt));
  EXPECT_TRUE(Configuration::isDeveloperConfigurationRequested({}, fs::path("/home/owner/reader.json")));
  // Presence alone counts, even with an empty value, so a half-filled environment is still taken
  // as a request for the developer configuration. An unrelated variable such as HOME is not.
  for (const auto& [key, value] : validEnvironment()) {
    EXPECT_TRUE(Configuration::isDeveloperConfigurationRequested({{key, ""}}, std::nullopt)) << key;
  }
  EXPECT_TRUE(Configuration::isDeveloperConfigurationRequested({{"TESSALOOM_PYTHON", ""}}, std::nullopt));
  EXPECT_TRUE(
      Configuration::isDeveloperConfigurationRequested({{"TESSALOOM_TOOLCHAIN_RECORD_SHA256", ""}}, std::nullopt));
}

// A folder with a private configuration file and a toolchain record beside it.
class DeveloperFile : public ::testing::Test {
 public:
  DeveloperFile() { reset(); }

  // The record beside a valid file's values, which name it; no file yet.
  void reset() {
    // The file is usually absent here, so the error code keeps that from throwing. remove_all also
    // clears a folder left at this path by a table row, and it removes a link without touching its
    // target.
    std::error_code ignored;
    fs::remove_all(file(), ignored);
    writeFileWithMode(record(), "toolchain record\n", 0644);
    values = nlohmann::json(validEnvironment());
    // The prefix stands for the folder of the configuration file, so this resolves to record().
    values["TESSALOOM_TOOLCHAIN_RECORD"] = "@bundle:TessaloomReadToolchain.txt";
    // Must hash the same text that was written to the record above; if the two drift apart, the
    // valid file is refused.
    values["TESSALOOM_TOOLCHAIN_RECORD_SHA256"] = tessaloom::crypto::sha256Hex(std::string_view("toolchain record\n"));
  }

  fs::path file() const { return temp / "reader.json"; }
  fs::path record() const { return temp / "TessaloomReadToolchain.txt"; }
  // Mode 0600 is what the reader accepts; the refusal table shows 0644 and also the stricter 0400
  // being turned down.
  void write(mode_t mode = 0600) { writeFileWithMode(file(), values.dump(), mode); }

  // Passes an empty environment, since reader keys there would win and the file would not be read.
  std::optional<Case> fails(const std::optional<fs::path>& helpers = std::nullopt) {
    return thrownErrorCase<LiveCustomizationReadError>(
        [&] { Configuration::developerConfiguration({}, file(), helpers); });
  }

  TempDir temp;
  // Edits take effect only after the next write(), which dumps this object to the file.
  nlohmann::json values;
};

TEST_F(DeveloperFile, BundledRecordAndHelperDirectory) {
  write();
  const Configuration plain = Configuration::developerConfiguration({{"HOME", "/h"}}, file(), std::nullopt);
  EXPECT_EQ(plain.toolchainRecord(), record());
  EXPECT_EQ(plain.toolchainRecordSHA256(), values["TESSALOOM_TOOLCHAIN_RECORD_SHA256"]);
  EXPECT_EQ(plain.helperDirectory(), "/home/owner/reader/Tools/device_probe");
  EXPECT_FALSE(plain.requiresSourceRecord());
  EXPECT_EQ(plain.expectedOSBuild(), std::nullopt);
  EXPECT_FALSE(plain.isCustomerRuntime());

  const Configuration withHelpers = Configuration::developerConfiguration({}, file(), fs::path("/opt/DeviceBridge"));
  EXPECT_EQ(withHelpers.helperDirectory(), "/opt/DeviceBridge");
  EXPECT_TRUE(withHelpers.requiresSourceRecord());
  EXPECT_EQ(fails(fs::path("DeviceBridge")), Case::invalidConfiguration);

  // A record named by an absolute path is taken as it stands. The test writes no file there,
  // whereas a bundled record must exist and match its digest.
  values["TESSALOOM_TOOLCHAIN_RECORD"] = "/opt/app/record.txt";
  write();
  EXPECT_EQ(Configuration::developerConfiguration({}, file(), std::nullopt).toolchainRecord(), "/opt/app/record.txt");
}

TEST_F(DeveloperFile, EnvironmentKeysWinOverTheFile) {
  // The file is not even read: it is not private here.
  write(0644);
  EnvironmentVariables environment = validEnvironment();
  const Configuration configuration =
      Configuration::developerConfiguration(environment, file(), fs::path("/opt/DeviceBridge"));
  // Equality with the plain environment form shows that the helper directory passed in is ignored
  // as well, which is why no source record is required.
  EXPECT_EQ(configuration, Configuration::fromEnvironment(environment));
  EXPECT_FALSE(configuration.requiresSourceRecord());
  EXPECT_EQ(thrownErrorCase<LiveCustomizationReadError>(
                [&] { Configuration::developerConfiguration({}, std::nullopt, std::nullopt); }),
            Case::invalidConfiguration);
}

TEST_F(DeveloperFile, RefusesEachBrokenFile) {
  const struct {
    const char* name;
    // Rows reach the fixture through a base-class reference, so its members have to be public;
    // protected ones would not be accessible that way from the test's derived class.
    std::function<void(DeveloperFile&)> change;
  } cases[] = {
      {"mode 0644", [](DeveloperFile& t) { t.write(0644); }},
      {"mode 0400", [](DeveloperFile& t) { t.write(0400); }},
      {"a link to a private file",
       [](DeveloperFile& t) {
         t.write();
         // The link points to a file that is valid and private, so the refusal must come from the
         // link itself.
         fs::rename(t.file(), t.temp / "real.json");
         fs::create_symlink(t.temp / "real.json", t.file());
       }},
      {"a folder", [](DeveloperFile& t) { fs::create_directory(t.file()); }},
      {"missing", [](DeveloperFile&) {}},
      {"empty", [](DeveloperFile& t) { writeFileWithMode(t.file(), "", 0600); }},
      {"16,385 bytes",
       [](DeveloperFile& t) {
         t.values["padding"] = "";
         // Measures the dump with an empty padding value, then fills in the difference. A space
         // takes one byte in JSON and needs no escape, so the file has exactly 16,385 bytes. The
         // unpadded dump must stay below that, or the unsigned subtraction wraps.
         const size_t size = t.values.dump().size();
         t.values["padding"] = std::string(16385 - size, ' ');
         t.write();
       }},
      {"not JSON", [](DeveloperFile& t) { writeFileWithMode(t.file(), "TESSALOOM_DEVICE_ID=x", 0600); }},
      {"an array", [](DeveloperFile& t) { writeFileWithMode(t.file(), "[]", 0600); }},
      {"a number value",
       [](DeveloperFile& t) {
         t.values["TESSALOOM_EXPECTED_OS_VERSION"] = 17.5;
         t.write();
       }},
      {"a number under another key",
       [](DeveloperFile& t) {
         // Even a key the reader has no use for must hold a string.
         t.values["comment"] = 1;
         t.write();
       }},
      {"no digest",
       [](DeveloperFile& t) {
         // The digest is optional in the environment but required in a file, also when the record
         // is given as a path, as in the next row.
         t.values.erase("TESSALOOM_TOOLCHAIN_RECORD_SHA256");
         t.write();
       }},
      {"no digest with a path record",
       [](DeveloperFile& t) {
         t.values.erase("TESSALOOM_TOOLCHAIN_RECORD_SHA256");
         t.values["TESSALOOM_TOOLCHAIN_RECORD"] = "/opt/app/record.txt";
         t.write();
       }},
      {"bundled record changed",
       [](DeveloperFile& t) {
         // The same 17 bytes in length as the original text, so only the digest can tell them
         // apart.
         writeFileWithMode(t.record(), "toolchain record!", 0644);
         t.write();
       }},
      {"bundled record missing",
       [](DeveloperFile& t) {
         fs::remove(t.record());
         t.write();
       }},
      {"relative record",
       [](DeveloperFile& t) {
         t.values["TESSALOOM_TOOLCHAIN_RECORD"] = "TessaloomReadToolchain.txt";
         t.write();
       }},
      {"invalid identifier",
       [](DeveloperFile& t) {
         t.values["TESSALOOM_DEVICE_ID"] = "00008110-001A2B3C4D5E801";
         t.write();
       }},
      {"no model",
       [](DeveloperFile& t) {
         t.values.erase("TESSALOOM_EXPECTED_DEVICE_MODEL");
         t.write();
       }},
  };
  for (const auto& c : cases) {
    // Rows leave a folder, a link, or a changed or deleted record behind in the shared directory;
    // without this reset a later row could be refused for an earlier row's reason.
    reset();
    c.change(*this);
    EXPECT_EQ(fails(), Case::invalidConfiguration) << c.name;
  }
  EXPECT_EQ(thrownErrorCase<LiveCustomizationReadError>(
                [&] { Configuration::developerConfiguration({}, fs::path("reader.json"), std::nullopt); }),
            Case::invalidConfiguration)
      << "relative file";
}

TEST(LiveCustomizationReaderConfiguration, MatchesComparesExactly) {
  Fields fields = validFields();
  const Configuration withoutBuild = Configuration::validating(fields);
  fields.expectedOSBuild = "21F79";
  const Configuration withBuild = Configuration::validating(fields);
  const DeviceLayoutIdentity same{kIdentifier, "iPhone14,5", "17.5", "21F79"};
  // The build is compared only when the configuration has one: "21F80" and an empty build match
  // the first configuration and not the second. The identifier is compared by exact text, so lower
  // case fails here although it is a valid form.
  const struct {
    const char* name;
    DeviceLayoutIdentity identity;
    bool withoutBuild;
    bool withBuild;
  } cases[] = {
      {"same", same, true, true},
      {"other build", {kIdentifier, "iPhone14,5", "17.5", "21F80"}, true, false},
      {"empty build", {kIdentifier, "iPhone14,5", "17.5", ""}, true, false},
      {"identifier in lower case", {"00008110-001a2b3c4d5e801e", "iPhone14,5", "17.5", "21F79"}, false, false},
      {"other model", {kIdentifier, "iPhone14,6", "17.5", "21F79"}, false, false},
      {"other version", {kIdentifier, "iPhone14,5", "17.5.1", "21F79"}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withoutBuild.matches(c.identity), c.withoutBuild) << c.name;
    EXPECT_EQ(withBuild.matches(c.identity), c.withBuild) << c.name;
  }
}

TEST(ToolchainRecordMatchesDigest, OnlyAPlainTextRecordWithThatDigest) {
  TempDir temp;
  const std::string text = "{\"schemaVersion\": 1}\n";
  const std::string digest = tessaloom::crypto::sha256Hex(std::string_view(text));
  const std::string full(65536, 'r');
  const struct {
    const char* name;
    std::string bytes;
    bool link;
    bool matches;
  } cases[] = {
      {"the record", text, false, true},
      {"65,536 bytes", full, false, true},
      {"65,537 bytes", full + "r", false, false},
      {"0 bytes", "", false, false},
      {"a zero byte", std::string("{\"a\":\0}\n", 8), false, false},
      {"invalid UTF-8", "{\"a\": \"\xff\"}\n", false, false},
      {"a link to the record", text, true, false},
  };
  for (const auto& c : cases) {
    const fs::path record = temp / "record";
    // A row may have left a link and its target, so both are removed before the next one; a
    // missing file is no error.
    std::error_code ignored;
    fs::remove(record, ignored);
    fs::remove(temp / "target", ignored);
    writeFileWithMode(c.link ? temp / "target" : record, c.bytes, 0644);
    if (c.link) fs::create_symlink(temp / "target", record);
    // The digest is computed from the row's own bytes and is therefore correct each time, so a
    // false result comes from the size, the content or the link and not from a mismatch.
    EXPECT_EQ(toolchainRecordMatchesDigest(record, tessaloom::crypto::sha256Hex(std::string_view(c.bytes))), c.matches)
        << c.name;
  }

  writeFileWithMode(temp / "plain", text, 0644);
  EXPECT_TRUE(toolchainRecordMatchesDigest(temp / "plain", digest));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(toolchainRecordMatchesDigest(temp / "plain", upper));
  EXPECT_FALSE(toolchainRecordMatchesDigest(temp / "plain", digest.substr(1)));
  // Names the same file with the right digest, but a relative path is refused.
  EXPECT_FALSE(toolchainRecordMatchesDigest(fs::relative(temp / "plain", fs::current_path()), digest));
  EXPECT_FALSE(toolchainRecordMatchesDigest(temp / "missing", digest));
  EXPECT_FALSE(toolchainRecordMatchesDigest(temp.path(), digest));
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a check that
  // blocked would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(toolchainRecordMatchesDigest(temp / "fifo", digest)) << "a FIFO, without blocking";
}

}  // namespace
