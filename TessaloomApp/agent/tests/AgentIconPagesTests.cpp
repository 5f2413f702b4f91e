// Icon pages: on their own over plain icon tables (the walk through cursors, the reply
// budget, explicit subsets with deferral, the cursor store's eviction, every refusal), then
// as get_icons over a real workspace, whose edits and new artwork end every cursor.
#include "TessaloomApp/agent/AgentIconPages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentToolHelpers.h"
#include "TessaloomApp/agent/tests/AgentReplyChecks.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "agent-protocol/AgentIPCError.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/ReadCaptureFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::agent {
namespace {

using workspace::AgentActionError;
using workspace::AgentActionErrorCase;

constexpr int64_t kMiB = 1024 * 1024;

// The content is one repeated byte rather than image data, so what the tests can rely on is the
// size and the base64 text.
model::AppIconResult iconOf(int64_t bytes) {
  return model::AppIconResult::available(
      {model::Bytes(std::vector<uint8_t>(static_cast<size_t>(bytes), 0x5A)), 60, 60});
}

// Numbering starts at 0, so "app.N" sits at offset N of the listing and a page's IDs show directly
// where it began.
std::vector<std::string> numberedAppIDs(int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back("app." + std::to_string(i));
  return ids;
}

// At three bytes each, even 120 icons come to 360 bytes, so the page limit and not the payload
// budget decides where a page ends.
model::AppIconResults smallIcons(const std::vector<std::string>& ids) {
  model::AppIconResults icons;
  for (const std::string& id : ids) icons.insert_or_assign(id, iconOf(3));
  return icons;
}

// Both pointers are dereferenced unchecked, so the reply must be an icon page and not an error,
// and each entry must carry a string appID.
std::vector<std::string> entryIDs(const JSONValue& reply) {
  std::vector<std::string> ids;
  for (const JSONValue& entry : *reply.member("icons").arrayValue())
    ids.push_back(*entry.member("appID").stringValue());
  return ids;
}

// Sends the cursor alone, because a continuation that also names a limit or an offset is refused.
// The page size of the walk comes from what was stored with the cursor.
JSONValue withCursor(const JSONValue& reply) { return JSONObject{{"cursor", reply.member("nextCursor")}}; }

class IconPagesTest : public ::testing::Test {
 protected:
  // A cursor is good only under the binding it was issued for: session, revision and artwork
  // generation. Tests that vary one part copy the other two from here.
  IconPageBinding binding{"capture-1", 7, crypto::Uuid::random()};
  // The store works on these two containers, so they are declared before it. Tests read `order` to
  // count the stored cursors, and must clear both containers together to start afresh.
  std::map<std::string, IconPageCursorState> states;
  std::vector<std::string> order;
  IconPageCursorStore cursors{states, order};

  // Successive calls share one binding and one store and so can form a walk. A test that needs a
  // different binding calls iconPageJSON directly.
  JSONValue page(const JSONValue& arguments, const std::vector<std::string>& listing,
                 const model::AppIconResults& icons) {
    return iconPageJSON(arguments, listing, icons, binding, cursors);
  }
};

TEST_F(IconPagesTest, EveryReplyCarriesTheSameMembersInBothModes) {
  const std::vector<std::string> ids = numberedAppIDs(3);
  // Compared as a whole set, so a member added to or dropped from only one of the two modes fails
  // the test, as does a new member not listed here.
  const std::set<std::string> expected = {"icons",
                                          "totalAppCount",
                                          "returnedAppCount",
                                          "offset",
                                          "limit",
                                          "nextOffset",
                                          "nextCursor",
                                          "lastBatch",
                                          "inventoryComplete",
                                          "iconsComplete",
                                          "complete",
                                          "completionKnown",
                                          "outcomeCountsCumulative",
                                          "remainingCount",
                                          "remainingIconCount",
                                          "missingIcons",
                                          "tooLargeAppIDs",
                                          "missingIconCount",
                                          "tooLargeIconCount",
                                          "unavailableIconCount",
                                          "deferredAppIDs",
                                          "payloadBudget",
                                          "unavailableArtworkNote"};
  const JSONValue paged = page(JSONObject{}, ids, smallIcons(ids));
  const JSONValue chosen = page(JSONObject{{"appIDs", JSONArray{"app.1"}}}, ids, smallIcons(ids));
  EXPECT_EQ(keySetOf(paged), expected);
  EXPECT_EQ(keySetOf(chosen), expected);
  EXPECT_EQ(keySetOf(paged.member("payloadBudget")),
            (std::set<std::string>{"limitBytes", "usedBytes", "deferredAppIDs", "tooLargeAppIDs"}));
  EXPECT_EQ(paged.member("unavailableArtworkNote"),
            JSONValue("Some apps that are not fully installed, including apps with a cloud symbol, may have no "
                      "artwork; an unavailable icon entry alone does not establish that the app is offloaded."));
  // The three bytes from iconOf(3) fill exactly one base64 group of four characters, so no padding
  // appears.
  EXPECT_EQ(chosen.member("icons").arrayValue()->front(),
            JSONValue(JSONObject{
                {"appID", "app.1"}, {"status", "available"}, {"mimeType", "image/png"}, {"base64", "Wlpa"}}));
}

TEST_F(IconPagesTest, AHundredAndTwentyAppsComeInPagesOf50_50And20) {
  const std::vector<std::string> ids = numberedAppIDs(120);
  const model::AppIconResults icons = smallIcons(ids);

  const JSONValue first = page(JSONObject{}, ids, icons);
  const JSONValue second = page(withCursor(first), ids, icons);
  const JSONValue third = page(withCursor(second), ids, icons);

  struct Expected {
    const JSONValue& reply;
    int64_t offset;
    int64_t returned;
    // A JSONValue rather than an integer, because the last page reports null instead of an offset.
    JSONValue nextOffset;
    bool last;
  };
  for (const Expected& expected : {Expected{first, 0, 50, 50, false}, Expected{second, 50, 50, 100, false},
                                   Expected{third, 100, 20, nullptr, true}}) {
    SCOPED_TRACE(expected.offset);
    const JSONValue& reply = expected.reply;
    EXPECT_EQ(reply.member("offset"), JSONValue(expected.offset));
    EXPECT_EQ(reply.member("limit"), JSONValue(50));
    EXPECT_EQ(reply.member("returnedAppCount"), JSONValue(expected.returned));
    EXPECT_EQ(reply.member("totalAppCount"), JSONValue(120));
    EXPECT_EQ(reply.member("nextOffset"), expected.nextOffset);
    // Counts the apps after this page: 120 - 0 - 50 = 70, then 120 - 50 - 50 = 20, then 120 - 100
    // - 20 = 0.
    EXPECT_EQ(reply.member("remainingCount"), JSONValue(120 - expected.offset - expected.returned));
    // The four flags agree here only because every icon is available. With a missing or oversized
    // icon, the inventory can be complete while `complete` stays false.
    for (const char* flag : {"lastBatch", "inventoryComplete", "iconsComplete", "complete"})
      EXPECT_EQ(reply.member(flag), JSONValue(expected.last)) << flag;
    const std::vector<std::string> returned = entryIDs(reply);
    EXPECT_EQ(returned, std::vector<std::string>(ids.begin() + expected.offset,
                                                 ids.begin() + expected.offset + expected.returned));
  }
  const std::string* cursor = first.member("nextCursor").stringValue();
  ASSERT_NE(cursor, nullptr);
  // The prefix "v3:" takes 3 characters and the UUID text 36, which makes 39.
  EXPECT_EQ(cursor->size(), 39u);
  EXPECT_EQ(cursor->substr(0, 3), "v3:");
  EXPECT_TRUE(crypto::Uuid::parse(cursor->substr(3)));
  // Parsing and printing again must give the same text, so the cursor holds the UUID in its
  // canonical spelling.
  EXPECT_EQ(cursor->substr(3), crypto::Uuid::parse(cursor->substr(3))->text());
  EXPECT_TRUE(third.member("nextCursor").isNull());
  // The first two pages each stored a cursor for their successor; the last page has none and
  // stores nothing.
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(IconPagesTest, ExactlyAFullPageEndsTheWalkAtOnce) {
  const std::vector<std::string> ids = numberedAppIDs(50);
  // An offset of 0 is accepted without a cursor because nothing comes before it. The limit of 50
  // is the largest allowed.
  const JSONValue reply = page(JSONObject{{"offset", 0}, {"limit", 50}}, ids, smallIcons(ids));
  EXPECT_EQ(reply.member("returnedAppCount"), JSONValue(50));
  EXPECT_EQ(reply.member("remainingCount"), JSONValue(0));
  // The walk must end on the full page itself, without a cursor that would lead to an empty one.
  EXPECT_TRUE(reply.member("nextCursor").isNull());
  EXPECT_EQ(reply.member("lastBatch"), JSONValue(true));
  EXPECT_TRUE(order.empty());
}

TEST_F(IconPagesTest, TheReplyBudgetCutsAPageShortAndTheNextPageStartsThere) {
  const std::vector<std::string> ids = numberedAppIDs(5);
  model::AppIconResults icons;
  // Each icon is 1.5 MiB: two make 3 MiB and are admitted, while a third would make 4.5 MiB and is
  // held back.
  for (const std::string& id : ids) icons.insert_or_assign(id, iconOf(3 * kMiB / 2));

  const JSONValue first = page(JSONObject{}, ids, icons);
  EXPECT_EQ(entryIDs(first), (std::vector<std::string>{"app.0", "app.1"}));
  // The budget counts raw image bytes. Counted as base64 text, the same two icons would come to 4
  // MiB.
  EXPECT_EQ(first.member("payloadBudget").member("usedBytes"), JSONValue(3 * kMiB));
  EXPECT_EQ(first.member("nextOffset"), JSONValue(2));
  // In a walk the apps cut off are not listed as deferred, since the next cursor starts at the
  // first of them, here offset 2. Only an explicit subset reports deferrals.
  EXPECT_EQ(first.member("deferredAppIDs"), JSONValue(JSONArray{}));

  const JSONValue second = page(withCursor(first), ids, icons);
  EXPECT_EQ(second.member("offset"), JSONValue(2));
  EXPECT_EQ(entryIDs(second), (std::vector<std::string>{"app.2", "app.3"}));
}

TEST_F(IconPagesTest, OutcomeCountsAddUpOverTheWalkWhileTheListsNameOnlyThisPage) {
  const std::vector<std::string> ids = {"gone", "huge", "plain"};
  model::AppIconResults icons;
  // One byte more than the whole budget, so this icon could not fit even on an otherwise empty
  // page. It is reported as too large and the walk moves past it, where waiting for room would
  // never end.
  icons.insert_or_assign("huge", iconOf(kIconPayloadBudgetBytes + 1));
  icons.insert_or_assign("plain", iconOf(10));

  // "gone" has no entry in the icon table at all. Both apps count as visited although neither adds
  // to the used bytes.
  const JSONValue first = page(JSONObject{{"limit", 2}}, ids, icons);
  EXPECT_EQ(first.member("icons"),
            JSONValue(JSONArray{
                JSONObject{{"appID", "gone"}, {"status", "missing"}, {"reason", "notInCapture"}},
                JSONObject{{"appID", "huge"}, {"status", "tooLarge"}, {"reason", "iconExceedsPayloadBudget"}}}));
  EXPECT_EQ(first.member("payloadBudget").member("usedBytes"), JSONValue(0));
  EXPECT_EQ(stringsOf(first.member("payloadBudget").member("tooLargeAppIDs")), std::vector<std::string>{"huge"});

  const JSONValue last = page(withCursor(first), ids, icons);
  EXPECT_EQ(entryIDs(last), std::vector<std::string>{"plain"});
  EXPECT_EQ(last.member("missingIcons"), JSONValue(JSONArray{}));
  EXPECT_EQ(last.member("tooLargeAppIDs"), JSONValue(JSONArray{}));
  // The counts come from the first page and reach this one through the cursor's stored state,
  // while the two lists above are empty because this page met no such app.
  EXPECT_EQ(last.member("missingIconCount"), JSONValue(1));
  EXPECT_EQ(last.member("tooLargeIconCount"), JSONValue(1));
  EXPECT_EQ(last.member("unavailableIconCount"), JSONValue(2));
  // Three apps less the one delivered icon leaves 2. Every app has been visited, so the inventory
  // is complete, but the two icons never arrived and `complete` stays false.
  EXPECT_EQ(last.member("remainingIconCount"), JSONValue(2));
  EXPECT_EQ(last.member("inventoryComplete"), JSONValue(true));
  EXPECT_EQ(last.member("complete"), JSONValue(false));
}

TEST_F(IconPagesTest, EachMissingIconNamesItsReason) {
  const struct {
    std::optional<model::IconUnavailableReason> reason;  // none: no entry in the Read
    const char* word;
  } cases[] = {
      {std::nullopt, "notInCapture"},
      {model::IconUnavailableReason::missingBundleIdentifier, "missingBundleIdentifier"},
      {model::IconUnavailableReason::notReturned, "notReturned"},
      {model::IconUnavailableReason::invalidImage, "invalidImage"},
      {model::IconUnavailableReason::resourceLimit, "captureResourceLimit"},
  };
  for (const auto& c : cases) {
    model::AppIconResults icons;
    // With no reason given the table stays empty, which must read as "notInCapture" and not as an
    // icon recorded as unavailable.
    if (c.reason) icons.insert_or_assign("app", model::AppIconResult::unavailable(*c.reason));
    const JSONValue reply = page(JSONObject{{"appIDs", JSONArray{"app"}}}, {"app"}, icons);
    EXPECT_EQ(reply.member("icons"),
              JSONValue(JSONArray{JSONObject{{"appID", "app"}, {"status", "missing"}, {"reason", c.word}}}));
    EXPECT_EQ(stringsOf(reply.member("missingIcons")), std::vector<std::string>{"app"});
    EXPECT_EQ(reply.member("complete"), JSONValue(false));
  }
}

TEST_F(IconPagesTest, AnExplicitSubsetKeepsItsOrderAndDefersWhatTheBudgetDoesNotAdmit) {
  const std::vector<std::string> ids = {"a", "b", "c", "d"};
  model::AppIconResults icons;
  icons.insert_or_assign("c", iconOf(3 * kMiB));
  icons.insert_or_assign("a", iconOf(2 * kMiB));
  icons.insert_or_assign("b", iconOf(1));

  // A null offset counts as absent, whereas an offset of 0 beside appIDs is refused. "c" uses 3
  // MiB and "a" would raise that to 5 MiB, so "a" is deferred, and "b" after it as well.
  const JSONValue reply = page(JSONObject{{"appIDs", JSONArray{"c", "a", "b"}}, {"offset", nullptr}}, ids, icons);
  EXPECT_EQ(entryIDs(reply), std::vector<std::string>{"c"});
  EXPECT_EQ(stringsOf(reply.member("deferredAppIDs")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stringsOf(reply.member("payloadBudget").member("deferredAppIDs")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reply.member("remainingCount"), JSONValue(2));
  EXPECT_EQ(reply.member("remainingIconCount"), JSONValue(2));
  EXPECT_EQ(reply.member("lastBatch"), JSONValue(false));
  EXPECT_EQ(reply.member("complete"), JSONValue(false));
  // The total is the whole listing of four, not the three apps asked for. "d" has no icon, but it
  // was not requested and so plays no part in the outcome.
  EXPECT_EQ(reply.member("totalAppCount"), JSONValue(4));
  for (const char* key : {"offset", "limit", "nextOffset", "nextCursor", "inventoryComplete"})
    EXPECT_TRUE(reply.member(key).isNull()) << key;
  // A subset stores no cursor; the caller continues by naming the deferred IDs again.
  EXPECT_TRUE(order.empty());

  // Without "c" the two icons need 2 MiB and one byte, which fits, so the subset is complete even
  // though "c" and "d" are not in this reply.
  const JSONValue retry = page(JSONObject{{"appIDs", JSONArray{"a", "b"}}}, ids, icons);
  EXPECT_EQ(entryIDs(retry), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(retry.member("complete"), JSONValue(true));
  EXPECT_EQ(retry.member("lastBatch"), JSONValue(true));
}

TEST_F(IconPagesTest, MalformedRequestsAreRefusedAsInvalid) {
  // Sixty apps make all 51 requested IDs known ones, so that case can fail only for its count.
  const std::vector<std::string> ids = numberedAppIDs(60);
  JSONArray fiftyOne;
  for (int i = 0; i < 51; ++i) fiftyOne.emplace_back("app." + std::to_string(i));
  const struct {
    const char* what;
    JSONValue arguments;
  } cases[] = {
      {"a duplicate ID", JSONObject{{"appIDs", JSONArray{"app.1", "app.1"}}}},
      {"51 IDs", JSONObject{{"appIDs", fiftyOne}}},
      {"a number among the IDs", JSONObject{{"appIDs", JSONArray{"app.1", 2}}}},
      {"IDs with an offset", JSONObject{{"appIDs", JSONArray{"app.1"}}, {"offset", 0}}},
      {"IDs with a cursor", JSONObject{{"appIDs", JSONArray{"app.1"}}, {"cursor", "v3:x"}}},
      {"a page of 0", JSONObject{{"limit", 0}}},
      {"a page of 51", JSONObject{{"limit", 51}}},
  };
  for (const auto& c : cases) {
    // Malformed arguments throw, while a stale cursor or an unknown ID comes back as an error
    // reply the caller can act on.
    EXPECT_EQ(tessaloom::testing::thrownErrorCase<AgentActionError>([&] { page(c.arguments, ids, smallIcons(ids)); }),
              AgentActionErrorCase::invalid)
        << c.what;
  }
  EXPECT_TRUE(order.empty());
}

TEST_F(IconPagesTest, CursorsAreRefusedUnlessIssuedForThisVeryWalk) {
  const std::vector<std::string> ids = numberedAppIDs(10);
  const model::AppIconResults icons = smallIcons(ids);
  // Four of the ten apps are served, so this cursor continues at offset 4.
  const JSONValue cursor = page(JSONObject{{"limit", 4}}, ids, icons).member("nextCursor");
  const std::string issued = *cursor.stringValue();
  std::string lowered = issued;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Guards the lower-case case below: a UUID made of digits alone would read the same in both
  // cases and prove nothing.
  ASSERT_NE(lowered.substr(3), issued.substr(3));

  // Each of these bindings changes a single part, so a refusal shows that this very part is
  // compared.
  const IconPageBinding anotherRevision{binding.sessionID, 8, binding.artworkGeneration};
  const IconPageBinding anotherSession{"capture-2", 7, binding.artworkGeneration};
  const IconPageBinding newArtwork{binding.sessionID, 7, crypto::Uuid::random()};
  // The limit and offset cases fail although the cursor is valid and the limit equals the one it
  // was issued with. The last case only appends an eleventh app, so the listing must match as a
  // whole and not just up to the cursor's offset.
  const struct {
    const char* what;
    JSONValue arguments;
    std::vector<std::string> listing;
    IconPageBinding binding;
    std::string code;
  } cases[] = {
      {"an offset without a cursor", JSONObject{{"offset", 4}}, ids, binding, "CURSOR_REQUIRED"},
      {"the issued cursor with a limit", JSONObject{{"cursor", cursor}, {"limit", 4}}, ids, binding, "STALE_CURSOR"},
      {"the issued cursor with an offset", JSONObject{{"cursor", cursor}, {"offset", 0}}, ids, binding, "STALE_CURSOR"},
      {"its text in lower case", JSONObject{{"cursor", lowered}}, ids, binding, "STALE_CURSOR"},
      {"a cursor of the wrong length", JSONObject{{"cursor", issued + "0"}}, ids, binding, "STALE_CURSOR"},
      {"a cursor with a malformed UUID", JSONObject{{"cursor", "v3:" + std::string(36, 'z')}}, ids, binding,
       "STALE_CURSOR"},
      {"another revision", JSONObject{{"cursor", cursor}}, ids, anotherRevision, "STALE_CURSOR"},
      {"another session", JSONObject{{"cursor", cursor}}, ids, anotherSession, "STALE_CURSOR"},
      {"new artwork", JSONObject{{"cursor", cursor}}, ids, newArtwork, "STALE_CURSOR"},
      {"another app order", JSONObject{{"cursor", cursor}}, numberedAppIDs(11), binding, "STALE_CURSOR"},
  };
  for (const auto& c : cases) {
    const JSONValue reply = iconPageJSON(c.arguments, c.listing, icons, c.binding, cursors);
    EXPECT_EQ(errorCode(reply), c.code) << c.what;
  }
  // The refused requests neither used up the issued cursor nor stored another.
  EXPECT_EQ(order, std::vector<std::string>{issued});

  const JSONValue stale = page(JSONObject{{"cursor", lowered}}, ids, icons);
  EXPECT_EQ(stale,
            makeAgentError("STALE_CURSOR",
                           "This icon-page cursor is unknown, expired or belongs to a different Read or draft.", true,
                           "Restart get_icons at the first page with the current sessionID and revision."));
  // The offset lies inside the listing and is still refused, because the outcome counts of a walk
  // cover only pages that were really served.
  EXPECT_EQ(page(JSONObject{{"offset", 3}}, ids, icons),
            makeAgentError("CURSOR_REQUIRED", "An arbitrary icon offset cannot prove which earlier apps were visited.",
                           true, "Start at offset 0 and use the returned opaque nextCursor for every continuation."));
}

TEST_F(IconPagesTest, AnUnknownExplicitIDIsRefusedWithoutIcons) {
  const std::vector<std::string> ids = numberedAppIDs(3);
  // "app.1" is known, yet the single unknown ID refuses the whole request; no partial page is
  // returned.
  EXPECT_EQ(
      page(JSONObject{{"appIDs", JSONArray{"app.1", "app.9"}}}, ids, smallIcons(ids)),
      makeAgentError("UNKNOWN_APP_ID", "An explicit appID is not part of the current loaded Home Screen capture.", true,
                     "Call get_apps with the current session and revision, then use exact IDs from that result."));
}

TEST_F(IconPagesTest, ACursorServesTheSamePageAgainAndTheNinthEvictsTheFirst) {
  const std::vector<std::string> ids = numberedAppIDs(20);
  const model::AppIconResults icons = smallIcons(ids);
  std::vector<JSONValue> replies = {page(JSONObject{{"limit", 1}}, ids, icons)};
  const JSONValue again = page(withCursor(replies[0]), ids, icons);
  // Using a cursor does not consume it: the same page comes back, but each reply issues its own
  // next cursor.
  const JSONValue once = page(withCursor(replies[0]), ids, icons);
  EXPECT_EQ(entryIDs(again), entryIDs(once));
  EXPECT_NE(again.member("nextCursor"), once.member("nextCursor"));
  // Drops the cursors stored so far so that the eviction count below starts from zero.
  states.clear();
  order.clear();

  replies = {page(JSONObject{{"limit", 1}}, ids, icons)};
  // The first page and seven continuations store eight cursors, and replies[N] holds the one that
  // continues at app.N+1. Twenty apps keep the walk from ending early. Each page has one app
  // because the limit of 1 travels with the cursor.
  for (int step = 1; step < 8; ++step) replies.push_back(page(withCursor(replies.back()), ids, icons));
  ASSERT_EQ(order.size(), 8u);
  EXPECT_EQ(entryIDs(page(withCursor(replies[0]), ids, icons)), std::vector<std::string>{"app.1"});
  EXPECT_EQ(order.size(), 8u);  // that continuation stored the ninth, evicting the first

  // A refused request stores nothing, so the second cursor is still there for the check that
  // follows.
  EXPECT_EQ(errorCode(page(withCursor(replies[0]), ids, icons)), "STALE_CURSOR");
  EXPECT_EQ(entryIDs(page(withCursor(replies[1]), ids, icons)), std::vector<std::string>{"app.2"});
}

class IconToolTest : public ::testing::Test {
 protected:
  tessaloom::testing::AgentToolHarness harness{{&addIconTools}};

  // The model has to be made before a Read can be loaded into it; the assertion stops a test whose
  // Read did not load.
  void SetUp() override {
    harness.make();
    ASSERT_TRUE(harness.loadRead(tessaloom::testing::iconHeavyCapture(70, 3)));
  }

  // Adds the harness's identifiers as they stand at the moment of the call, so a refusal after an
  // edit is due to the cursor and not to an old revision.
  JSONValue icons(JSONObject extra = {}) { return harness.call("get_icons", harness.withSession(std::move(extra))); }
};

TEST_F(IconToolTest, TheWorkingLayoutsAppsArePagedWithTheReadsIcons) {
  const std::vector<std::string> listing = appIDs(*harness.model->draft().workingLayout());
  // More than 50 apps are needed for a second page, and for `begin() + 50` to lie within the
  // listing.
  ASSERT_GT(listing.size(), 50u);
  const JSONValue first = icons();
  EXPECT_EQ(entryIDs(first), std::vector<std::string>(listing.begin(), listing.begin() + 50));
  EXPECT_EQ(first.member("icons").arrayValue()->front().member("status"), JSONValue("available"));
  EXPECT_EQ(first.member("sessionID"), JSONValue(harness.model->sessionID()));
  const JSONValue rest = icons({{"cursor", first.member("nextCursor")}});
  // The cursor continues at offset 50 and one further page takes in all the rest, which ends the
  // walk.
  EXPECT_EQ(entryIDs(rest), std::vector<std::string>(listing.begin() + 50, listing.end()));
  EXPECT_EQ(rest.member("complete"), JSONValue(true));
}

TEST_F(IconToolTest, AnEditOrNewArtworkEndsEveryCursor) {
  workspace::WorkspaceModel& model = *harness.model;
  // Taken before the edit, so these identifiers keep the old revision for the first refusal below.
  const JSONValue staleRevision = harness.withSession();
  const JSONValue cursor = icons().member("nextCursor");
  // The edit is made on a copy of the editor and takes effect once setEditor installs it, which
  // changes the session's revision.
  editor::LayoutEditor edited = *model.draft().editor().get();
  edited.moveItem(model::Item::app(appIDs(edited.current()).front()), model::MoveDestination::bank());
  model.draft().setEditor(std::move(edited));
  // The edit empties the store at once, before any request tries a cursor.
  EXPECT_TRUE(harness.tools().iconPageCursors.empty());

  JSONObject old = *staleRevision.objectValue();
  // Both the revision and the cursor are outdated here, and the revision is what gets reported.
  // With current identifiers the same cursor yields STALE_CURSOR instead.
  old["cursor"] = cursor;
  EXPECT_EQ(unstampedError(harness.call("get_icons", old)),
            makeAgentError("STALE_REVISION", "The working draft changed since these icons were requested.", true,
                           "Call get_status and restart icon retrieval at its first page with the current revision."));
  EXPECT_EQ(errorCode(icons({{"cursor", cursor}})), "STALE_CURSOR");

  const JSONValue fresh = icons().member("nextCursor");
  // New artwork alone, with no edit to the layout, must also end the walk, or one walk could mix
  // icons from two generations.
  model.readSession().setArtworkGeneration(crypto::Uuid::random());
  EXPECT_EQ(errorCode(icons({{"cursor", fresh}})), "STALE_CURSOR");
  // Restarting recovers: a new first page issues a cursor under the new generation, and it
  // continues at offset 50.
  EXPECT_EQ(icons({{"cursor", icons().member("nextCursor")}}).member("offset"), JSONValue(50));
}

TEST_F(IconToolTest, AnotherReadsSessionOrNoReadIsRefused) {
  // The revision is the current one, so only the foreign session ID can cause the refusal.
  const JSONValue stale = harness.call(
      "get_icons",
      JSONObject{{"sessionID", "another-capture"}, {"expectedRevision", JSONValue(harness.model->sessionRevision())}});
  EXPECT_EQ(unstampedError(stale),
            makeAgentError("STALE_CAPTURE", "The icon request belongs to a different captured Read.", true,
                           "Call get_status, then restart icon retrieval at its first page with the current sessionID "
                           "and revision."));

  // This harness has a model but never loads a Read, so there is no layout whose apps could be
  // listed.
  tessaloom::testing::AgentToolHarness empty{{&addIconTools}};
  empty.make();
  EXPECT_EQ(errorCode(empty.call("get_icons", empty.withSession())), "NOT_LOADED");
}

}  // namespace
}  // namespace tessaloom::agent
