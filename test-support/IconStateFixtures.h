// Property-list fixtures shaped like what the phone returns, for tests and benchmarks.
#pragma once

#include <cstddef>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

struct IconStateShape {
  int pages = 10;
  int apps = 150;     // apps on pages and in folders, Dock apps not included
  int folders = 12;   // each takes some of the apps
  int widgets = 3;
  int dockApps = 4;
};

// An icon state: the root is an array whose first list is the Dock and whose further
// lists are the Home Screen pages. Apps are dictionaries with a display identifier,
// folders hold their own pages, widgets carry a grid size.
plist::Value makeIconState(const IconStateShape& shape = {});

// A tree of exactly `values` values (root, array elements and dictionary values
// counted) whose binary encoding is close to, and not above, `targetBytes`.
plist::Value makeSizedTree(size_t values, size_t targetBinaryBytes);

}  // namespace tessaloom::testing
