#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

namespace {
[[noreturn]] void notYet() {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidArchive);
}
}  // namespace

RicherLayoutDraftProposal encode(const model::DeviceLayoutState&, const model::Layout&, const model::Layout&,
                                 const model::Layout&, const IDSet&,
                                 const std::optional<projections::RicherNativeGeometryWitness>&,
                                 const model::DeviceLayoutState&, const UUIDBindings&, const IDSet&, const Options&,
                                 const UUIDBindings&, const IDSet&) {
  notYet();
}
void validateTrialPageUUIDBindings(const model::Layout&, const model::Layout&, const std::vector<std::string>&,
                                   const UUIDBindings&) {
  notYet();
}
std::vector<RicherLayoutFixedLocation> fixedLocations(const IDSet&, const model::Layout&) { notYet(); }
IDSet changedPositionAppIDs(const model::Layout&, const model::Layout&) { notYet(); }
HomeCells homeWidgetCellsByID(const model::Layout&) { notYet(); }
IDSet changedHomeCellIDs(const HomeCells&, const HomeCells&) { notYet(); }
std::vector<RicherLayoutFixedWidgetLocation> fixedWidgetLocations(const IDSet&, const model::Layout&,
                                                                  const model::Layout&, const IDSet&, bool) {
  notYet();
}
std::vector<plist::Array> iconListsFromPropertyList(std::span<const uint8_t>) { notYet(); }
std::map<std::string, std::vector<RicherLayoutFixedLocation>> fixedLocationsByPage(
    const std::vector<RicherLayoutFixedLocation>&) {
  notYet();
}
std::map<std::string, std::vector<RicherLayoutFixedWidgetLocation>> fixedWidgetLocationsByPage(
    const std::vector<RicherLayoutFixedWidgetLocation>&) {
  notYet();
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
