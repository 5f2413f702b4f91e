// Captions for widgets: the name of the app each widget belongs to.
//
// A widget carries no name of its own, only the record captured from the phone. Its
// label is the name of its container app, found directly in the record or, for a stack
// of widgets, through the element the owner selected. Names come from the layout's apps
// and from the installed-app inventory that the capture kept.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

struct WidgetAppLabel {
  std::string appName;
  // True when the app was found through the stored selection of a widget stack, false
  // when the widget names its container app directly.
  bool usesStoredSelection = false;

  bool operator==(const WidgetAppLabel& other) const {
    return sameText(appName, other.appName) && usesStoredSelection == other.usesStoredSelection;
  }
};

// Keyed by text under canonical equivalence.
template <class V>
using CanonicalTextMap = std::unordered_map<std::string, V, text::CanonicalHash, text::CanonicalEqual>;

namespace WidgetLabelResolver {

// Labels keyed by widget id; widgets that cannot be resolved have no entry.
CanonicalTextMap<WidgetAppLabel> labels(const Layout& layout);

// The one app name known for each bundle identifier (keyed as stored, untrimmed; the
// name trimmed). A bundle identifier with two or more different names has no entry.
CanonicalTextMap<std::string> appNamesByBundleIdentifier(const Layout& layout);

// The container app of the element that a widget stack's record selects, as stored;
// none unless the selection, the element list and the one selected element are all
// well formed.
std::optional<std::string> storedSelectionContainer(const plist::Dictionary& widgetRecord);

}  // namespace WidgetLabelResolver

}  // namespace tessaloom::model
