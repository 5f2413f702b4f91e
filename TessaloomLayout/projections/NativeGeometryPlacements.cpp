#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

namespace {
[[noreturn]] void refuse() {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}
}  // namespace

std::vector<RawList> validateFolderPlacements(const encoders::RicherLayoutDraftProposal&, const std::vector<RawList>&,
                                              const plist::Dictionary&, const std::vector<PinMap>&, int64_t, int64_t,
                                              bool) {
  refuse();
}
void validateWidgetAnchors(const std::vector<RawList>&, const std::vector<RawList>&, const std::vector<std::string>&,
                           const std::vector<PinMap>&, const encoders::RicherLayoutDraftProposal&, int64_t, int64_t,
                           bool) {
  refuse();
}
bool widgetAnchorsMatch(const std::map<std::string, ExpectedWidgetAnchor>&,
                        const std::map<std::string, encoders::RicherLayoutFixedWidgetLocation>&, bool,
                        const encoders::RicherLayoutDraftProposal&) {
  refuse();
}
WidgetRecords widgetRecordsByIdentifier(const std::vector<RawList>&, int64_t, int64_t) { refuse(); }

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
