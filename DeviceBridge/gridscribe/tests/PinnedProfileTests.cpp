// The pinned change profile: the file the build ships, its digest, and every check of a
// profile's fields and payloads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"
#include "DeviceBridge/gridscribe/pinned_profile.h"
#include "DeviceBridge/gridscribe/tools/pinned_phone.h"
#include "DeviceBridge/transport/customization_read.h"
#include "DeviceBridge/transport/limits.h"
#include "platform/crypto/Sha256.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/PinnedPhoneScenario.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace tessaloom::gridscribe {
namespace {

namespace fs = std::filesystem;
using plist::Array;
using plist::Data;
using plist::Dictionary;
using plist::Value;
using Bytes = std::vector<uint8_t>;

// The path comes from the build definition, so the tests read the very file that is shipped and
// not a copy made for them.
const fs::path SHIPPED_PROFILE = TESSALOOM_PINNED_PROFILE;

// Turns a call into one comparable text: the sentence of the BridgeError, or a marker in
// parentheses if none was thrown. Accepted and refused rows can then share a table.
std::string refusal(const std::function<void()>& call) {
  const auto error = testing::thrownError<BridgeError>(call);
  return error ? error->what() : "(accepted)";
}

// Keeps the dictionary's own order, on which the tests rely to show that "_decoded" comes last and
// that the payloads are decoded in sequence.
std::vector<std::string> keysOf(const Dictionary& dictionary) {
  std::vector<std::string> keys;
  for (const auto& entry : dictionary) keys.push_back(entry.first);
  return keys;
}

// Builds a new dictionary and leaves the given one alone; the remaining entries keep their order.
Dictionary without(const Dictionary& dictionary, std::string_view key) {
  Dictionary out;
  for (const auto& [name, value] : dictionary) {
    if (name != key) out.set(name, value);
  }
  return out;
}

// Encodes a value the way the profile stores it. A row can thereby hold a payload that decodes
// well and still has the wrong shape, which reaches the checks behind the decoder.
Value payload(const Value& decoded) { return Value(tools::encoded_payload(decoded)); }

// The shipped profile's document with one change, as a binary property list (the XML
// form ships; the parser takes both).
using Change = std::function<void(Dictionary&)>;
// Starts from a fresh sound document on each call, so a row differs from an accepted profile only
// by its own change.
Bytes fileWith(const Change& change) {
  Dictionary document = tools::pinned_profile_document();
  change(document);
  return plist::writeBinary(Value(document));
}

Change setting(std::string key, Value value) {
  // Key and value are captured by copy, because the change runs after the arguments of this
  // function are gone. Setting a name that the document lacks adds it, which is how the row with a
  // key too many is made.
  return [key, value](Dictionary& document) { document.set(key, value); };
}
Change settingDevice(std::string key, Value value) {
  return [key, value](Dictionary& document) {
    // Works on a copy of the nested device dictionary and writes it back, so the other device
    // fields keep their sound values and only the changed one can be refused.
    Dictionary device = *document.find("device")->asDictionary();
    device.set(key, value);
    document.set("device", Value(device));
  };
}

// A metrics dictionary whose binary encoding is exactly `size` bytes long.
Value metricsEncodedAs(size_t size) {
  // The overhead of the encoding is not known beforehand, and it can shift with the length, so the
  // padding is corrected until the size fits. If 100 bytes were wanted and the overhead were 60,
  // the first try would encode to 160, the padding would become 100 + 100 - 160 = 40, and the
  // second try would fit.
  size_t padding = size;
  for (;;) {
    const Value metrics(Dictionary{{"padding", Value(Data(padding, 0x5a))}});
    const size_t encoded = tools::encoded_payload(metrics).size();
    if (encoded == size) return metrics;
    // The sum is formed first, which keeps the unsigned result from wrapping as long as the wanted
    // size is at least the overhead. The callers ask for 1 MiB and for MAX_STATE_BYTES.
    padding = padding + size - encoded;
  }
}

// Parentheses choose the constructor that repeats one value. The records are identical, so a
// refusal of such an inventory comes from their number.
Value inventoryOf(int64_t records) {
  return Value(Array(static_cast<size_t>(records), Value(Dictionary{{"CFBundleIdentifier", Value("com.example.a")}})));
}

// Each row breaks a sound profile and names the sentence expected. Rows with two faults fix the
// order of the checks: a profile reports the fault found first, so reordering the checks changes
// what a caller reads.
TEST(PinnedProfile, ChecksRefuseWithTheFirstFailedSentence) {
  const Value notAPlist(Data{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'});
  struct Case {
    const char* what;
    // A function rather than finished bytes, so each file is built when its row runs and the
    // largest ones do not all exist at once.
    std::function<Bytes()> file;
    const char* sentence;
  };
  // Kinds count as much as values: schemaVersion true and 1.0 are refused although both equal 1 in
  // value, and the integer 0 does not pass for restoreValidated. The evidence identifier needs
  // exactly 32 lower-case hexadecimal digits as text: 31, 33, upper-case digits and 32 bytes of
  // data are all refused.
  const Case cases[] = {
      {"no property list",
       [] {
         return Bytes{'{', 'x'};
       },
       PROFILE_INVALID_MESSAGE},
      {"a root that is no dictionary", [] { return plist::writeBinary(Value(Array{})); },
       PROFILE_SCHEMA_INVALID_MESSAGE},
      {"a key missing", [] { return plist::writeBinary(Value(without(tools::pinned_profile_document(), "metrics"))); },
       PROFILE_SCHEMA_INVALID_MESSAGE},
      {"a key too many", [] { return fileWith(setting("_decoded", Value(Dictionary{}))); },
       PROFILE_SCHEMA_INVALID_MESSAGE},
      {"schemaVersion true", [] { return fileWith(setting("schemaVersion", Value(true))); },
       PROFILE_SCHEMA_UNSUPPORTED_MESSAGE},
      {"schemaVersion 1.0", [] { return fileWith(setting("schemaVersion", Value::real(1.0))); },
       PROFILE_SCHEMA_UNSUPPORTED_MESSAGE},
      {"schemaVersion 2", [] { return fileWith(setting("schemaVersion", Value::integer(2))); },
       PROFILE_SCHEMA_UNSUPPORTED_MESSAGE},
      {"targetPageIndex 4.0", [] { return fileWith(setting("targetPageIndex", Value::real(4.0))); },
       PROFILE_TARGET_INVALID_MESSAGE},
      {"targetPageIndex 5", [] { return fileWith(setting("targetPageIndex", Value::integer(5))); },
       PROFILE_TARGET_INVALID_MESSAGE},
      {"an operations array with a second element",
       [] {
         // The first element is the name that the text row below also uses, so the refusal here is
         // due to the second element alone.
         return fileWith(setting("operations", Value(Array{Value("inventoryAppAddition"), Value("x")})));
       },
       PROFILE_OPERATION_INVALID_MESSAGE},
      {"the operation as text, not an array",
       [] { return fileWith(setting("operations", Value("inventoryAppAddition"))); },
       PROFILE_OPERATION_INVALID_MESSAGE},
      {"another added app", [] { return fileWith(setting("addedBundleIdentifier", Value("com.example.photos"))); },
       PROFILE_OPERATION_INVALID_MESSAGE},
      {"restoreValidated true", [] { return fileWith(setting("restoreValidated", Value(true))); },
       PROFILE_OPERATION_INVALID_MESSAGE},
      {"restoreValidated the integer 0", [] { return fileWith(setting("restoreValidated", Value::integer(0))); },
       PROFILE_OPERATION_INVALID_MESSAGE},
      {"upper-case evidence digits",
       [] { return fileWith(setting("evidenceDispatchID", Value("0123456789ABCDEF0123456789abcdef"))); },
       PROFILE_EVIDENCE_INVALID_MESSAGE},
      {"31 evidence digits",
       [] { return fileWith(setting("evidenceDispatchID", Value("0123456789abcdef0123456789abcde"))); },
       PROFILE_EVIDENCE_INVALID_MESSAGE},
      {"33 evidence digits",
       [] { return fileWith(setting("evidenceDispatchID", Value("0123456789abcdef0123456789abcdef0"))); },
       PROFILE_EVIDENCE_INVALID_MESSAGE},
      {"evidence as data", [] { return fileWith(setting("evidenceDispatchID", Value(Data(32, '0')))); },
       PROFILE_EVIDENCE_INVALID_MESSAGE},
      {"a device with a fifth key", [] { return fileWith(settingDevice("serial", Value("X"))); },
       PROFILE_DEVICE_INVALID_MESSAGE},
      {"a device with an empty model", [] { return fileWith(settingDevice("model", Value(""))); },
       PROFILE_DEVICE_INVALID_MESSAGE},
      {"a device with a number for its build", [] { return fileWith(settingDevice("osBuild", Value::integer(25))); },
       PROFILE_DEVICE_INVALID_MESSAGE},
      {"a device that is no dictionary", [] { return fileWith(setting("device", Value(Array{}))); },
       PROFILE_DEVICE_INVALID_MESSAGE},
      {"a zero-length payload", [] { return fileWith(setting("proposedIconState", Value(Data{}))); },
       PROFILE_PAYLOAD_INVALID_MESSAGE},
      {"a payload as text", [] { return fileWith(setting("metrics", Value("payload"))); },
       PROFILE_PAYLOAD_INVALID_MESSAGE},
      {"a payload one byte over the decode limit",
       [] { return fileWith(setting("installedApps", Value(Data(MAX_STATE_BYTES + 1, '<')))); },
       PROFILE_PAYLOAD_INVALID_MESSAGE},
      {"a payload that is no property list", [&] { return fileWith(setting("hydratedIconState", notAPlist)); },
       PROFILE_PAYLOAD_UNDECODABLE_MESSAGE},
      {"an undecodable payload before an empty one",
       [&] {
         // Size and decoding are checked payload by payload, not in two passes. The baseline comes
         // first and cannot be decoded, so the empty inventory behind it is not reported.
         return fileWith([&](Dictionary& document) {
           document.set("baselineIconState", notAPlist);
           document.set("installedApps", Value(Data{}));
         });
       },
       PROFILE_PAYLOAD_UNDECODABLE_MESSAGE},
      {"an empty payload before an undecodable one",
       [&] {
         // The mirror image of the row above: now the empty payload comes earlier, and its
         // sentence wins over that of the undecodable metrics.
         return fileWith([&](Dictionary& document) {
           document.set("proposedIconState", Value(Data{}));
           document.set("metrics", notAPlist);
         });
       },
       PROFILE_PAYLOAD_INVALID_MESSAGE},
      {"a proposal that decodes to an empty list",
       [] { return fileWith(setting("proposedIconState", payload(Array{}))); }, PROFILE_STATE_INVALID_MESSAGE},
      {"a hydrated state with a page that is no list",
       [] {
         // The first list is sound, so the refusal shows that the elements after it are examined
         // too.
         return fileWith(setting("hydratedIconState", payload(Array{Value(Array{}), Value(Dictionary{})})));
       },
       PROFILE_STATE_INVALID_MESSAGE},
      {"a bad state before bad metrics",
       [] {
         // Both payloads decode, so the shape checks decide, and they look at the states before
         // the metrics.
         return fileWith([](Dictionary& document) {
           document.set("baselineIconState", payload(Value("state")));
           document.set("metrics", payload(Array{}));
         });
       },
       PROFILE_STATE_INVALID_MESSAGE},
      {"metrics that decode to a list", [] { return fileWith(setting("metrics", payload(Array{}))); },
       PROFILE_METRICS_INVALID_MESSAGE},
      {"an inventory that decodes to a dictionary",
       [] { return fileWith(setting("installedApps", payload(Dictionary{}))); }, PROFILE_INVENTORY_INVALID_MESSAGE},
      {"an inventory one record over the limit",
       [] {
         // One record more than the largest inventory that the acceptance test below lets through,
         // so the two rows pin the limit from both sides.
         return fileWith(setting("installedApps", payload(inventoryOf(transport::MAX_INSTALLED_APP_RECORDS + 1))));
       },
       PROFILE_INVENTORY_INVALID_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built outside the guarded call, so that an error while making the file cannot pass for a
    // refusal by checked_profile.
    const Bytes file = c.file();
    EXPECT_EQ(refusal([&] { detail::checked_profile(file); }), c.sentence);
  }
}

TEST(PinnedProfile, ChecksAcceptTheBoundariesAndDecodeThePayloads) {
  // An empty first list, a page of false and an empty page. Loading accepts this state, although
  // require_populated_home_pages would refuse it: blank pages are not judged at this point.
  const Value blankPages(Array{Value(Array{}), Value(Array{Value(false)}), Value(Array{})});
  const Value largestMetrics = metricsEncodedAs(MAX_STATE_BYTES);
  // Checks the fixture itself; if it missed the limit by a byte, the boundary row would prove
  // nothing.
  ASSERT_EQ(tools::encoded_payload(largestMetrics).size(), static_cast<size_t>(MAX_STATE_BYTES));
  struct Case {
    const char* what;
    std::function<Bytes()> file;
    const char* key;
    Value decoded;
  };
  const Case cases[] = {
      {"the shipped XML form", [] { return tools::pinned_profile_file(); }, "proposedIconState",
       tools::pinned_proposed_state()},
      {"a proposal whose pages are blank", [&] { return fileWith(setting("proposedIconState", payload(blankPages))); },
       "proposedIconState", blankPages},
      {"a payload of exactly the decode limit", [&] { return fileWith(setting("metrics", payload(largestMetrics))); },
       "metrics", largestMetrics},
      {"an empty inventory", [] { return fileWith(setting("installedApps", payload(Array{}))); }, "installedApps",
       Value(Array{})},
      {"an inventory of exactly the record limit",
       [] { return fileWith(setting("installedApps", payload(inventoryOf(transport::MAX_INSTALLED_APP_RECORDS)))); },
       "installedApps", inventoryOf(transport::MAX_INSTALLED_APP_RECORDS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = c.file();
    Dictionary loaded;
    // Must stop the row on a refusal, since the next line dereferences "_decoded", which exists
    // only in a loaded profile.
    ASSERT_EQ(refusal([&] { loaded = detail::checked_profile(file); }), "(accepted)");
    EXPECT_TRUE(common::typed_equal(*loaded.find("_decoded")->asDictionary()->find(c.key), c.decoded));
  }
}

// Replaces the decoder with a recording one to see which payloads are handed over. A payload of
// the wrong kind or size is refused before the decoder sees it, while one that the decoder refuses
// is the last it gets.
TEST(PinnedProfile, PayloadsAreDecodedInOrderAndNoneAfterTheFirstRefused) {
  struct Case {
    const char* what;
    Change change;         // the stored payloads
    // Empty means that the recording decoder refuses nothing; keyOf does not return an empty name,
    // so no payload can match it by accident.
    std::string refusing;  // the payload the decoder refuses, if any
    std::vector<std::string> decoded;
    const char* sentence;
  };
  // In the third row two payloads are decoded and the third is text, so the list ends after two.
  // In the fourth the decoder itself refuses the second payload, so the list has two names as
  // well, but the sentence is the undecodable one.
  const Case cases[] = {
      {"every payload sound",
       [](Dictionary&) {},
       "",
       {"baselineIconState", "proposedIconState", "hydratedIconState", "metrics", "installedApps"},
       "(accepted)"},
      {"the first payload empty", setting("baselineIconState", Value(Data{})), "", {}, PROFILE_PAYLOAD_INVALID_MESSAGE},
      {"the third payload given as text",
       setting("hydratedIconState", Value("payload")),
       "",
       {"baselineIconState", "proposedIconState"},
       PROFILE_PAYLOAD_INVALID_MESSAGE},
      {"the second payload refused by the decoder",
       [](Dictionary&) {},
       "proposedIconState",
       {"baselineIconState", "proposedIconState"},
       PROFILE_PAYLOAD_UNDECODABLE_MESSAGE},
      {"the first payload refused by the decoder before a large one",
       setting("metrics", payload(metricsEncodedAs(1024 * 1024))),
       "baselineIconState",
       {"baselineIconState"},
       PROFILE_PAYLOAD_UNDECODABLE_MESSAGE},
      // The inventory after it would be refused with another sentence if it were reached.
      {"the metrics refused by the decoder before an empty inventory",
       setting("installedApps", Value(Data{})),
       "metrics",
       {"baselineIconState", "proposedIconState", "hydratedIconState", "metrics"},
       PROFILE_PAYLOAD_UNDECODABLE_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dictionary document = tools::pinned_profile_document();
    c.change(document);
    // Each payload's bytes differ, so the bytes the decoder is given name the payload.
    const auto keyOf = [&](std::span<const uint8_t> bytes) {
      for (std::string_view key : PROFILE_PAYLOAD_KEYS) {
        const Data* stored = document.find(key)->asData();
        // The null test is needed because one row stores a payload as text, which has no data to
        // compare with.
        if (stored != nullptr && std::equal(bytes.begin(), bytes.end(), stored->begin(), stored->end())) {
          return std::string(key);
        }
      }
      // This name stands in no expected list, so bytes that match no stored payload make the
      // comparison fail visibly.
      return std::string("(unknown)");
    };
    std::vector<std::string> decoded;
    // Handed to checked_profile in place of its usual decoder. Apart from the payload chosen for
    // refusal it passes the bytes on to detail::decode, so the checks that follow work on real
    // values.
    const detail::PayloadDecoder recording = [&](std::span<const uint8_t> bytes) -> std::optional<Value> {
      // Recorded before the refusal is decided, which is why the refused payload itself appears in
      // the expected list.
      decoded.push_back(keyOf(bytes));
      if (decoded.back() == c.refusing) return std::nullopt;
      return detail::decode(bytes);
    };
    const Bytes file = plist::writeBinary(Value(document));
    EXPECT_EQ(refusal([&] { detail::checked_profile(file, recording); }), c.sentence);
    EXPECT_EQ(decoded, c.decoded);
  }
}

TEST(PinnedProfile, TheLoadedProfileIsTheParsedFileWithItsDecodedPayloadsAddedLast) {
  const Dictionary document = tools::pinned_profile_document();
  const Dictionary loaded = detail::checked_profile(tools::pinned_profile_file());

  // Thirteen keys: the twelve stored ones as they stand, then `_decoded`.
  ASSERT_EQ(loaded.size(), 13u);
  // The added key is taken off the end first; what remains is compared as a set of names, so the
  // order among the stored keys is left open here.
  std::vector<std::string> keys = keysOf(loaded);
  EXPECT_EQ(keys.back(), "_decoded");
  keys.pop_back();
  EXPECT_EQ(NameSet(keys.begin(), keys.end()), PROFILE_KEYS);
  // The stored payloads stay in the result as encoded data next to their decoded form; loading
  // adds to the document and replaces nothing.
  for (const auto& [key, value] : document) {
    SCOPED_TRACE(key);
    EXPECT_EQ(*loaded.find(key), value);
  }

  const Dictionary& decoded = *loaded.find("_decoded")->asDictionary();
  // The same sequence in which the payloads are decoded, compared as an ordered list and not as a
  // set.
  EXPECT_EQ(keysOf(decoded), (std::vector<std::string>{"baselineIconState", "proposedIconState", "hydratedIconState",
                                                       "metrics", "installedApps"}));
  EXPECT_TRUE(common::typed_equal(*decoded.find("baselineIconState"), tools::pinned_baseline_state()));
  EXPECT_TRUE(common::typed_equal(*decoded.find("proposedIconState"), tools::pinned_proposed_state()));
  EXPECT_TRUE(common::typed_equal(*decoded.find("hydratedIconState"), tools::pinned_hydrated_state()));
  EXPECT_TRUE(common::typed_equal(*decoded.find("metrics"), tools::pinned_metrics()));
  EXPECT_TRUE(common::typed_equal(*decoded.find("installedApps"), Value(tools::pinned_inventory())));
}

// Ties together the shipped file, the bytes built by tools::pinned_profile_file and the digest
// constant. A change to the profile has to be made in all three, or this test fails.
TEST(PinnedProfile, TheShippedFileIsTheApprovedOneWithMode0600WhereTheModuleLooks) {
  const std::string bytes = testing::readFile(SHIPPED_PROFILE);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), tools::pinned_profile_file());
  EXPECT_EQ(crypto::sha256Hex(bytes), PINNED_PROFILE_SHA256);
  struct stat status {};
  ASSERT_EQ(::stat(SHIPPED_PROFILE.c_str(), &status), 0);
  // The mask keeps the set-user, set-group and sticky bits besides the nine permission bits, so
  // none of those may be set either.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // Two folders above the installed module.
  EXPECT_EQ(detail::default_profile_for(TESSALOOM_GRIDSCRIBE_MODULE), SHIPPED_PROFILE.string());

  const Dictionary loaded = load_profile(SHIPPED_PROFILE.string());
  EXPECT_EQ(loaded.size(), 13u);
  const tools::PinnedDevice device = tools::pinned_device();
  EXPECT_EQ(*loaded.find("device"), Value(Dictionary{{"identifier", Value(device.identifier)},
                                                     {"model", Value(device.model)},
                                                     {"osBuild", Value(device.osBuild)},
                                                     {"osVersion", Value(device.osVersion)}}));
}

// The shipped bytes with one hexadecimal digit of the evidence identifier changed: still
// a sound profile, but not the approved file.
Bytes oneDigitChanged() {
  const std::string bytes = testing::readFile(SHIPPED_PROFILE);
  // Spells out the line break and the tab of the shipped XML, so it depends on that exact layout
  // and not only on the key.
  const std::string marker = "<key>evidenceDispatchID</key>\n\t<string>";
  const size_t at = bytes.find(marker);
  // An expectation, because GoogleTest's fatal assertions can only be used in functions that
  // return void.
  EXPECT_NE(at, std::string::npos);
  std::string changed = bytes;
  char& digit = changed[at + marker.size()];
  // The result is always a different digit and still a valid lower-case one: '0' becomes '1', and
  // anything else, such as 'a', becomes '0'. The length stays the same.
  digit = digit == '0' ? '1' : '0';
  return Bytes(changed.begin(), changed.end());
}

TEST(PinnedProfile, LoadingReadsThePrivateFileAndProvesItsDigestBeforeParsing) {
  const Bytes changed = oneDigitChanged();
  // Shows that the changed file passes all the field and payload checks, so when load_profile
  // refuses it below, the digest is the reason.
  ASSERT_EQ(refusal([&] { detail::checked_profile(changed); }), "(accepted)");

  testing::TempDir temp;
  const auto place = [&](const std::string& name, const Bytes& bytes, mode_t mode) {
    const fs::path path = temp / name;
    testing::writeFile(path, std::string(bytes.begin(), bytes.end()));
    // The mode is set after writing, so it does not depend on the umask of the process that runs
    // the tests.
    fs::permissions(path, static_cast<fs::perms>(mode));
    return path.string();
  };
  const std::string approvedText = testing::readFile(SHIPPED_PROFILE);
  const Bytes approved(approvedText.begin(), approvedText.end());
  struct Case {
    const char* what;
    std::function<std::string()> path;
    const char* sentence;
  };
  // The rows also show the order of the steps: the path must be absolute, the file must open, its
  // mode must be private, and then the digest is compared.
  const Case cases[] = {
      {"the approved bytes, by a path with '.' and doubled separators",
       [&] {
         // The path returned below is spelled with extra separators and a "." step, and is
         // accepted as it is; the check demands an absolute path, not a normalized one.
         place("approved.plist", approved, 0600);
         return "/" + temp.path().string() + "//./approved.plist";
       },
       "(accepted)"},
      {"a relative path", [] { return std::string("profile.plist"); }, "A required absolute path is invalid."},
      {"no file", [&] { return (temp / "missing.plist").string(); }, "A private input file could not be opened."},
      {"one byte changed", [&] { return place("changed.plist", changed, 0600); },
       "The pinned private profile did not match its approved digest."},
      {"the approved bytes readable by others", [&] { return place("open.plist", approved, 0644); },
       "A private input file has unexpected permissions."},
      // The mode is refused before any digest: a changed file gets the same sentence.
      {"one byte changed and readable by others", [&] { return place("open-changed.plist", changed, 0644); },
       "A private input file has unexpected permissions."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.path();
    EXPECT_EQ(refusal([&] { load_profile(path); }), c.sentence);
  }
}

// The device emulator playing the pinned phone, read through the installed device
// libraries: what it shows in each recorded state is what the shipped profile recorded.
TEST(PinnedProfile, TheEmulatedPinnedPhoneMatchesTheShippedProfile) {
  const std::string libraryDir = "/usr/lib/x86_64-linux-gnu/";
  const common::LibraryPaths libraries = {{"imobiledevice", libraryDir + "libimobiledevice-1.0.so.6"},
                                          {"usbmuxd", libraryDir + "libusbmuxd-2.0.so.6"},
                                          {"plist", libraryDir + "libplist-2.0.so.3"}};
  // The test is skipped, not failed, on a machine without the device libraries, because the
  // emulator is read through the real ones.
  for (const auto& [name, path] : libraries) {
    if (!fs::exists(path)) GTEST_SKIP() << "the device libraries are not installed";
  }
  const Dictionary profile = load_profile(SHIPPED_PROFILE.string());
  // Pairs each state that the phone shows with the name that the observation must report; the name
  // is also the profile key of that state.
  const struct {
    Value shown;
    const char* matched;
  } cases[] = {{tools::pinned_baseline_state(), "baselineIconState"},
               {tools::pinned_proposed_state(), "proposedIconState"},
               {tools::pinned_hydrated_state(), "hydratedIconState"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.matched);
    // A new scenario and a new emulator for each state, so nothing from an earlier read can
    // influence the next.
    testing::device_emulator::ScenarioBuilder phone = testing::pinnedPhoneScenario();
    phone.iconState(c.shown);
    // The order of these declarations matters, since they are destroyed in reverse: the address
    // override is undone first, then the emulator ends, and its folder goes last.
    testing::TempDir dir;
    const auto emulator = testing::device_emulator::EmulatorProcess::start(phone.build(), dir.path());
    const testing::device_emulator::UsbmuxdAddressOverride address(emulator.socketAddress());
    const Dictionary read = transport::read_customization(phone.udid(), libraries);
    // Besides the icon state, the read brings whatever else validated_observation compares with
    // the profile, so a match here means that the emulated phone and the shipped file agree.
    EXPECT_EQ(detail::validated_observation(read, profile).matchedState, c.matched);
  }
}

}  // namespace
}  // namespace tessaloom::gridscribe
