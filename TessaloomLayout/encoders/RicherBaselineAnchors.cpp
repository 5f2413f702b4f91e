#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

void validateBaselineAnchors(const projections::RicherNativeGeometryWitness&, const model::Layout&,
                             const model::Layout&, const IDSet&) {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}

bool folderAnchorMatchesRecord(const std::string&, const projections::RicherNativeFolderAnchor&, const model::Layout&,
                               const model::Layout&, bool) {
  return false;
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
