/*
 * Builds profile requests and the page keys and pins that go with them. profilePageID names the
 * pages on both sides of pageIdentityKeys, so lists and bindings agree, while plainPackedPins
 * works out cells from a raw icon state. Home pages count from 0, and page 0 is list 1 of the
 * state.
 */
#include "test-support/ProfileRequestFixtures.h"

#include <cstdint>

namespace tessaloom::testing {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Dictionary makeProfileRequest(const ProfileRequestCase& c) {
  Dictionary request = makeApplyRequest(c.parts);
  request.set(c.key, c.profile);
  return request;
}

std::string profilePageID(size_t page) { return "page-" + std::to_string(page); }

Dictionary pageIdentityKeys(size_t pages) {
  Array ids;
  Dictionary bindings;
  for (size_t page = 0; page < pages; ++page) {
    ids.push_back(Value(profilePageID(page)));
    bindings.set(profilePageID(page), Value(applyPageUUID(page)));
  }
  return Dictionary{
      {"baselinePageIDs", Value(ids)}, {"draftPageIDs", Value(ids)}, {"pageUUIDBindings", Value(bindings)}};
}

// `state` must be an array of arrays, as neither level is checked. A page holding app A, `false`,
// a folder and app B gives A cell 0 and B cell 2: the folder uses cell 1 without a pin.
std::vector<ApplyPagePins> plainPackedPins(const Value& state) {
  std::vector<ApplyPagePins> result;
  const Array& lists = *state.asArray();
  for (size_t index = 1; index < lists.size(); ++index) {
    ApplyPagePins page{index - 1, {}};
    int64_t cell = 0;
    for (const Value& record : *lists[index].asArray()) {
      const Dictionary* fields = record.asDictionary();
      if (fields == nullptr) continue;
      const Value* listType = fields->find("listType");
      if (listType != nullptr) {
        if (listType->asString() != nullptr && *listType->asString() == "folder") ++cell;
        continue;
      }
      const Value* identifier = fields->find("displayIdentifier");
      const Value* iconType = fields->find("iconType");
      const bool app = iconType == nullptr || (iconType->asString() != nullptr && *iconType->asString() == "app");
      if (app && identifier != nullptr && identifier->asString() != nullptr)
        page.pins.emplace_back(*identifier->asString(), cell++);
    }
    // Pages without a direct app are dropped, so a result's position can differ from its page
    // number; rely on the stored index.
    if (!page.pins.empty()) result.push_back(std::move(page));
  }
  return result;
}

}  // namespace tessaloom::testing
