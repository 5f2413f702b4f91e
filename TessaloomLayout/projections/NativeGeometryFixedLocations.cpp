#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

namespace {
[[noreturn]] void refuse() {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}
}  // namespace

void validateFixedLocations(const std::vector<PinMap>&, const std::vector<RawList>&, int64_t, int64_t) { refuse(); }
void validateWitnessGeometry(const RicherNativeGeometryWitness&, const std::vector<RawList>&, const RawList&, int64_t,
                             int64_t) {
  refuse();
}
void canonicalLeaf(const RicherNativeGeometryWitness&, const model::DeviceLayoutState&, const std::string&,
                   const std::vector<std::string>&, int64_t, int64_t) {
  refuse();
}

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
