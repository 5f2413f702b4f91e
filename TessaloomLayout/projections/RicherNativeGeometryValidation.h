// The native geometry checks of a richer proposal: the witness of the approved Read, and
// the projection of an authored target onto the phone's 4 by 6 grid. They read raw icon
// states as property lists, never through the layout model, and are kept apart from the
// encoders whose output they check. Every refusal is
// editor::RicherLayoutDraftEncoderError::invalidNativeGeometry unless said otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/projections/RicherNativeGeometryWitness.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

// The whole witness check against an approved state: same capture, same page ids, same
// icon state, then the geometry of pins and folder anchors, then an apps-only Dock.
void canonicalLeaf(const RicherNativeGeometryWitness& witness, const model::DeviceLayoutState& approved,
                   const std::string& captureID, const std::vector<std::string>& pageIDs, int64_t columns,
                   int64_t rows);

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
