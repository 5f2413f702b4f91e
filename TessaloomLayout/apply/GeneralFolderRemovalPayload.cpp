/*
 * Builds a folder-removal proposal in one fixed sequence: the page bindings are checked, the
 * returned order is encoded, the pins are worked out by comparing layouts, the proposal is
 * assembled and the projection judges it. A refusal at any step is an exception, so the caller
 * gets a finished proposal or none. Comparing the draft with the base layout tells what this write
 * changes; comparing it with the source adds the widgets that differ from the Read. Nothing is
 * kept between calls.
 */
#include "TessaloomLayout/apply/GeneralFolderRemovalPayload.h"

#include <unordered_set>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"

namespace tessaloom::apply {

namespace Encoder = encoders::RicherLayoutDraftEncoder;
namespace Removal = projections::FolderRemovalGeneralProjection;
using editor::RicherLayoutDraftEncoderError;
using editor::RicherLayoutDraftEncoderErrorCase;

namespace {

bool holdsBank(const model::Layout& layout) { return !layout.bank.empty(); }

// The returned order of the draft. With the App Bank in play the encoder's folder-removal
// bank rule must hold, and the kinds of change must be exactly those of a general removal.
encoders::ReturnedOrderDraftProposal returnedOrder(const model::DeviceLayoutState& original,
                                                   const model::Layout& source, const model::Layout& draft,
                                                   const model::Layout& baseLayout) {
  // One layout with a bank item is enough. A draft that empties the bank has none itself, yet the
  // source still brings the stricter rule into force.
  const bool bankInvolved = holdsBank(source) || holdsBank(baseLayout) || holdsBank(draft);
  encoders::ReturnedOrderDraftEncoder::EncodeOptions options;
  options.appliesFolderRemovalBankRule = bankInvolved;
  encoders::ReturnedOrderDraftProposal returned =
      encoders::ReturnedOrderDraftEncoder::encode(original, source, draft, baseLayout, options);
  const reading::ReturnedOrderDraftOperationSet& kinds = returned.profile.operations;
  // The kinds must lie between two sets: all of the required ones and none outside the permitted
  // ones. Without a bank this test is skipped and any kinds the encoder accepted go on.
  if (bankInvolved && !(reading::isSuperset(kinds, Removal::requiredOperations()) &&
                        reading::isSuperset(Removal::permittedOperations(), kinds))) {
    throw reading::ReturnedOrderDraftEncoderError(reading::ReturnedOrderDraftEncoderErrorCase::bankNotEmpty);
  }
  return returned;
}

// Every app that changes Home page or cell is pinned, unless the draft keeps it in the
// App Bank, where it has no cell.
void requirePinnedMovedApps(const Encoder::IDSet& changedApps, const model::Layout& draft,
                            const Encoder::IDSet& fixedAppIDs) {
  std::unordered_set<std::string> bankApps;
  for (const model::Item& item : draft.bank) {
    // Only apps are collected, so another kind of item in the bank excuses no id from being
    // pinned.
    if (item.kind == model::Item::Kind::app) bankApps.insert(item.id);
  }
  for (const std::string& id : changedApps) {
    if (!bankApps.contains(id) && !fixedAppIDs.contains(id)) {
      throw RicherLayoutDraftEncoderError(RicherLayoutDraftEncoderErrorCase::unfixedAppPlacement);
    }
  }
}

}  // namespace

encoders::RicherLayoutDraftProposal generalFolderRemovalProposal(
    const model::DeviceLayoutState& original, const model::Layout& source, const model::Layout& draft,
    const model::Layout& baseLayout, const std::map<std::string, std::string>& trialPageUUIDBindings,
    const std::set<std::string>& fixedAppIDs) {
  Encoder::validateTrialPageUUIDBindings(source, draft, {}, trialPageUUIDBindings);
  const encoders::ReturnedOrderDraftProposal returned = returnedOrder(original, source, draft, baseLayout);

  Encoder::Pins pins;
  pins.changedPositionAppIDs = Encoder::changedPositionAppIDs(baseLayout, draft);
  requirePinnedMovedApps(pins.changedPositionAppIDs, draft, fixedAppIDs);
  pins.appLocations = Encoder::fixedLocations(fixedAppIDs, draft);

  // Widgets that moved against the base layout or against the Read are pinned where the
  // draft puts them.
  const Encoder::HomeCells sourceWidgets = Encoder::homeWidgetCellsByID(source);
  const Encoder::HomeCells draftWidgets = Encoder::homeWidgetCellsByID(draft);
  pins.changedPositionWidgetIDs = Encoder::changedHomeCellIDs(Encoder::homeWidgetCellsByID(baseLayout), draftWidgets);
  Encoder::IDSet widgetsToPin = pins.changedPositionWidgetIDs;
  // The union is built in a copy, because the scope below needs the changes against the base
  // layout alone. A widget that the baseline moved from cell 0 to 4 and the draft leaves at 4 is
  // pinned, yet is not counted as changed by this write.
  widgetsToPin.merge(Encoder::changedHomeCellIDs(sourceWidgets, draftWidgets));
  pins.widgetLocations = Encoder::fixedWidgetLocations(widgetsToPin, source, draft, fixedAppIDs, false);
  pins.scope = Encoder::widgetPlacementScope(pins.widgetLocations, sourceWidgets, pins.changedPositionWidgetIDs,
                                             pins.changedPositionAppIDs, returned.profile.operations);

  encoders::RicherLayoutDraftProposal proposal = Encoder::assembleProposal(
      returned, source, draft, baseLayout, trialPageUUIDBindings, fixedAppIDs, std::move(pins), false, std::nullopt);
  // The call matters only for its refusal, which leaves the function before the proposal is
  // returned. It is given the base layout, not the source, as the state before the draft.
  Removal::evaluate(original, baseLayout, baseLayout, draft, proposal);
  return proposal;
}

}  // namespace tessaloom::apply
