// Property-list fixtures shaped like what the phone returns, for tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

struct IconStateShape {
  int pages = 10;
  int apps = 150;    // apps on pages and in folders, Dock apps not included
  int folders = 12;  // each takes some of the apps
  int widgets = 3;
  int dockApps = 4;
};

// An icon state: the root is an array whose first list is the Dock and whose further
// lists are the Home Screen pages. Apps are dictionaries with a display identifier,
// folders hold their own pages, widgets carry a grid size.
plist::Value makeIconState(const IconStateShape& shape = {});

// An icon state near the import bounds: folders of full 3 x 3 pages on the Home
// Screen pages, app records padded with an extra key, so that the tree holds about
// `apps` apps and its binary encoding comes close to, and stays under, `targetBinaryBytes`.
plist::Value makeLargeIconState(int apps, size_t targetBinaryBytes);

// Metrics for a 4 x 6 grid, a Dock of 4 and a 3 x 3 folder grid, as a binary plist.
std::vector<uint8_t> makeMetrics(int64_t columns = 4, int64_t rows = 6, int64_t dock = 4);

// A tree of exactly `values` values (root, array elements and dictionary values
// counted) whose binary encoding is close to, and not above, `targetBytes`.
plist::Value makeSizedTree(size_t values, size_t targetBinaryBytes);

}  // namespace tessaloom::testing
