/*
 * Sorts the items of a Home state into Dock apps, apps by page and widgets, skipping entries that
 * are false and throwing at the first item that fits nowhere or repeats an identity within its
 * group. The Dock is read first, then the pages in order; widget identities are held against app
 * identities only at the end, once all apps are known. The result points into the state and copies
 * no record.
 */
#include "DeviceBridge/gridcommit/targets/native_geometry_records.h"

#include <optional>
#include <string>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit::detail {

NativeGeometryRecords native_geometry_records(const plist::Value& state, std::string_view /*label*/) {
  if (!valid_state(state)) throw ApplyBridgeError(NATIVE_STATE_INVALID_MESSAGE);
  // `valid_state` has to run before this: the lists are dereferenced without null checks, and
  // `lists.size() - 1` further down would wrap around for an empty state.
  const plist::Array& lists = *state.asArray();
  NativeGeometryRecords records;

  for (const plist::Value& item : *lists[0].asArray()) {
    if (std::optional<std::string> identity = structural_app_identifier(item)) {
      if (!records.dock_apps.add(std::move(*identity), &item))
        throw ApplyBridgeError(NATIVE_DOCK_DUPLICATE_APP_MESSAGE);
    } else if (!common::is_false_itself(item)) {
      throw ApplyBridgeError(NATIVE_DOCK_UNSUPPORTED_MESSAGE);
    }
  }

  records.page_apps.reserve(lists.size() - 1);
  // List 0 is the Dock, so a state of three lists gives pages 0 and 1.
  for (size_t position = 1; position < lists.size(); ++position) {
    const auto page = static_cast<int64_t>(position - 1);
    IdentityMap<const plist::Value*> apps;
    for (const plist::Value& item : *lists[position].asArray()) {
      if (std::optional<std::string> identity = structural_app_identifier(item)) {
        if (!apps.add(std::move(*identity), &item)) throw ApplyBridgeError(NATIVE_PAGE_DUPLICATE_APP_MESSAGE);
        continue;
      }
      if (common::is_false_itself(item)) continue;
      const std::optional<Footprint> footprint = known_widget_footprint(item);
      if (!footprint) throw ApplyBridgeError(NATIVE_UNKNOWN_WIDGET_MESSAGE);
      // A widget of a known size is a dictionary.
      const plist::Value* display = item.asDictionary()->find("displayIdentifier");
      const std::string* identity = display ? display->asString() : nullptr;
      // The left test has to refuse a null `identity`, because the right one dereferences it.
      // `records.widgets` spans all pages, so the same widget identity on pages 0 and 2 fails
      // here.
      if (!is_bounded_identity(identity) || !records.widgets.add(*identity, NativeWidget{&item, *footprint, page})) {
        throw ApplyBridgeError(NATIVE_AMBIGUOUS_WIDGET_MESSAGE);
      }
    }
    records.page_apps.push_back(std::move(apps));
  }

  // This waits until all pages are read because a widget on page 0 may share its identity with an
  // app on page 1.
  for (const auto& widget : records.widgets) {
    bool collides = false;
    for (const auto& apps : records.page_apps) collides = collides || apps.contains(widget.identity);
    if (collides || records.dock_apps.contains(widget.identity)) throw ApplyBridgeError(NATIVE_WIDGET_COLLIDES_MESSAGE);
  }
  return records;
}

}  // namespace tessaloom::gridcommit::detail
