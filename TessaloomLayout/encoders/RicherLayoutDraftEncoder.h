// The richer encoding: an edited draft written as a modern icon-state dictionary that
// pins chosen apps and widgets to exact cells and names every Home Screen page by a trial
// UUID, beside the returned-order lists the phone is expected to give back.
//
// The encoder never invents a record: it runs the returned-order encoding of the same
// draft, projects those lists into the modern form and adds page identities and pins,
// proving on the way that every app or widget whose position changes is pinned and that
// every pin stands on exactly one cell or one captured widget footprint. Every operation
// is a pure function of values. Refusals are editor::RicherLayoutDraftEncoderError or
// reading::ReturnedOrderDraftEncoderError; errors of the steps called (property-list
// reading, canonical forms, the returned-order encoding) pass through unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/projections/RicherNativeGeometryWitness.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

using IDSet = std::set<std::string>;
// Page id to trial page UUID text; folder id to folder UUID text.
using UUIDBindings = std::map<std::string, std::string>;
// Item id to the id of the Home page holding it and its cells.
using HomeCells = std::unordered_map<std::string, std::pair<std::string, model::CellRect>>;

// At most one mode is in force: the first set in the order folder intake, page topology,
// folder name, Dock order, Dock exchange, Dock transfer. None set is the ordinary richer
// Apply (and the structural trial, which carries a witness).
struct Options {
  bool dockOrderMode = false;
  bool dockExchangeMode = false;
  bool dockTransferMode = false;
  bool folderNameMode = false;
  // With folderIntakeMode only: the returned-order encoding also applies its
  // folder-membership Bank rule.
  bool appliesFolderMembershipRule = false;
  bool pageTopologyMode = false;
  bool folderIntakeMode = false;
};

// The whole encoding.
//   sourceState: the phone's state the read layout was imported from.
//   movableWidgetIDs: captured widgets the write may place anew besides those that move.
//   nativeGeometryWitness: present for a structural trial.
//   baselineState: the phone's state of the baseline layout.
//   trialPageUUIDBindings: one trial UUID per read and draft page.
//   fixedAppIDs: the apps to pin.
//   folderUniqueIdentifierBindings: draft folder id to UUID text; only consulted by the
//     rule that lets a structural trial move widgets.
//   repackableFolderIDs: folders whose witness anchor may hold the repacked record.
RicherLayoutDraftProposal encode(const model::DeviceLayoutState& sourceState, const model::Layout& read,
                                 const model::Layout& draft, const model::Layout& baseline,
                                 const IDSet& movableWidgetIDs,
                                 const std::optional<projections::RicherNativeGeometryWitness>& nativeGeometryWitness,
                                 const model::DeviceLayoutState& baselineState,
                                 const UUIDBindings& trialPageUUIDBindings, const IDSet& fixedAppIDs,
                                 const Options& options = {}, const UUIDBindings& folderUniqueIdentifierBindings = {},
                                 const IDSet& repackableFolderIDs = {});

// What the richer steps decide before the payload is built: which apps and widgets move
// and where the pinned ones stand.
struct Pins {
  IDSet changedPositionAppIDs;
  std::vector<RicherLayoutFixedLocation> appLocations;
  std::vector<RicherLayoutFixedWidgetLocation> widgetLocations;
  IDSet changedPositionWidgetIDs;
  RicherWidgetPlacementScope scope = RicherWidgetPlacementScope::none;
};

// The returned lists projected into the modern payload, with page metadata for every page
// that holds or loses a pin and the trial identity of each page up to the first page
// without a binding, and the proposal around it. The read layout's unknown items pass
// unchanged only when `keepsUnknownRecords`; their records must read as dictionaries either
// way. Throws invalidArchive, pageUUIDBindingMismatch (a page with metadata but no binding,
// or past a page without one), fixedAppUnavailable or unsupportedWidgetPlacement (a pin key
// twice on a page), staleSource without a read acquisition, and the projection's errors.
RicherLayoutDraftProposal assembleProposal(
    const ReturnedOrderDraftProposal& returned, const model::Layout& read, const model::Layout& draft,
    const model::Layout& baseline, const UUIDBindings& trialPageUUIDBindings, const IDSet& fixedAppIDs, Pins pins,
    bool keepsUnknownRecords, const std::optional<projections::RicherNativeGeometryWitness>& nativeGeometryWitness);

// --- Page identities ---

// Unique page ids of 1 to 255 UTF-8 bytes in the read layout, the draft and `extraPageIDs`,
// 1 to 64 draft pages and no more than the phone reports (or than the read layout has)
// (pageTopologyChanged); bindings for exactly those pages (pageUUIDBindingMismatch); every
// value a UUID (invalidPageUUID), no two the same 128-bit value (duplicatePageUUID).
void validateTrialPageUUIDBindings(const model::Layout& read, const model::Layout& draft,
                                   const std::vector<std::string>& extraPageIDs, const UUIDBindings& bindings);

// --- Apps ---

// One location per fixed app, in ascending id order: the app's only one-cell Home
// placement in `layout`. Throws fixedAppUnavailable.
std::vector<RicherLayoutFixedLocation> fixedLocations(const IDSet& fixedAppIDs, const model::Layout& layout);

// The baseline's apps that the draft places on a Home page somewhere else than the
// baseline does (or that the baseline keeps off its Home pages).
IDSet changedPositionAppIDs(const model::Layout& baseline, const model::Layout& draft);

// --- Widgets ---

// Each Home-placed widget's page id and cells; a later placement replaces an earlier one.
HomeCells homeWidgetCellsByID(const model::Layout& layout);

// The ids of either table whose page or cells differ between the two (missing counts).
IDSet changedHomeCellIDs(const HomeCells& a, const HomeCells& b);

// How far the write may move the pinned widgets: none without any; hostOnlyLargerWidgets
// when one is not 2 by 2; observedSmallSamePage for a single one pinned on the page the read
// layout holds it on, when no widget changed cells, or only widgets were placed anew
// (`operations` exactly {widgetPlacement}) and no app changed position;
// hostOnlySmallWidgets otherwise.
RicherWidgetPlacementScope widgetPlacementScope(const std::vector<RicherLayoutFixedWidgetLocation>& widgets,
                                                const HomeCells& readWidgetCells, const IDSet& changedWidgetIDs,
                                                const IDSet& changedAppIDs,
                                                const reading::ReturnedOrderDraftOperationSet& operations);

// The pin of one widget: its captured size by "gridSize" where the phone has it and where
// the draft puts it, inside the draft's grid, under a display identifier that names this
// widget alone. Throws unsupportedWidgetPlacement, or a reading error of a captured
// widget record.
RicherLayoutFixedWidgetLocation fixedWidgetLocation(const std::string& widgetID, const model::Layout& read,
                                                    const HomeCells& readCells, const HomeCells& draftCells,
                                                    const model::Layout& draft);

// The pins of `widgetIDs`, grown by every widget that shares a page with one of them, in
// ascending widget id order. Both grids must be 4 by 6; the pages involved must hold no
// unresolved or unknown items, no folder unless `allowsFolders`, and on the draft only
// fixed apps. Throws unsupportedWidgetPlacement, unfixedAppPlacement, or the errors of
// fixedWidgetLocation.
std::vector<RicherLayoutFixedWidgetLocation> fixedWidgetLocations(const IDSet& widgetIDs, const model::Layout& read,
                                                                  const model::Layout& draft, const IDSet& fixedAppIDs,
                                                                  bool allowsFolders);

// --- Payload ---

// The root array's elements of a raw icon state, each an array. Throws invalidArchive.
std::vector<plist::Array> iconListsFromPropertyList(std::span<const uint8_t> data);

// Locations grouped by page id, in input order within a page.
std::map<std::string, std::vector<RicherLayoutFixedLocation>> fixedLocationsByPage(
    const std::vector<RicherLayoutFixedLocation>& locations);
std::map<std::string, std::vector<RicherLayoutFixedWidgetLocation>> fixedWidgetLocationsByPage(
    const std::vector<RicherLayoutFixedWidgetLocation>& locations);

// --- Folder records ---

// Rewrites the record's "iconLists" to hold exactly the folder's apps, page by page, packed
// from the first slot with no empty-slot placeholders. One page unless `authored`. The
// record is left unchanged on failure. Throws invalidFolderIdentityBinding or
// unsupportedSparseFolderSlots.
void packFolderRecord(const model::Folder& folder, plist::Dictionary& record, bool authored);

// --- Structural trial witness ---

// Proves that the witness describes the baseline exactly: every app and widget pin of
// every baseline page, and every folder's anchor with its cell and record. Throws
// invalidNativeGeometry, or a reading error of a captured widget record.
void validateBaselineAnchors(const projections::RicherNativeGeometryWitness& witness, const model::Layout& baseline,
                             const model::Layout& read, const IDSet& repackableFolderIDs);

// Whether the anchor's record is the one the returned-order encoding emits for the
// folder, or, when `allowsRepacking`, that record repacked. Never throws.
bool folderAnchorMatchesRecord(const std::string& folderID, const projections::RicherNativeFolderAnchor& anchor,
                               const model::Layout& baseline, const model::Layout& read, bool allowsRepacking);

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
