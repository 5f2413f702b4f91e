// Layouts for the agent projections' benchmarks and tests.
#pragma once

#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::testing {

// A valid layout (no structural issue at the editing stage) of a full phone: a 4 x 6
// grid, 15 visible pages, 400 apps (4 in the Dock, the rest on pages or in folders), 40
// folders of 4 to 6 apps, 20 widgets of 2 x 2 cells and a capture provenance. Every
// app, folder, widget and page, and the layout itself, carries an opaque blob of 2 to
// 20 KiB: a real binary property list, as the capture import stores opaque state, with
// reviewed and unreviewed keys, so source evidence does the work it does on a real capture. Built
// once and shared; copies are cheap.
const model::Layout& largeAgentLayout();

}  // namespace tessaloom::testing
