// The pin of one captured widget: its size by the captured "gridSize", proved both where
// the phone has the widget and where the draft puts it, under a display identifier that
// names this widget alone.
#include <optional>

#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;

namespace {

// The limit counts bytes, not characters: an identifier of 255 bytes passes and one of 256 is
// refused.
constexpr size_t kMaxIdentifierBytes = 255;

void require(bool condition) {
  if (!condition) throw RicherLayoutDraftEncoderError(ErrorCase::unsupportedWidgetPlacement);
}

const std::string* stringAt(const plist::Dictionary& record, std::string_view key) {
  const plist::Value* value = record.find(key);
  return value ? value->asString() : nullptr;
}

// Width and height of a captured widget size.
std::optional<std::pair<int64_t, int64_t>> sizeOf(const std::string& gridSize) {
  // Sizes are columns by rows, so "medium" is 4 wide and 2 high. The match is exact: any other
  // text, "Small" included, gives none, and the caller refuses it.
  if (gridSize == "small") return std::make_pair(int64_t{2}, int64_t{2});
  if (gridSize == "medium") return std::make_pair(int64_t{4}, int64_t{2});
  if (gridSize == "large") return std::make_pair(int64_t{4}, int64_t{4});
  return std::nullopt;
}

}  // namespace

RicherLayoutFixedWidgetLocation fixedWidgetLocation(const std::string& widgetID, const model::Layout& read,
                                                    const HomeCells& readCells, const HomeCells& draftCells,
                                                    const model::Layout& draft) {
  const auto widget = std::find_if(read.widgets.begin(), read.widgets.end(),
                                   [&](const model::PreservedItem& w) { return w.id == widgetID; });
  require(widget != read.widgets.end());
  // `record` and the strings found in it point into `value`, so `value` has to stay alive for as
  // long as they are used.
  const plist::Value value = ReturnedOrderDraftEncoder::detail::readBounded(widget->opaqueState);
  const plist::Dictionary* record = value.asDictionary();
  require(record != nullptr);
  const std::string* iconType = stringAt(*record, "iconType");
  require(iconType && *iconType == "custom");
  require(!record->contains("listType"));
  const std::string* gridSize = stringAt(*record, "gridSize");
  const auto size = gridSize ? sizeOf(*gridSize) : std::nullopt;
  require(size.has_value());
  const auto [width, height] = *size;
  const std::string* displayIdentifier = stringAt(*record, "displayIdentifier");
  require(displayIdentifier && !displayIdentifier->empty() && displayIdentifier->size() <= kMaxIdentifierBytes);
  const std::string identifier = *displayIdentifier;
  // The identifier may not also be the id of an app of the Read, since a pin under it would then
  // name two things. The comparison is case-sensitive.
  require(
      std::none_of(read.apps.begin(), read.apps.end(), [&](const model::App& app) { return app.id == identifier; }));

  const auto readCell = readCells.find(widgetID);
  // The size stated in the record has to agree with the cells the widget takes up in the Read. A
  // "medium" widget standing on 2 by 2 cells is refused.
  require(readCell != readCells.end() && readCell->second.second.width == width &&
          readCell->second.second.height == height);
  const auto draftCell = draftCells.find(widgetID);
  require(draftCell != draftCells.end());
  const auto& [pageID, cells] = draftCell->second;
  require(cells.width == width && cells.height == height && cells.fitsInGrid(draft.grid));

  // The count includes the widget itself, so exactly 1 means that no other widget shares its
  // identifier. Two widgets with the same one give 2 and are refused. A widget without a readable
  // identifier is passed over, not refused.
  size_t carriers = 0;
  for (const model::PreservedItem& other : read.widgets) {
    const plist::Value otherValue = ReturnedOrderDraftEncoder::detail::readBounded(other.opaqueState);
    const plist::Dictionary* otherRecord = otherValue.asDictionary();
    const std::string* otherIdentifier = otherRecord ? stringAt(*otherRecord, "displayIdentifier") : nullptr;
    if (otherIdentifier && *otherIdentifier == identifier) ++carriers;
  }
  require(carriers == 1);

  // The last value is the cell index, counted row by row from 0: in a grid of 4 columns, row 2 and
  // column 1 give 2 * 4 + 1 = 9.
  return {widgetID, identifier, pageID, cells, cells.row * draft.grid.columns + cells.column};
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
