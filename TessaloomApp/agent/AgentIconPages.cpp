/*
 * Serves app icons in replies of limited size, either for app IDs the client names or page by page
 * through the working layout's apps. Both modes share one walk, collectIcons, which stops when the
 * image budget is used up, and one set of reply members. Named IDs that did not fit are listed for
 * a new request, while the paged mode issues a cursor that records where to go on and the outcome
 * counts so far. A cursor is honoured only while the session, revision, artwork generation and app
 * listing are those it was issued for.
 */
#include "TessaloomApp/agent/AgentIconPages.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "TessaloomApp/agent/AgentToolHelpers.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"
#include "platform/crypto/Base64.h"

namespace tessaloom::agent {
namespace {

using workspace::AgentActionError;
using workspace::AgentActionErrorCase;

constexpr std::string_view kCursorPrefix = "v3:";
// Three characters of prefix and the 36 of a UUID in its hyphenated text form. Changing the
// prefix's length means changing this too, or resumableState refuses the cursors that issue
// creates.
constexpr size_t kCursorBytes = 39;

constexpr std::string_view kUnavailableArtworkNote =
    "Some apps that are not fully installed, including apps with a cloud symbol, may have no artwork; an "
    "unavailable icon entry alone does not establish that the app is offloaded.";

[[noreturn]] void refuseRequest() { throw AgentActionError(AgentActionErrorCase::invalid); }

// An explicit null counts as not sent, so a client may pass all paging members and leave the
// unused ones null.
bool absentOrNull(const JSONValue& arguments, std::string_view key) { return arguments.member(key).isNull(); }

JSONValue strings(const std::vector<std::string>& values) {
  JSONArray array;
  array.reserve(values.size());
  for (const std::string& value : values) array.emplace_back(value);
  return array;
}

// One answer covers all reasons for refusing a cursor, because the remedy is the same: start again
// at the first page.
JSONValue staleCursor() {
  return makeAgentError(AgentErrorCode::kStaleCursor,
                        "This icon-page cursor is unknown, expired or belongs to a different Read or draft.", true,
                        "Restart get_icons at the first page with the current sessionID and revision.");
}

// The reason word of an app the Read has no usable icon for.
std::string_view missingReason(const model::AppIconResult* result) {
  // A null result means the Read has no record of the app at all, as opposed to a record that
  // explains why its icon is absent.
  if (result == nullptr) return "notInCapture";
  // The reason is dereferenced unchecked, so a result passed in must be one without an icon.
  // collectIcons calls this only in that case.
  switch (*result->reason()) {
    case model::IconUnavailableReason::missingBundleIdentifier: return "missingBundleIdentifier";
    case model::IconUnavailableReason::notReturned: return "notReturned";
    case model::IconUnavailableReason::invalidImage: return "invalidImage";
    case model::IconUnavailableReason::resourceLimit: return "captureResourceLimit";
  }
  return "notInCapture";
}

// The entries of one reply and the outcome counters of the walk they belong to.
struct IconBatch {
  // Holds an entry for missing and oversized icons too, not only for delivered ones. The paged
  // mode relies on this to work out how far it got.
  JSONArray entries;
  // These two lists cover only the current reply, whereas the two counters below may start from
  // the totals of earlier pages.
  std::vector<std::string> missing;
  std::vector<std::string> tooLarge;
  int64_t missingCount = 0;
  int64_t tooLargeCount = 0;
  // Counts the PNG bytes before encoding; the base64 text in the reply is about a third longer.
  int64_t usedBytes = 0;
  // Where the reply budget ran out, as an index into the IDs processed; none when it did not.
  std::optional<size_t> stoppedAt;
};

void collectIcons(const std::vector<std::string>& ids, size_t begin, size_t end, const model::AppIconResults& icons,
                  IconBatch& batch) {
  // Handles the IDs strictly in order and adds exactly one entry for each until it stops, so the
  // entries always match an unbroken run starting at begin.
  for (size_t index = begin; index < end; ++index) {
    const std::string& id = ids[index];
    const auto found = icons.find(id);
    const model::AppIconResult* result = found == icons.end() ? nullptr : &found->second;
    const model::AppIcon* icon = result ? result->icon() : nullptr;
    // A missing icon uses no budget and does not end the walk. Its entry still tells the client
    // that the app was visited.
    if (icon == nullptr) {
      batch.entries.emplace_back(
          JSONObject{{"appID", id}, {"status", "missing"}, {"reason", JSONValue(missingReason(result))}});
      batch.missing.push_back(id);
      ++batch.missingCount;
      continue;
    }
    const auto bytes = static_cast<int64_t>(icon->png.size());
    // An icon larger than the whole budget must be sorted out before the test below. Otherwise the
    // walk would stop at it on every page and never get past it.
    if (bytes > kIconPayloadBudgetBytes) {
      batch.entries.emplace_back(
          JSONObject{{"appID", id}, {"status", "tooLarge"}, {"reason", "iconExceedsPayloadBudget"}});
      batch.tooLarge.push_back(id);
      ++batch.tooLargeCount;
      continue;
    }
    // The icon is compared with what is left: if 70 of 100 bytes were used, one of 30 would still
    // fit and one of 31 would end the reply. As the first icon has the full budget and larger ones
    // were handled above, a walk over a non-empty range always yields at least one entry.
    if (bytes > kIconPayloadBudgetBytes - batch.usedBytes) {
      // Stops here even if a later, smaller icon would fit, because skipping ahead would break the
      // unbroken run of entries.
      batch.stoppedAt = index;
      return;
    }
    batch.usedBytes += bytes;
    batch.entries.emplace_back(JSONObject{{"appID", id},
                                          {"status", "available"},
                                          {"mimeType", "image/png"},
                                          {"base64", base64::encode(icon->png.span())}});
  }
}

// The members both modes share; the caller sets the mode's own ones.
JSONObject replyMembers(IconBatch& batch, size_t listingSize, int64_t remainingCount, bool iconsComplete,
                        const std::vector<std::string>& deferred) {
  // Counted before the entries are moved into the reply below.
  const int64_t returned = static_cast<int64_t>(batch.entries.size());
  JSONValue missing = strings(batch.missing);
  JSONValue tooLarge = strings(batch.tooLarge);
  JSONValue deferredIDs = strings(deferred);
  // remainingCount covers apps not yet visited, and remainingIconCount adds those visited without
  // an icon to deliver. With 10 apps left, 2 missing and 1 too large they are 10 and 13. For the
  // same reason lastBatch can be true while iconsComplete is false.
  return JSONObject{
      {"icons", std::move(batch.entries)},
      {"totalAppCount", JSONValue(listingSize)},
      {"returnedAppCount", returned},
      {"lastBatch", remainingCount == 0},
      {"iconsComplete", iconsComplete},
      {"complete", iconsComplete},
      {"completionKnown", true},
      {"outcomeCountsCumulative", true},
      {"remainingCount", remainingCount},
      {"remainingIconCount", remainingCount + batch.missingCount + batch.tooLargeCount},
      {"missingIcons", missing},
      {"tooLargeAppIDs", tooLarge},
      {"missingIconCount", batch.missingCount},
      {"tooLargeIconCount", batch.tooLargeCount},
      {"unavailableIconCount", batch.missingCount + batch.tooLargeCount},
      {"deferredAppIDs", deferredIDs},
      {"payloadBudget", JSONObject{{"limitBytes", kIconPayloadBudgetBytes},
                                   {"usedBytes", batch.usedBytes},
                                   {"deferredAppIDs", deferredIDs},
                                   {"tooLargeAppIDs", tooLarge}}},
      {"unavailableArtworkNote", JSONValue(kUnavailableArtworkNote)},
  };
}

JSONValue explicitPage(const JSONValue& arguments, const JSONArray& requested, const std::vector<std::string>& listing,
                       const model::AppIconResults& icons) {
  // Naming IDs and paging exclude each other, so a paging member sent along is refused instead of
  // ignored. An empty list is allowed and gives an empty, complete reply.
  if (!absentOrNull(arguments, "offset") || !absentOrNull(arguments, "limit") || !absentOrNull(arguments, "cursor") ||
      static_cast<int64_t>(requested.size()) > kIconPageMaxApps)
    refuseRequest();
  std::vector<std::string> ids;
  ids.reserve(requested.size());
  std::unordered_set<std::string> seen;
  for (const JSONValue& element : requested) {
    const std::string* id = element.stringValue();
    // A repeated ID is refused along with non-string elements, so an app cannot appear twice in
    // the entries or be counted twice.
    if (id == nullptr || !seen.insert(*id).second) refuseRequest();
    ids.push_back(*id);
  }
  // The set holds views into the listing's strings, so the listing must stay unchanged while it is
  // in use.
  const std::unordered_set<std::string_view> known(listing.begin(), listing.end());
  for (const std::string& id : ids) {
    // A single unknown ID fails the whole request, before any icon is encoded.
    if (!known.contains(id))
      return makeAgentError(
          AgentErrorCode::kUnknownAppID, "An explicit appID is not part of the current loaded Home Screen capture.",
          true, "Call get_apps with the current session and revision, then use exact IDs from that result.");
  }

  IconBatch batch;
  collectIcons(ids, 0, ids.size(), icons, batch);
  std::vector<std::string> deferred;
  // Everything from the first icon that did not fit is handed back unvisited. If five IDs stop at
  // index 3, the reply has three entries and defers two, which the client can send as its next
  // request.
  if (batch.stoppedAt) deferred.assign(ids.begin() + static_cast<std::ptrdiff_t>(*batch.stoppedAt), ids.end());
  const bool complete = deferred.empty() && batch.missingCount == 0 && batch.tooLargeCount == 0;
  JSONObject reply = replyMembers(batch, listing.size(), static_cast<int64_t>(deferred.size()), complete, deferred);
  // The paging members are present but null, so replies of both modes have the same members.
  for (const char* key : {"offset", "limit", "nextOffset", "nextCursor", "inventoryComplete"}) reply[key] = nullptr;
  return reply;
}

// The state a continuation may resume from, or none when the cursor must be refused.
std::optional<IconPageCursorState> resumableState(const JSONValue& arguments, const std::string& cursor,
                                                  const std::vector<std::string>& listing,
                                                  const IconPageBinding& binding, const IconPageCursorStore& cursors) {
  // A cursor already carries its offset and limit, so sending either along with it is refused.
  if (!absentOrNull(arguments, "offset") || !absentOrNull(arguments, "limit")) return std::nullopt;
  // Length, prefix and UUID form are checked first, so text that could not have been issued here
  // never reaches the lookup.
  if (cursor.size() != kCursorBytes || !cursor.starts_with(kCursorPrefix)) return std::nullopt;
  if (!crypto::Uuid::parse(std::string_view(cursor).substr(kCursorPrefix.size()))) return std::nullopt;
  std::optional<IconPageCursorState> state = cursors.lookup(cursor);
  // The saved offset is an index into the listing, so the listing must be equal in content and
  // order. After a change, the same index could skip some apps or repeat others.
  if (!state || state->sessionID != binding.sessionID || state->revision != binding.revision ||
      state->artworkGeneration != binding.artworkGeneration || state->appIDs != listing)
    return std::nullopt;
  return state;
}

JSONValue pagedPage(const JSONValue& arguments, const std::vector<std::string>& listing,
                    const model::AppIconResults& icons, const IconPageBinding& binding, IconPageCursorStore cursors) {
  int64_t start = 0;
  int64_t limit = kIconPageMaxApps;
  IconBatch batch;
  if (const std::string* cursor = arguments.member("cursor").stringValue()) {
    const std::optional<IconPageCursorState> state = resumableState(arguments, *cursor, listing, binding, cursors);
    if (!state) return staleCursor();
    start = state->offset;
    limit = state->limit;
    // Carrying the counters over makes the counts in the reply cumulative for the whole walk,
    // including apps reported on earlier pages.
    batch.missingCount = state->missingCount;
    batch.tooLargeCount = state->tooLargeCount;
  } else {
    const std::optional<double> offset = arguments.member("offset").numberValue();
    // A walk without a cursor starts at 0. Starting at another whole offset would leave earlier
    // apps unvisited and make the cumulative counts and completeness claims untrue.
    if (offset && std::isfinite(*offset) && std::trunc(*offset) == *offset && *offset != 0)
      return makeAgentError(AgentErrorCode::kCursorRequired,
                            "An arbitrary icon offset cannot prove which earlier apps were visited.", true,
                            "Start at offset 0 and use the returned opaque nextCursor for every continuation.");
    limit = arguments.member("limit").intValue().value_or(kIconPageMaxApps);
  }
  const auto count = static_cast<int64_t>(listing.size());
  // Covers the limits of both branches. A start equal to the count is allowed, so an empty listing
  // gives an empty page that counts as complete.
  if (limit < 1 || limit > kIconPageMaxApps || start < 0 || start > count) refuseRequest();

  // The last page is cut to the listing: a start of 4 and a limit of 5 over 7 apps end at 7.
  const auto end = static_cast<size_t>(std::min(start + limit, count));
  collectIcons(listing, static_cast<size_t>(start), end, icons, batch);
  // Works because the walk adds one entry per visited app. If a page starts at 10 and the budget
  // runs out at index 13, there are three entries and the next page starts at 13, whatever the
  // limit was.
  const int64_t nextOffset = start + static_cast<int64_t>(batch.entries.size());
  const int64_t remaining = count - nextOffset;
  JSONValue nextCursor;
  // A cursor is issued only while apps are left, so a null nextCursor marks the end of the walk.
  if (remaining > 0)
    nextCursor = cursors.issue({binding.sessionID, binding.revision, binding.artworkGeneration, listing, nextOffset,
                                limit, batch.missingCount, batch.tooLargeCount});
  // The counters are cumulative, so one icon missing on the first page keeps this false up to the
  // last. inventoryComplete below asks only whether all apps were visited.
  const bool complete = remaining == 0 && batch.missingCount == 0 && batch.tooLargeCount == 0;
  // No IDs are listed as deferred in this mode; the apps that did not fit are reached through the
  // cursor.
  JSONObject reply = replyMembers(batch, listing.size(), remaining, complete, {});
  reply["offset"] = start;
  reply["limit"] = limit;
  reply["nextOffset"] = remaining > 0 ? JSONValue(nextOffset) : JSONValue();
  reply["nextCursor"] = std::move(nextCursor);
  reply["inventoryComplete"] = remaining == 0;
  return reply;
}

// get_icons: the session and revision the client sends must be current, and a Read must be
// loaded; the listing is the working layout's apps.
exec::Task<JSONValue> getIcons(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  if (std::optional<JSONValue> stale =
          tools.checkSessionAndRevision(arguments, "The icon request belongs to a different captured Read.",
                                        "The working draft changed since these icons were requested.",
                                        "restart icon retrieval at its first page with the"))
    co_return *stale;
  workspace::WorkspaceModel& model = tools.model();
  const std::optional<model::Layout> working = model.draft().workingLayout();
  if (!working) throw AgentActionError(AgentActionErrorCase::notLoaded);
  const std::optional<model::ImportedCustomization>& capture = model.readSession().capture.get();
  if (!capture) throw AgentActionError(AgentActionErrorCase::notLoaded);
  // The IDs come from the working draft but the icons from the loaded Read, so an app without a
  // record in that Read is reported as notInCapture. The three values of the binding are what a
  // later cursor is checked against.
  co_return iconPageJSON(arguments, appIDs(*working), capture->icons,
                         {model.sessionID(), model.sessionRevision(), model.readSession().artworkGeneration()},
                         {tools.iconPageCursors, tools.iconPageCursorOrder, tools.iconPageCursorLimit});
}

}  // namespace

void addIconTools(AgentToolTable& table) { table.add("get_icons", &getIcons); }

// The entry is left in place, so a client that lost a reply can send the same cursor again until
// it is evicted.
std::optional<IconPageCursorState> IconPageCursorStore::lookup(std::string_view cursor) const {
  const auto found = states_.find(std::string(cursor));
  if (found == states_.end()) return std::nullopt;
  return found->second;
}

std::string IconPageCursorStore::issue(IconPageCursorState state) {
  // Makes room before adding, oldest first: with a limit of 3 and three cursors held, the first is
  // dropped and the new one makes three again. An evicted cursor is later answered as stale.
  while (!order_.empty() && order_.size() >= limit_) {
    states_.erase(order_.front());
    order_.erase(order_.begin());
  }
  std::string cursor = std::string(kCursorPrefix) + crypto::Uuid::random().text();
  // The map and the order list must hold the same cursors, since eviction finds its victim in the
  // list and erases it from the map.
  states_.insert_or_assign(cursor, std::move(state));
  order_.push_back(cursor);
  return cursor;
}

JSONValue iconPageJSON(const JSONValue& arguments, const std::vector<std::string>& listing,
                       const model::AppIconResults& icons, const IconPageBinding& binding,
                       IconPageCursorStore cursors) {
  // An array under appIDs, even an empty one, selects the explicit mode, which neither reads nor
  // issues cursors.
  if (const JSONArray* requested = arguments.member("appIDs").arrayValue())
    return explicitPage(arguments, *requested, listing, icons);
  return pagedPage(arguments, listing, icons, binding, cursors);
}

}  // namespace tessaloom::agent
