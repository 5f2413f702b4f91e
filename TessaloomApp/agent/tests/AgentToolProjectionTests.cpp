// The small shapes every tool shares: preferences, phones and recent Reads, and the JSON
// accessors.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentDeviceProjections.h"
#include "TessaloomApp/agent/AgentPreferences.h"
#include "TessaloomApp/agent/AgentToolHelpers.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/ReaderConfigurationFixtures.h"

namespace tessaloom {
namespace {

using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;

// Takes the braces directly, so expected objects can be written inline. EXPECT_EQ then compares
// the whole object, and an extra or missing member fails as surely as a wrong value.
JSONValue projectionObject(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
  return JSONValue(JSONObject(members));
}

// Default facts of the captured device fixture. The reader and recent-read tests rely on a loaded
// read reporting this same identifier.
const std::string kPhone = testing::CapturedDeviceFacts{}.uniqueDeviceID;

// Mixes values set through the analysis model, the consent flag and the preference store, then
// changes the store under a live model to show how the panel flag is read.
TEST(AgentPreferences, PreferenceObjectReadsTheModelAndTheStore) {
  testing::AgentToolHarness harness;
  harness.workspace.analytics->consent = true;
  workspace::WorkspaceModel& model = harness.make();
  model.analysis().setOrganizationMode(editor::OrganizationMode::preserveMyOrganization);
  model.analysis().setPlacementPreference(optimizer::PlacementPreference::topLeftPacked);
  model.analysis().setKeepDockAppsUnchanged(false);
  // Builds the projection afresh on each call, so edits made to the store between calls are
  // visible.
  const auto panel = [&] { return agent::preferencesJSON(model).member("showOptimizationPanel"); };

  // Nothing here sets pageOrderMinimizesSwipes or showOptimizationPanel, so their true values come
  // from the defaults.
  EXPECT_EQ(agent::preferencesJSON(model), projectionObject({{"keepDockAppsUnchanged", JSONValue(false)},
                                                             {"pageOrderMinimizesSwipes", JSONValue(true)},
                                                             {"showOptimizationPanel", JSONValue(true)},
                                                             {"shareAnonymousUsageAnalytics", JSONValue(true)},
                                                             {"organizationMode", JSONValue("preserveMyOrganization")},
                                                             {"placement", JSONValue("topLeftPacked")}}));
  // A stored value that is not a boolean is ignored: the text "no" leaves the flag at true instead
  // of being read as false.
  harness.preferences->others["com.tessaloom.showOptimizationPanel"] = "no";
  EXPECT_EQ(panel(), JSONValue(true));
  // Removes the text entry first, leaving the boolean as the sole value under this key.
  harness.preferences->others.clear();
  harness.preferences->bools["com.tessaloom.showOptimizationPanel"] = false;
  EXPECT_EQ(panel(), JSONValue(false));
}

TEST(AgentPreferences, WireNamesParseExactly) {
  // The parser takes a pointer so that null can mean no value was given. The local string keeps
  // the pointed-to text alive for the call.
  const auto mode = [](const char* text) {
    const std::string value = text;
    return agent::parseOrganizationMode(&value);
  };
  const auto placement = [](const char* text) {
    const std::string value = text;
    return agent::parsePlacement(&value);
  };
  EXPECT_EQ(mode("totalEfficiency"), editor::OrganizationMode::totalEfficiency);
  EXPECT_EQ(mode("preserveMyOrganization"), editor::OrganizationMode::preserveMyOrganization);
  // Matching is case-sensitive, and an unknown name gives nullopt, not a default mode.
  EXPECT_EQ(mode("TotalEfficiency"), std::nullopt);
  EXPECT_EQ(agent::parseOrganizationMode(nullptr), std::nullopt);
  EXPECT_EQ(placement("thumbReach"), optimizer::PlacementPreference::thumbReach);
  EXPECT_EQ(placement("topLeftPacked"), optimizer::PlacementPreference::topLeftPacked);
  EXPECT_EQ(placement("thumbreach"), std::nullopt);
  EXPECT_EQ(agent::parsePlacement(nullptr), std::nullopt);
}

TEST(AgentDeviceProjections, IdentitiesAndDiscoveredPhones) {
  EXPECT_EQ(agent::deviceIdentityJSON({"id", "iPhone14,5", "17.5", "21F79"}),
            projectionObject({{"identifier", JSONValue("id")},
                              {"model", JSONValue("iPhone14,5")},
                              {"osVersion", JSONValue("17.5")},
                              {"osBuild", JSONValue("21F79")}}));
  // The display name ends with the last four characters of the identifier, so "00008110-AAAA1234"
  // shows 1234. An identifier shorter than that, such as "xyz", is shown whole.
  EXPECT_EQ(agent::discoveredDevicesJSON({{"00008110-AAAA1234"}, {"xyz"}}),
            JSONValue(JSONArray{
                projectionObject({{"identifier", JSONValue("00008110-AAAA1234")},
                                  {"displayName", JSONValue("Connected device \u2022 1234")}}),
                projectionObject(
                    {{"identifier", JSONValue("xyz")}, {"displayName", JSONValue("Connected device \u2022 xyz")}}),
            }));
}

TEST(AgentDeviceProjections, BoundDedicatedReader) {
  // Each case gets its own harness, with the reader configuration put in place before the model is
  // built. The check inside is EXPECT_TRUE because ASSERT_TRUE returns void and cannot be used in
  // a lambda that returns a value.
  const auto bound = [](std::optional<reading::LiveCustomizationReaderConfiguration> configuration, bool read) {
    testing::AgentToolHarness harness;
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.dedicatedReaderConfiguration = std::move(configuration);
    harness.make(std::move(dependencies));
    if (read) {
      EXPECT_TRUE(harness.loadRead());
    }
    return agent::boundDeviceJSON(*harness.model);
  };
  const auto configured = [](const std::string& identifier, bool customer = false) {
    reading::LiveCustomizationReaderConfiguration::Fields fields = testing::developmentReaderFields(identifier);
    fields.isCustomerRuntime = customer;
    return reading::LiveCustomizationReaderConfiguration::validating(fields);
  };
  // The match member has three states: null when there is no read to compare, otherwise true or
  // false. The suffix is the last six characters, so identifiers passed here must have at least
  // six or substr throws.
  const auto expected = [&](const std::string& identifier, JSONValue matches) {
    return projectionObject({{"identifierSuffix", JSONValue(identifier.substr(identifier.size() - 6))},
                             {"model", JSONValue("iPhone14,5")},
                             {"osVersion", JSONValue("17.5")},
                             {"captureIdentityMatchesBoundReader", std::move(matches)},
                             {"identityScope", JSONValue("configuredDedicatedDevelopmentReader")}});
  };
  std::string lowered = kPhone;
  // The cast to unsigned char is required because std::tolower is undefined for negative char
  // values.
  for (char& character : lowered) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));

  EXPECT_EQ(bound(std::nullopt, false), JSONValue());
  // A customer runtime configuration projects to null, just like having no configuration.
  EXPECT_EQ(bound(configured(kPhone, true), false), JSONValue());
  // Without a read the device is still described, but the match is null, not false, since nothing
  // has been compared.
  EXPECT_EQ(bound(configured(kPhone), false), expected(kPhone, JSONValue()));
  // Identity comparison ignores case, while the suffix keeps the configured spelling, here lower
  // case.
  EXPECT_EQ(bound(configured(lowered), true), expected(lowered, JSONValue(true)));
  // A different phone gives a definite false, and the suffix "00FFFF" comes from the configured
  // reader, not from the capture.
  EXPECT_EQ(bound(configured("00008110-000000000000FFFF"), true),
            expected("00008110-000000000000FFFF", JSONValue(false)));
}

TEST(AgentDeviceProjections, RecentReadEntries) {
  testing::AgentToolHarness harness;
  // Stops the test on failure, because the capture is dereferenced below.
  ASSERT_TRUE(harness.loadRead());
  // A reference into the model's read session, so the harness must outlive its uses.
  const std::optional<model::ImportedCustomization>& capture = harness.model->readSession().capture.get();
  const std::optional<std::string> phone = agent::captureDeviceIdentifier(capture);
  EXPECT_EQ(phone, kPhone);
  EXPECT_EQ(agent::captureDeviceIdentifier(std::nullopt), std::nullopt);

  // 2026-03-01T09:15:00.75Z in seconds since 2001.
  const double readAt = 794049300.75;
  // Reuses the loaded capture's own ID and phone, which is what lets this entry count as both the
  // latest read and restorable.
  const stores::RecentRead latest{
      "read-1", capture->layout.acquisition->captureID, {kPhone, "iPhone14,5", "17.5", "21F79"}, readAt, "Test Phone"};
  // The timestamp is written in whole seconds with the fraction dropped: 00.75 becomes 00, not 01.
  EXPECT_EQ(agent::recentReadJSON(latest, capture, phone),
            projectionObject({{"readID", JSONValue("read-1")},
                              {"readAt", JSONValue("2026-03-01T09:15:00Z")},
                              {"deviceName", JSONValue("Test Phone")},
                              {"isLatestRead", JSONValue(true)},
                              {"restorable", JSONValue(true)}}));
  // Differs from the loaded capture in both capture ID and phone, and has no device name, which is
  // projected as null.
  const stores::RecentRead otherPhone{"read-2", "other", {"another", "iPhone14,5", "17.5", "21F79"}, readAt, {}};
  const JSONValue entry = agent::recentReadJSON(otherPhone, capture, phone);
  EXPECT_EQ(entry.member("deviceName"), JSONValue());
  EXPECT_EQ(entry.member("isLatestRead"), JSONValue(false));
  EXPECT_EQ(entry.member("restorable"), JSONValue(false));
  // The same record stops being restorable once no capture or phone is supplied, so the answer
  // depends on the current session and not on the record alone.
  EXPECT_EQ(agent::recentReadJSON(latest, std::nullopt, std::nullopt).member("restorable"), JSONValue(false));
}

TEST(AgentToolHelpers, MembersTellMissingFromNull) {
  JSONValue value = projectionObject({{"present", JSONValue()}, {"n", JSONValue(1)}});
  // A member holding JSON null comes back as an engaged optional containing null, whereas an
  // absent key gives nullopt. Callers can therefore tell an explicit null from an omission.
  EXPECT_EQ(agent::objectMember(value, "present"), JSONValue());
  EXPECT_EQ(agent::objectMember(value, "absent"), std::nullopt);
  // Looking up a member on a value that is not an object gives nullopt as well.
  EXPECT_EQ(agent::objectMember(JSONValue(3), "n"), std::nullopt);
  // Removal edits the object in place and hands back the removed value, so repeating it finds
  // nothing and returns nullopt.
  EXPECT_EQ(agent::removeMember(value, "n"), JSONValue(1));
  EXPECT_EQ(agent::removeMember(value, "n"), std::nullopt);
  EXPECT_EQ(value, projectionObject({{"present", JSONValue()}}));

  const JSONValue mixed(JSONArray{JSONValue("a"), JSONValue(2), JSONValue("b")});
  // Elements that are not strings are skipped and the rest keep their order, so "a", 2, "b"
  // becomes "a", "b". One wrong element does not reject the array.
  EXPECT_EQ(agent::stringArray(mixed), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(agent::jsonStrings(agent::stringArray(mixed)), JSONValue(JSONArray{JSONValue("a"), JSONValue("b")}));
}

}  // namespace
}  // namespace tessaloom
