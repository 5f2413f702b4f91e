/*
 * Checks how a device layout state is identified, written to JSON, read back and derived from a
 * captured layout. The tables start each row from a fresh valid sample and apply a small change to
 * it, so a failing row points at one rule. Bad JSON is reported by the key at fault, while an
 * unusable capture is reported as wrongDevice or invalidState. The throwing and the optional form
 * of the capture conversion are run on the same inputs and must agree.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/ThrownError.h"

using namespace tessaloom;
using model::DeviceLayoutIdentity;
using model::DeviceLayoutState;
using tessaloom::testing::thrownError;
using tessaloom::testing::thrownErrorCase;
using ::testing::Optional;
using ::testing::Property;

namespace {

DeviceLayoutIdentity sampleIdentity() { return {"00008110-001A2B3C4D5E801E", "iPhone14,5", "17.5", "21F79"}; }

DeviceLayoutState sampleState() {
  // The length is given because the text contains a zero byte; without it the string would end
  // after the 8 bytes of "bplist00" instead of holding all 10. The zero and 0xff bytes also make
  // sure that the state is handled as raw data and not as text.
  return {sampleIdentity(), model::Bytes::fromString(std::string("bplist00\x00\xff", 10)),
          model::Bytes::fromString("ab"), 730000000.123456789};
}

}  // namespace

TEST(DeviceLayoutStateTests, IdentityValidityCountsBytes) {
  const std::string threeByteChar = "\xE2\x82\xAC";  // U+20AC
  std::string threeByteText;
  // 342 characters of 3 bytes each make 1026 bytes: few enough as characters, but over the
  // 1024-byte limit.
  for (int i = 0; i < 342; ++i) threeByteText += threeByteChar;

  // The identifier is tried on both sides of its limit, 1024 bytes accepted and 1025 refused, and
  // each of the four fields is refused when empty.
  const struct {
    const char* name;
    std::function<void(DeviceLayoutIdentity&)> change;
    bool valid;
  } cases[] = {
      {"sample", [](DeviceLayoutIdentity&) {}, true},
      {"identifier of 1024 bytes", [](DeviceLayoutIdentity& i) { i.identifier = std::string(1024, 'a'); }, true},
      {"identifier of 1025 bytes", [](DeviceLayoutIdentity& i) { i.identifier = std::string(1025, 'a'); }, false},
      {"model of 342 three-byte characters", [&](DeviceLayoutIdentity& i) { i.model = threeByteText; }, false},
      {"empty identifier", [](DeviceLayoutIdentity& i) { i.identifier.clear(); }, false},
      {"empty model", [](DeviceLayoutIdentity& i) { i.model.clear(); }, false},
      {"empty osVersion", [](DeviceLayoutIdentity& i) { i.osVersion.clear(); }, false},
      {"empty osBuild", [](DeviceLayoutIdentity& i) { i.osBuild.clear(); }, false},
  };
  for (const auto& c : cases) {
    DeviceLayoutIdentity identity = sampleIdentity();
    c.change(identity);
    EXPECT_EQ(model::isValidIdentity(identity), c.valid) << c.name;
  }
}

TEST(DeviceLayoutStateTests, DeviceNamespaceHashesTheIdentifierAlone) {
  DeviceLayoutIdentity identity{"abc", "iPhone14,5", "17.5", "21F79"};
  // This is the SHA-256 digest of the three bytes "abc" in lower-case hex. Hashing a prefix, a
  // separator or another field along with the identifier would change it.
  EXPECT_EQ(model::deviceNamespace(identity), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  DeviceLayoutIdentity updated = identity;
  // An OS update makes the identity unequal but must leave the namespace alone, or anything stored
  // under it would no longer be found for the same device.
  updated.osVersion = "18.0";
  EXPECT_NE(updated, identity);
  EXPECT_EQ(model::deviceNamespace(updated), model::deviceNamespace(identity));
}

TEST(DeviceLayoutStateTests, EqualityIncludesTheObservationTime) {
  DeviceLayoutState later = sampleState();
  // Identity, icon state and metrics stay equal, so the one-second difference alone has to make
  // the states unequal.
  later.observedAt += 1;
  EXPECT_NE(later, sampleState());
  EXPECT_EQ(DeviceLayoutState(sampleState()), sampleState());
}

TEST(DeviceLayoutStateTests, JsonRoundTripsAndUsesStandardBase64) {
  const DeviceLayoutState state = sampleState();
  const nlohmann::json json = model::toJson(state);
  // The metrics are the two bytes "ab", which do not fill a three-byte Base64 group, so the
  // closing "=" shows that padding is written.
  EXPECT_EQ(json["metrics"], "YWI=");
  EXPECT_EQ(json["identity"]["osBuild"], "21F79");
  // Going through dump and parse tests the printed text too: the fractional observation time must
  // come back as exactly the same double, since equality includes it.
  EXPECT_EQ(model::deviceLayoutStateFromJson(nlohmann::json::parse(json.dump())), state);

  nlohmann::json extra = json;
  // Unknown keys are ignored both at the top level and inside identity, so JSON carrying
  // additional fields can still be read.
  extra["unknown"] = 1;
  extra["identity"]["alsoUnknown"] = "x";
  EXPECT_EQ(model::deviceLayoutStateFromJson(extra), state);
}

// A fault inside the identity object is named by a dotted path such as "identity.osBuild". If
// identity itself has the wrong type, the key is plain "identity".
TEST(DeviceLayoutStateTests, JsonDecodingNamesTheBadKey) {
  const nlohmann::json json = model::toJson(sampleState());
  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    const char* key;
  } cases[] = {
      {"no metrics", [](nlohmann::json& j) { j.erase("metrics"); }, "metrics"},
      {"no observedAt", [](nlohmann::json& j) { j.erase("observedAt"); }, "observedAt"},
      {"observedAt as text", [](nlohmann::json& j) { j["observedAt"] = "1"; }, "observedAt"},
      {"icon state not Base64", [](nlohmann::json& j) { j["iconState"] = "YWI"; }, "iconState"},
      {"no osBuild", [](nlohmann::json& j) { j["identity"].erase("osBuild"); }, "identity.osBuild"},
      {"identity not an object", [](nlohmann::json& j) { j["identity"] = 1; }, "identity"},
  };
  for (const auto& c : cases) {
    // Each row edits its own copy, so a key erased by one row is present again for the next.
    nlohmann::json changed = json;
    c.change(changed);
    // Optional matches only when there is a value, so a decode that throws nothing fails here as
    // well as one that names another key.
    EXPECT_THAT(thrownError<model::DeviceLayoutStateDecodeError>([&] { model::deviceLayoutStateFromJson(changed); }),
                Optional(Property(&model::DeviceLayoutStateDecodeError::key, c.key)))
        << c.name;
  }
}

TEST(DeviceLayoutStateTests, CapturedLayoutYieldsItsStateUnchanged) {
  tessaloom::testing::CapturedDeviceFacts facts;
  facts.uniqueDeviceID = "00008110-001a2B3c4D5E801E";  // mixed case is kept
  // The expected identity below takes its identifier from these facts, so letter case must pass
  // through the capture metadata untouched.
  model::Layout captured = tessaloom::testing::makeCapturedLayout(facts);
  // An XML icon state stays XML: the captured bytes are kept, not re-encoded.
  captured.opaqueState = model::Bytes(plist::writeXml(plist::readBinary(captured.opaqueState)));

  const DeviceLayoutState state = model::capturedDeviceLayoutState(captured);
  EXPECT_EQ(state.identity, (DeviceLayoutIdentity{facts.uniqueDeviceID, "iPhone14,5", "17.5", "21F79"}));
  EXPECT_EQ(state.iconState, captured.opaqueState);
  EXPECT_EQ(state.metrics, captured.acquisition->reportedMetrics);
  // The fraction .25 has an exact binary form, so comparing with plain equality is sound here.
  EXPECT_EQ(state.observedAt, 730000000.25);
  // A second conversion gives an equal state, observation time included, so that time has to come
  // from the capture and not from the clock.
  EXPECT_EQ(model::capturedDeviceLayoutState(captured), state);
  EXPECT_EQ(model::tryCapturedDeviceLayoutState(captured), state);
}

// Rows where a fact about the device or the capture is absent, malformed or contradictory expect
// wrongDevice. Rows where bytes are empty or cannot be read expect invalidState.
TEST(DeviceLayoutStateTests, CapturedLayoutRefusals) {
  using Case = model::ApplyRecoveryError::Case;
  // Starts from complete fixture metadata, lets the row edit the dictionary in place and encodes
  // it again as a binary property list. The result stays readable, so the edited entry and not the
  // encoding causes the refusal.
  const auto metadataWith = [](auto change) {
    plist::Value metadata = tessaloom::testing::makeCaptureMetadata();
    change(*metadata.asDictionary());
    return model::Bytes(plist::writeBinary(metadata));
  };
  using Change = std::function<void(model::Layout&)>;
  const struct {
    const char* name;
    Change change;
    Case expected;
  } cases[] = {
      {"no provenance", [](model::Layout& l) { l.acquisition.reset(); }, Case::wrongDevice},
      {"format version 1", [](model::Layout& l) { l.acquisition->formatVersion = "1"; }, Case::wrongDevice},
      {"other source", [](model::Layout& l) { l.acquisition->source = "springboardservices"; }, Case::wrongDevice},
      {"no capture time", [](model::Layout& l) { l.acquisition->capturedAt.reset(); }, Case::wrongDevice},
      {"no model", [](model::Layout& l) { l.acquisition->deviceModel.reset(); }, Case::wrongDevice},
      {"no os version", [](model::Layout& l) { l.acquisition->osVersion.reset(); }, Case::wrongDevice},
      {"no os build", [](model::Layout& l) { l.acquisition->osBuild.reset(); }, Case::wrongDevice},
      {"metadata not a dictionary",
       [](model::Layout& l) {
         // An empty array is a readable property list of the wrong type, which counts as
         // wrongDevice; the unreadable metadata further down counts as invalidState.
         l.acquisition->captureMetadata = model::Bytes(plist::writeBinary(plist::Value(plist::Array{})));
       },
       Case::wrongDevice},
      {"no device identifier",
       [&](model::Layout& l) {
         l.acquisition->captureMetadata = metadataWith([](plist::Dictionary& d) {
           // Drops the one key by copying all others into a new dictionary, which then replaces
           // the original.
           plist::Dictionary without;
           for (const auto& [k, v] : d) {
             if (k != "UniqueDeviceID") without.set(k, v);
           }
           d = without;
         });
       },
       Case::wrongDevice},
      {"device identifier not text",
       [&](model::Layout& l) {
         l.acquisition->captureMetadata =
             metadataWith([](plist::Dictionary& d) { d.set("UniqueDeviceID", plist::Value::integer(1)); });
       },
       Case::wrongDevice},
      {"device identifier with trailing blank",
       [&](model::Layout& l) {
         // The blank is neither trimmed nor accepted: an identifier ending in one is refused
         // outright.
         l.acquisition->captureMetadata =
             metadataWith([](plist::Dictionary& d) { d.set("UniqueDeviceID", plist::Value("00008110 ")); });
       },
       Case::wrongDevice},
      {"model with trailing blank on both sides",
       [&](model::Layout& l) {
         // The provenance and the metadata get the same value, so they agree and the trailing
         // blank itself must cause the refusal. With only one side changed, the row would merely
         // repeat the mismatch check.
         l.acquisition->deviceModel = "iPhone14,5 ";
         l.acquisition->captureMetadata =
             metadataWith([](plist::Dictionary& d) { d.set("ProductType", plist::Value("iPhone14,5 ")); });
       },
       Case::wrongDevice},
      {"empty os version on both sides",
       [&](model::Layout& l) {
         // Both sides are empty and therefore equal, which shows that agreement is not enough: the
         // version must also have a value.
         l.acquisition->osVersion = "";
         l.acquisition->captureMetadata =
             metadataWith([](plist::Dictionary& d) { d.set("ProductVersion", plist::Value("")); });
       },
       Case::wrongDevice},
      {"build differs in case",
       [&](model::Layout& l) {
         // The provenance still says 21F79, so 21f79 here shows that builds are compared with
         // regard to case.
         l.acquisition->captureMetadata =
             metadataWith([](plist::Dictionary& d) { d.set("BuildVersion", plist::Value("21f79")); });
       },
       Case::wrongDevice},
      {"model differs",
       [&](model::Layout& l) {
         l.acquisition->captureMetadata =
             metadataWith([](plist::Dictionary& d) { d.set("ProductType", plist::Value("iPhone15,2")); });
       },
       Case::wrongDevice},
      {"os version not text",
       [&](model::Layout& l) {
         // A real number 17.5 is not converted to the text "17.5", even though it would read the
         // same.
         l.acquisition->captureMetadata =
             metadataWith([](plist::Dictionary& d) { d.set("ProductVersion", plist::Value::real(17.5)); });
       },
       Case::wrongDevice},
      {"empty capture metadata", [](model::Layout& l) { l.acquisition->captureMetadata = {}; }, Case::invalidState},
      {"unreadable capture metadata",
       [](model::Layout& l) { l.acquisition->captureMetadata = model::Bytes::fromString("{ a = b; }"); },
       Case::invalidState},
      {"empty icon state", [](model::Layout& l) { l.opaqueState = {}; }, Case::invalidState},
      {"unreadable metrics",
       [](model::Layout& l) { l.acquisition->reportedMetrics = model::Bytes::fromString("metrics"); },
       Case::invalidState},
  };
  for (const auto& c : cases) {
    model::Layout captured = tessaloom::testing::makeCapturedLayout();
    c.change(captured);
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { model::capturedDeviceLayoutState(captured); }),
              c.expected)
        << c.name;
    // The optional form gives no value for either kind of refusal, so a caller that needs the
    // reason has to use the throwing one.
    EXPECT_EQ(model::tryCapturedDeviceLayoutState(captured), std::nullopt) << c.name;
  }
}
