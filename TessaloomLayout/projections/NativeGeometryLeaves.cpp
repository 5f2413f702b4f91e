#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

namespace {
[[noreturn]] void refuse() {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}
}  // namespace

std::optional<std::string> leafDescriptor(const plist::Value&) { refuse(); }
bool isFolderLeaf(const plist::Value&) { refuse(); }
LeafFootprint leafFootprint(const plist::Value&, int64_t, int64_t) { refuse(); }
bool pageHasOccupiedLeaf(const RawList&, int64_t, int64_t) { refuse(); }
std::vector<std::string> boundPageIDs(const std::vector<std::string>&, const encoders::RicherLayoutDraftProposal&) {
  refuse();
}
std::optional<int64_t> integerValue(const plist::Value*) { refuse(); }
std::vector<uint8_t> binaryPropertyListData(const plist::Value&) { refuse(); }
std::vector<RawList> decodeTopLevelLists(std::span<const uint8_t>) { refuse(); }
bool listHoldsOnlyAppsAndFolders(const RawList&) { refuse(); }
bool folderFitsReportedMetrics(const plist::Value&, const plist::Dictionary&) { refuse(); }

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
