// Home states in the returned-order form the device workers compare: element 0 the Dock
// array, elements 1 onward the Home page arrays, with app records, folders of several
// pages, widgets and false padding.
#pragma once

#include <cstddef>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// A Home state of 64 Home pages (the most a state may hold), each with a widget, three
// folders of up to fifteen full pages, sixteen apps and a false padding entry, and a
// Dock of four apps. App names are padded so that the binary encoding comes as close
// as it can to `targetBinaryBytes` without going above it. Icon dates fall on whole
// seconds, or, with `fractionalDates`, between two microseconds as the phone's often do.
plist::Value makeFullHomeState(size_t targetBinaryBytes, bool fractionalDates = false);

}  // namespace tessaloom::testing
