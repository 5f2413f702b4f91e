// The modern payload check of the single folder removal: the encoder's payload passes,
// and a payload, a grid or a page binding that says anything else is refused.
#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderRemovalOnlyFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

namespace Removal = FolderRemovalOnlyProjection;
namespace sb = testing::springboard;
using encoders::RicherLayoutDraftProposal;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using ErrorCase = DedicatedLayoutBridgeErrorCase;

// find gives read-only access, so the const is cast away to edit the entry in place. The
// dictionary passed in must itself be mutable, and the key must exist with a value of this kind,
// since neither is tested here.
Dictionary& dictionaryAt(Dictionary& dictionary, const std::string& key) {
  return const_cast<Dictionary&>(*dictionary.find(key)->asDictionary());
}

Array& arrayAt(Dictionary& dictionary, const std::string& key) {
  return const_cast<Array&>(*dictionary.find(key)->asArray());
}

// The inputs of the check as the profile hands them over for the encoded "Games" removal.
class FolderRemovalPayload : public ::testing::Test {
 public:
  // The members below are copied or derived from this one in order, so it has to come first. Tests
  // change the copies and leave removal as it was encoded.
  testing::EncodedFolderRemoval removal = testing::encodeGamesRemoval();
  model::DeviceLayoutState state = removal.home.state;
  RicherLayoutDraftProposal proposal = removal.proposal;
  // The folder stood at raw index 1 of the second page, and its children are to land in cells 1
  // and 4 of that page. These values must agree with the encoded proposal, or every test would be
  // refused.
  Removal::Profile profile{
      proposal.baselinePageIDs[1], 1, "Games", {"app.g1", "app.g2"}, {{"app.g1", 1}, {"app.g2", 4}}};
  std::set<std::string> directApps = proposal.fixedAppIDs;
  // The map keeps page and cell for each app. It is built once, so a later change to the
  // proposal's locations would not reach it.
  Removal::PinMap pins = [this] {
    Removal::PinMap map;
    for (const auto& location : proposal.fixedLocations) map[location.appID] = {location.pageID, location.cellIndex};
    return map;
  }();
  std::set<std::string> knownApps = [this] {
    std::set<std::string> ids;
    for (const model::App& app : *removal.home.read.apps) ids.insert(app.id);
    return ids;
  }();

  // An empty result means that the payload passed. The check reads the current members, so a test
  // changes a member and calls this again.
  std::optional<ErrorCase> check() const {
    return testing::thrownErrorCase<DedicatedLayoutBridgeError>(
        [&] { Removal::validateModernPayload(state, proposal, profile, directApps, pins, knownApps); });
  }
  // The check of the proposal with its payload edited.
  std::optional<ErrorCase> checkPayload(const std::function<void(Dictionary&)>& edit) {
    Dictionary payload = *plist::read(proposal.modernWirePayload).asDictionary();
    edit(payload);
    // The edited payload must be put into the member, because check reads it from there. The
    // original bytes are put back afterwards, so several edits in one test do not build on each
    // other.
    const std::vector<uint8_t> original = proposal.modernWirePayload;
    proposal.modernWirePayload = plist::writeBinary(Value(payload));
    const std::optional<ErrorCase> result = check();
    proposal.modernWirePayload = original;
    return result;
  }
  // The UUID is looked up at each call and follows a changed binding, so a test that needs the old
  // one has to save it first.
  std::string uuidOf(size_t page) const { return proposal.trialPageUUIDBindings.at(proposal.baselinePageIDs[page]); }
};

TEST_F(FolderRemovalPayload, TheEncodersPayloadPasses) { EXPECT_EQ(check(), std::nullopt); }

TEST_F(FolderRemovalPayload, ThePhoneMustReportAFourBySixGridAndADockOfFour) {
  const std::vector<std::pair<const char*, Dictionary>> refused = {
      {"a Dock of 5", sb::metrics(4, 6, 5)},
      {"5 columns", sb::metrics(5, 6, 4)},
      {"columns as true", Dictionary{{"homeScreenIconColumns", Value(true)},
                                     {"homeScreenIconRows", Value::integer(6)},
                                     {"homeScreenIconDockMaxCount", Value::integer(4)}}},
      {"rows as text", Dictionary{{"homeScreenIconColumns", Value::integer(4)},
                                  {"homeScreenIconRows", Value("6")},
                                  {"homeScreenIconDockMaxCount", Value::integer(4)}}},
      {"rows missing",
       Dictionary{{"homeScreenIconColumns", Value::integer(4)}, {"homeScreenIconDockMaxCount", Value::integer(4)}}},
  };
  // Each round replaces the metrics as a whole, so nothing of the previous case remains.
  for (const auto& [name, metrics] : refused) {
    SCOPED_TRACE(name);
    state.metrics = plist::writeBinary(Value(metrics));
    EXPECT_EQ(check(), ErrorCase::collateralChange);
  }
  // Whole real numbers count as integers, so 4.0 passes where true and the text "6" were refused
  // above.
  state.metrics = plist::writeBinary(Value(Dictionary{{"homeScreenIconColumns", Value::real(4.0)},
                                                      {"homeScreenIconRows", Value::real(6.0)},
                                                      {"homeScreenIconDockMaxCount", Value::real(4.0)}}));
  EXPECT_EQ(check(), std::nullopt);
  state.metrics = plist::writeBinary(Value(Array{}));
  EXPECT_EQ(check(), ErrorCase::collateralChange);
}

TEST_F(FolderRemovalPayload, ThePayloadHoldsExactlyItsFourKeysOfTheirKinds) {
  const std::vector<std::pair<const char*, std::function<void(Dictionary&)>>> refused = {
      {"a fifth key", [](Dictionary& p) { p.set("extra", Value(true)); }},
      {"no listMetadata",
       [](Dictionary& p) {
         // The key is left out by copying the other three and assigning the copy to the payload.
         Dictionary copy;
         for (const auto& [key, value] : p) {
           if (key != "listMetadata") copy.set(key, value);
         }
         p = copy;
       }},
      {"a Dock that is no list", [](Dictionary& p) { p.set("buttonBar", Value(Dictionary{})); }},
      {"a page that is no list", [](Dictionary& p) { arrayAt(p, "iconLists")[0] = Value("page"); }},
      {"a page identifier that is no text",
       [](Dictionary& p) { arrayAt(p, "listUniqueIdentifiers")[0] = Value(true); }},
      {"a metadata entry that is no dictionary",
       [this](Dictionary& p) { dictionaryAt(p, "listMetadata").set(uuidOf(0), Value(Array{})); }},
      {"a page missing", [](Dictionary& p) { arrayAt(p, "iconLists").pop_back(); }},
      {"an identifier missing", [](Dictionary& p) { arrayAt(p, "listUniqueIdentifiers").pop_back(); }},
      {"the Dock reordered", [](Dictionary& p) { std::swap(arrayAt(p, "buttonBar")[0], arrayAt(p, "buttonBar")[1]); }},
      {"a page entry more",
       [](Dictionary& p) {
         // The empty slot behind app.c1 changes nothing that can be seen on the page, but the
         // lists are compared entry by entry and their length counts.
         arrayAt(p, "iconLists")[2] = Value(Array{Value("app.c1"), Value(false)});
       }},
      {"the unchanged page's widget written as its identifier",
       [](Dictionary& p) {
         Array& page = const_cast<Array&>(*arrayAt(p, "iconLists")[0].asArray());
         // The widget has to stay a full record. Only apps are shortened to their identifier in
         // the payload.
         page[2] = Value("widget.clock");
       }},
      {"a child written as a dictionary",
       [](Dictionary& p) {
         Array& page = const_cast<Array&>(*arrayAt(p, "iconLists")[1].asArray());
         // This is the opposite case: an app whose bundle identifier matches is expected as bare
         // text, so its full record is refused although it names the same app.
         page[1] = Value(sb::app("app.g1"));
       }},
  };
  for (const auto& [name, edit] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(checkPayload(edit), ErrorCase::collateralChange);
  }
  // Bytes that are no property list give the reader's own error, so this case cannot go through
  // the table above, which expects collateralChange.
  proposal.modernWirePayload = {1, 2, 3};
  EXPECT_TRUE(testing::thrownError<plist::PlistError>(
      [&] { Removal::validateModernPayload(state, proposal, profile, directApps, pins, knownApps); }));
}

// The payload names page `page` by `text`, its metadata entry included.
void renamePage(Dictionary& payload, size_t page, const std::string& text) {
  Value& id = arrayAt(payload, "listUniqueIdentifiers")[page];
  // The old text is copied first, because id refers into the payload and is overwritten at the
  // end, while the loop still needs the old key.
  const std::string old = *id.asString();
  Dictionary& metadata = dictionaryAt(payload, "listMetadata");
  // A key cannot be changed in place, so the metadata is rebuilt with the one key exchanged and
  // its value carried over.
  Dictionary renamed;
  for (const auto& [key, value] : metadata) renamed.set(key == old ? text : key, value);
  metadata = renamed;
  id = Value(text);
}

std::string upper(std::string text) {
  // The cast to unsigned char is required, because std::toupper is undefined for a negative char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(FolderRemovalPayload, PagesAreBoundToDistinctTrialUuidsInAnyLetterCase) {
  // The bindings keep their original letter case while the payload's identifiers and metadata keys
  // become upper case, so the two sides match only when case is ignored.
  EXPECT_EQ(checkPayload([&](Dictionary& p) {
              for (size_t i = 0; i < proposal.baselinePageIDs.size(); ++i) renamePage(p, i, upper(uuidOf(i)));
            }),
            std::nullopt);

  const std::string page0 = proposal.baselinePageIDs[0];
  const std::string uuid = uuidOf(0);
  std::string noHyphens;
  for (char c : uuid) {
    if (c != '-') noHyphens += c;
  }
  // Each text is written to both the binding and the payload, so the two agree and the text itself
  // is at fault. The first three are not in the hyphenated form of a UUID; the last is the second
  // page's UUID again in upper case.
  for (const std::string& binding : {noHyphens, "{" + uuid + "}", std::string("page"), upper(uuidOf(1))}) {
    SCOPED_TRACE(binding);
    // checkPayload restores only the payload, so the changed binding has to be undone here.
    const RicherLayoutDraftProposal saved = proposal;
    proposal.trialPageUUIDBindings[page0] = binding;
    EXPECT_EQ(checkPayload([&](Dictionary& p) { renamePage(p, 0, binding); }), ErrorCase::collateralChange);
    proposal = saved;
  }

  const RicherLayoutDraftProposal saved = proposal;
  // The payload is untouched and every real page is still bound correctly. One binding for a page
  // outside the baseline is enough for a refusal.
  proposal.trialPageUUIDBindings["unknown page"] = "00000000-0000-4000-8000-0000000000FF";
  EXPECT_EQ(check(), ErrorCase::collateralChange);
  proposal = saved;
  proposal.trialPageUUIDBindings[page0] = "00000000-0000-4000-8000-0000000000FF";
  EXPECT_EQ(check(), ErrorCase::collateralChange);  // the payload names the page by its old UUID
}

TEST_F(FolderRemovalPayload, PageMetadataRepeatsExactlyThePinsOfEachPage) {
  // The reference leads into the payload being edited, so setting a key through it changes the
  // pins written for that page.
  const auto locationsOf = [&](Dictionary& p, size_t page) -> Dictionary& {
    return dictionaryAt(dictionaryAt(dictionaryAt(p, "listMetadata"), uuidOf(page)), "fixedLocations");
  };
  // The edits below rely on this cell: 4.0 is the same number in another form, while 4.5 and 5 are
  // different positions.
  ASSERT_EQ(pins.at("app.g2").cellIndex, 4);
  EXPECT_EQ(checkPayload([&](Dictionary& p) { locationsOf(p, 1).set("app.g2", Value::real(4.0)); }), std::nullopt);
  const std::vector<std::pair<const char*, std::function<void(Dictionary&)>>> refused = {
      {"a fraction", [&](Dictionary& p) { locationsOf(p, 1).set("app.g2", Value::real(4.5)); }},
      {"true", [&](Dictionary& p) { locationsOf(p, 1).set("app.g2", Value(true)); }},
      {"text", [&](Dictionary& p) { locationsOf(p, 1).set("app.g2", Value("4")); }},
      {"another cell", [&](Dictionary& p) { locationsOf(p, 1).set("app.g2", Value::integer(5)); }},
      {"an app more", [&](Dictionary& p) { locationsOf(p, 1).set("app.c1", Value::integer(5)); }},
      {"rows of 5",
       [&](Dictionary& p) {
         // The pins themselves stay the same. The grid size stored beside them has to be right as
         // well.
         dictionaryAt(dictionaryAt(p, "listMetadata"), uuidOf(1)).set("fixedLocationsGridRows", Value::integer(5));
       }},
      {"a key more",
       [&](Dictionary& p) { dictionaryAt(dictionaryAt(p, "listMetadata"), uuidOf(1)).set("extra", Value(true)); }},
      {"an entry under an unknown page",
       [&](Dictionary& p) {
         dictionaryAt(p, "listMetadata").set("00000000-0000-4000-8000-0000000000FF", Value(Dictionary{}));
       }},
  };
  for (const auto& [name, edit] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(checkPayload(edit), ErrorCase::collateralChange);
  }

  // Without pins on page 2, its metadata entry is one too many; without the entry, it passes.
  pins.erase("app.c1");
  // The app must leave both collections, since the pins and the direct apps have to cover the same
  // apps. Otherwise the refusal below would not be about the metadata.
  directApps.erase("app.c1");
  EXPECT_EQ(check(), ErrorCase::collateralChange);
  EXPECT_EQ(checkPayload([&](Dictionary& p) {
              Dictionary& metadata = dictionaryAt(p, "listMetadata");
              Dictionary kept;
              for (const auto& [key, value] : metadata) {
                if (key != uuidOf(2)) kept.set(key, value);
              }
              metadata = kept;
            }),
            std::nullopt);
}

TEST_F(FolderRemovalPayload, PinsMustAgreeWithTheProfileAndTheDirectApps) {
  Removal::Profile moved = profile;
  // The pins and the payload still say cell 4 for app.g2, so only the profile's copy disagrees.
  moved.childTargetPins["app.g2"] = 5;
  EXPECT_EQ(testing::thrownErrorCase<DedicatedLayoutBridgeError>(
                [&] { Removal::validateModernPayload(state, proposal, moved, directApps, pins, knownApps); }),
            ErrorCase::collateralChange);
  // The fixture's own profile is used again here. The set now names one direct app more than there
  // are pins.
  directApps.insert("app.t1");
  EXPECT_EQ(check(), ErrorCase::collateralChange);
}

TEST_F(FolderRemovalPayload, EveryAppMustBeKnownAndEachRecordTakesItsModernForm) {
  for (const char* unknown : {"app.dock.a", "app.a1", "app.t2"}) {  // Dock, page, folder child
    SCOPED_TRACE(unknown);
    // The copy starts from the full set each time, so exactly one app is unknown per round.
    std::set<std::string> fewer = knownApps;
    fewer.erase(unknown);
    EXPECT_EQ(testing::thrownErrorCase<DedicatedLayoutBridgeError>(
                  [&] { Removal::validateModernPayload(state, proposal, profile, directApps, pins, fewer); }),
              ErrorCase::collateralChange);
  }

  // Dock records of the baseline: one whose bundle identifier differs, one without.
  Array lists = *plist::read(state.iconState.vector()).asArray();
  // The root of the icon state is a list with the Dock at index 0 and the pages behind it.
  Array dock = *lists[0].asArray();
  Dictionary otherBundle = sb::app("app.dock.a");
  otherBundle.set("bundleIdentifier", Value("com.example.dock"));
  dock[0] = Value(otherBundle);
  // Without a bundle identifier nothing contradicts the display identifier, so the encoder's entry
  // for app.dock.b still fits and needs no edit below.
  dock[1] = Value(Dictionary{{"displayIdentifier", Value("app.dock.b")}});
  lists[0] = Value(dock);
  state.iconState = plist::writeBinary(Value(lists));
  // A record whose two identifiers differ cannot be shortened to one text, so its modern form is a
  // dictionary with both of them and the icon type.
  const Dictionary typed{{"iconType", Value("app")},
                         {"displayIdentifier", Value("app.dock.a")},
                         {"bundleIdentifier", Value("com.example.dock")}};
  EXPECT_EQ(checkPayload([&](Dictionary& p) { arrayAt(p, "buttonBar")[0] = Value(typed); }), std::nullopt);
  EXPECT_EQ(check(), ErrorCase::collateralChange);  // still the bare identifier

  // A record whose "iconType" is no text has no modern form.
  Dictionary untyped = sb::app("app.dock.c");
  untyped.set("iconType", Value::integer(1));
  dock[2] = Value(untyped);
  lists[0] = Value(dock);
  state.iconState = plist::writeBinary(Value(lists));
  // The first Dock entry gets the form that has just passed, which leaves the third record as the
  // only reason for the refusal.
  EXPECT_EQ(checkPayload([&](Dictionary& p) { arrayAt(p, "buttonBar")[0] = Value(typed); }),
            ErrorCase::collateralChange);
}

}  // namespace
}  // namespace tessaloom::projections
