// The app icons of the loaded Read as AI clients fetch them: at most 50 apps and 4 MiB of
// PNG bytes per reply, either a named subset or a walk over the whole app list that goes on
// only through opaque cursors the workspace issued itself. A cursor is bound to the
// session, revision, artwork generation and exact app order it was made for, so a client
// can neither skip ahead nor continue across a change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomLayout/model/AppIcons.h"
#include "agent-protocol/JSONValue.h"
#include "platform/crypto/Uuid.h"

namespace tessaloom::agent {

// The most apps one reply examines, and the page size when none is given.
inline constexpr int64_t kIconPageMaxApps = 50;
// PNG bytes: the largest icon ever sent, and the most sent in one reply (base64 not counted).
inline constexpr int64_t kIconPayloadBudgetBytes = 4'194'304;
// The most continuation cursors kept at once.
inline constexpr size_t kIconPageCursorLimit = 8;

// What a cursor is bound to besides the app order: the workspace at the moment it was made.
struct IconPageBinding {
  std::string sessionID;
  uint64_t revision = 0;
  crypto::Uuid artworkGeneration;
  bool operator==(const IconPageBinding&) const = default;
};

// Where a walk over the app list stands after one page.
using IconPageCursorState = WorkspaceAgentToolDispatcher::IconPageCursorState;

// The live cursors as the dispatcher keeps them: the states by cursor text and the same
// texts oldest first. Issuing a cursor beyond the limit forgets the oldest.
class IconPageCursorStore {
 public:
  IconPageCursorStore(std::map<std::string, IconPageCursorState>& states, std::vector<std::string>& order,
                      size_t limit = kIconPageCursorLimit)
      : states_(states), order_(order), limit_(limit) {}

  // A copy of the state stored under exactly this text; the stored state stays.
  std::optional<IconPageCursorState> lookup(std::string_view cursor) const;
  // Stores `state` under a new cursor, "v3:" and a random UUID in upper case, and answers it.
  std::string issue(IconPageCursorState state);

 private:
  std::map<std::string, IconPageCursorState>& states_;
  std::vector<std::string>& order_;
  size_t limit_;
};

// One get_icons reply, once the caller has checked the session and revision and found a
// working layout and a Read. `listing` is the working layout's app IDs in order; `icons` the
// Read's icons; `binding` the workspace now. Paging mode (no "appIDs" array) starts at
// offset 0 or continues from "cursor"; explicit mode answers the listed IDs in their order.
// Answers UNKNOWN_APP_ID, STALE_CURSOR and CURSOR_REQUIRED as unstamped error objects, and
// throws AgentActionError invalid for a malformed request, a page size outside 1 through 50
// or a start past the list; a refusal leaves `cursors` as it was.
JSONValue iconPageJSON(const JSONValue& arguments, const std::vector<std::string>& listing,
                       const model::AppIconResults& icons, const IconPageBinding& binding, IconPageCursorStore cursors);

}  // namespace tessaloom::agent
