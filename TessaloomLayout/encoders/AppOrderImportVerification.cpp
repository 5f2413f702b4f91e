// The two proofs around an app-order encoding. Before it: importing the phone's icon state
// again gives the read layout. After it: importing the encoded icon state shows the draft,
// with the captured records unchanged and the observed order permuted exactly as written.
#include <algorithm>
#include <map>
#include <new>

#include "TessaloomLayout/encoders/AppOrderEncoding.h"
#include "TessaloomLayout/encoders/AppOrderLayoutEncoder.h"
#include "TessaloomLayout/encoders/MembersByID.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::encoders::AppOrderLayoutEncoder {

using namespace model;
using detail::ErrorCase;
using detail::fail;
using detail::sameCanonical;

namespace {

// Hands the capture's own id, time, model and OS fields to the importer, so that a repeated import
// carries the same values. With others, acquisitionMatches would report a difference even for
// identical icon state.
SpringBoardImportContext importContext(const AcquisitionProvenance& provenance) {
  return {provenance.captureID, provenance.capturedAt, provenance.deviceModel, provenance.osVersion,
          provenance.osBuild};
}

// Proves that read came from deviceState and returns its provenance. The checks go from cheap to
// costly: required fields, device fields, canonical content, then a full import of the icon state
// compared with read. A mismatch at any stage is reported as staleSource.
AcquisitionProvenance checkSource(const DeviceLayoutState& deviceState, const Layout& read) {
  const DeviceLayoutIdentity& identity = deviceState.identity;
  // The test for a missing acquisition has to come before the dereference below.
  if (identity.identifier.empty() || identity.model.empty() || identity.osVersion.empty() || identity.osBuild.empty() ||
      !read.acquisition) {
    fail(ErrorCase::staleSource);
  }
  const AcquisitionProvenance& provenance = *read.acquisition;
  if (provenance.source != kSpringBoardSource || provenance.formatVersion != kSpringBoardFormatVersion ||
      text::isBlank(provenance.captureID)) {
    fail(ErrorCase::staleSource);
  }
  // The capture may lack any of these fields, and a missing one is accepted. Only a recorded value
  // that differs from the device refuses the source, such as a capture with another osBuild.
  if ((provenance.deviceModel && *provenance.deviceModel != identity.model) ||
      (provenance.osVersion && *provenance.osVersion != identity.osVersion) ||
      (provenance.osBuild && *provenance.osBuild != identity.osBuild)) {
    fail(ErrorCase::staleSource);
  }

  try {
    if (!provenance.matchesDeviceIdentifier(identity.identifier, false)) fail(ErrorCase::staleSource);
    // Compares content instead of bytes, so a property list that was merely serialised differently
    // still matches. Data without a canonical form throws, and the last handler below turns that
    // into staleSource.
    if (!sameCanonical(read.opaqueState, deviceState.iconState) ||
        !sameCanonical(provenance.reportedMetrics, deviceState.metrics)) {
      fail(ErrorCase::staleSource);
    }
    const SpringBoardImportContext context = importContext(provenance);
    // The import without qualified anchors is tried first, and a match with either import is
    // enough.
    const Layout imported = SpringBoardImporter::importLayout(deviceState.iconState, deviceState.metrics, context,
                                                              /*allowQualifiedWidgetAnchors=*/false);
    if (sourceMatchesImport(read, imported)) return provenance;
    // A Read of a 4 x 6 Home Screen may have put its widgets on their qualified anchors;
    // the importer anchors them on that grid alone, and on any other repeats the import.
    const Layout anchored = SpringBoardImporter::importLayout(deviceState.iconState, deviceState.metrics, context,
                                                              /*allowQualifiedWidgetAnchors=*/true);
    if (sourceMatchesImport(read, anchored)) return provenance;
  } catch (const AppOrderLayoutEncoderError&) {
    // The calls to fail inside the try land here and must leave with their own case. Handlers are
    // tried in order, so this one and the next have to stand before the general one.
    throw;
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the source, so it isn't reported as a stale one.
    throw;
  } catch (const std::exception&) {
    fail(ErrorCase::staleSource);
  }
  // Reached when neither import matches. fail never returns, so no value is needed after it.
  fail(ErrorCase::staleSource);
}

// Imports the encoded bytes with the source's metrics and context and compares the result with two
// sides: definitions, Dock, page ids and unresolved items with read, the cells of placed items
// with draft. The observed order must equal the one worked out by expectedObservedItems. Success
// returns silently, and a mismatch throws invalidDraft.
void checkEncoded(std::span<const uint8_t> iconState, const DeviceLayoutState& deviceState, const Layout& read,
                  const Layout& draft, const AcquisitionProvenance& provenance) {
  // Declared outside the try, so that just the import's own errors become invalidDraft and the
  // comparisons further down run without that translation.
  Layout imported;
  try {
    imported = SpringBoardImporter::importLayout(iconState, deviceState.metrics, importContext(provenance),
                                                 /*allowQualifiedWidgetAnchors=*/false);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    fail(ErrorCase::invalidDraft);
  }

  // The same definitions, Dock and pages; canonical-form errors pass.
  if (!sameFolders(imported.folders, read.folders) || !samePreservedItems(imported.widgets, read.widgets) ||
      !samePreservedItems(imported.unknownItems, read.unknownItems) || !sameApps(imported.apps, read.apps)) {
    fail(ErrorCase::invalidDraft);
  }
  // The page counts must agree before the loops below, which index read, draft and imported with
  // the same k. The acquisition is tested before it is dereferenced in the last condition.
  if (!(imported.dock == read.dock) || imported.pages.size() != read.pages.size() ||
      draft.pages.size() != read.pages.size() || !imported.acquisition ||
      !(imported.acquisition->observedPageOrder == provenance.observedPageOrder)) {
    fail(ErrorCase::invalidDraft);
  }
  // Ids are compared position by position, so a reordering of pages is refused too, and k then
  // names the same page in read and imported.
  for (size_t k = 0; k < read.pages.size(); ++k) {
    if (imported.pages[k].id != read.pages[k].id) fail(ErrorCase::invalidDraft);
  }

  const auto& observedByPage = imported.acquisition->observedItemsByPage.get();
  for (size_t k = 0; k < read.pages.size(); ++k) {
    const Page& readPage = read.pages[k];
    const Page& draftPage = draft.pages[k];
    const Page& importedPage = imported.pages[k];

    const auto expected = expectedObservedItems(readPage, draftPage, provenance, readPage.id);
    const auto observed = observedByPage.find(readPage.id);
    // Both sides must have an observed list or both must lack one. If the import has a list, an
    // expected one must exist and be equal; if it has none, an expected list is itself a mismatch.
    if (observed != observedByPage.end() ? (!expected || observed->second != *expected) : expected.has_value()) {
      fail(ErrorCase::invalidDraft);
    }

    // Every item of the draft page on the same cells after re-import.
    const auto importedCells = cellsByItem(importedPage.placements);
    const auto draftCells = cellsByItem(draftPage.placements);
    // An item placed twice gives no map and is refused. The maps disregard the order in which
    // placements are listed.
    if (!importedCells || !draftCells || *importedCells != *draftCells) fail(ErrorCase::invalidDraft);
    // Unresolved items are held against read, not draft, since encoding an app order must leave
    // them as captured.
    if (importedPage.unresolvedItems != readPage.unresolvedItems) fail(ErrorCase::invalidDraft);
  }
}

}  // namespace

AcquisitionProvenance verifySource(const DeviceLayoutState& deviceState, const Layout& read) {
  return checkSource(deviceState, read);
}

// Compares a read layout with a fresh import of its source. A difference returns false, but a
// property list without a canonical form throws out of sameCanonical, so callers have to expect
// both.
bool sourceMatchesImport(const Layout& read, const Layout& imported) {
  const Layout& a = read;
  const Layout& b = imported;
  if (a.grid != b.grid || a.dockCapacity != b.dockCapacity) return false;
  if (!(a.dock == b.dock) || !(a.bank == b.bank) || !(a.bankedWidgetPlacements == b.bankedWidgetPlacements)) {
    return false;
  }
  if (!sameCanonical(a.opaqueState, b.opaqueState)) return false;
  if (!acquisitionMatches(a.acquisition, b.acquisition)) return false;
  if (!sameApps(a.apps, b.apps) || !sameFolders(a.folders, b.folders) || !samePreservedItems(a.widgets, b.widgets) ||
      !samePreservedItems(a.unknownItems, b.unknownItems)) {
    return false;
  }
  // Equal counts are needed before the loop uses one index for both lists.
  if (a.pages.size() != b.pages.size()) return false;
  for (size_t i = 0; i < a.pages.size(); ++i) {
    const Page& p = a.pages[i];
    const Page& q = b.pages[i];
    // Placements are matched by item, so their order in the list doesn't count, but the whole
    // placement must be equal, not just its cells. A repeated item makes the layouts unequal.
    const auto placementsP = placementsByItem(p.placements);
    const auto placementsQ = placementsByItem(q.placements);
    if (!placementsP || !placementsQ) return false;
    // The canonical comparison stands last, so its work is done only for pages that agree in
    // everything else.
    if (p.id != q.id || p.customName != q.customName || p.visibility != q.visibility ||
        p.unresolvedItems != q.unresolvedItems || *placementsP != *placementsQ ||
        !sameCanonical(p.opaqueState, q.opaqueState)) {
      return false;
    }
  }
  return true;
}

bool acquisitionMatches(const std::optional<AcquisitionProvenance>& a, const std::optional<AcquisitionProvenance>& b) {
  // Two missing acquisitions match, while one missing side doesn't. Past this line both can be
  // dereferenced.
  if (!a || !b) return !a && !b;
  return a->captureID == b->captureID && a->source == b->source && a->formatVersion == b->formatVersion &&
         a->capturedAt == b->capturedAt && a->deviceModel == b->deviceModel && a->osVersion == b->osVersion &&
         a->osBuild == b->osBuild && a->observedPageOrder == b->observedPageOrder &&
         a->observedItemsByPage == b->observedItemsByPage && a->observedDock == b->observedDock &&
         a->reportedFolderGrid == b->reportedFolderGrid && sameCanonical(a->reportedMetrics, b->reportedMetrics);
}

// Apps match when identifier, name and captured record agree; the record is compared in canonical
// form, so differences of serialisation don't count.
bool sameApps(const std::vector<App>& a, const std::vector<App>& b) {
  return sameMembersByID(a, b, [](const App& x, const App& y) {
    return x.bundleIdentifier == y.bundleIdentifier && x.displayName == y.displayName &&
           sameCanonical(x.opaqueState, y.opaqueState);
  });
}

bool sameFolders(const SharedList<Folder>& a, const SharedList<Folder>& b) {
  return sameMembersByID(a, b, [](const Folder& x, const Folder& y) {
    return x.pages == y.pages && x.displayName == y.displayName && sameCanonical(x.opaqueState, y.opaqueState);
  });
}

// Serves both widgets and unknown items, which are kept as captured records: the reported size and
// the canonical content must be unchanged.
bool samePreservedItems(const std::vector<PreservedItem>& a, const std::vector<PreservedItem>& b) {
  return sameMembersByID(a, b, [](const PreservedItem& x, const PreservedItem& y) {
    return x.reportedSize == y.reportedSize && sameCanonical(x.opaqueState, y.opaqueState);
  });
}

std::optional<std::unordered_map<Item, Placement>> placementsByItem(const std::vector<Placement>& placements) {
  std::unordered_map<Item, Placement> map;
  for (const Placement& p : placements) {
    // emplace leaves an existing entry alone and reports false. Giving up here keeps a second
    // placement of the same item from vanishing unnoticed in the comparison.
    if (!map.emplace(p.item, p).second) return std::nullopt;
  }
  return map;
}

// Keeps the cells alone, so checkEncoded compares where items lie and disregards whatever else a
// Placement carries. A repeated item gives no map, as in placementsByItem.
std::optional<std::unordered_map<Item, CellRect>> cellsByItem(const std::vector<Placement>& placements) {
  std::unordered_map<Item, CellRect> map;
  for (const Placement& p : placements) {
    if (!map.emplace(p.item, p.cells).second) return std::nullopt;
  }
  return map;
}

void verifyEncodedIconState(std::span<const uint8_t> iconState, const DeviceLayoutState& deviceState,
                            const Layout& read, const Layout& draft, const AcquisitionProvenance& provenance) {
  checkEncoded(iconState, deviceState, read, draft, provenance);
}

// Works out the observed order that the encoded state should show for one page. App entries are
// replaced in turn by the draft's apps in the order of appCells, while other entries keep their
// positions. Observed app a, widget w, app b with draft apps b, a becomes b, w, a. There is no
// result if the page has no observed list or the app counts differ.
std::optional<std::vector<Item>> expectedObservedItems(const Page& readPage, const Page& draftPage,
                                                       const AcquisitionProvenance& provenance,
                                                       const std::string& pageID) {
  const auto found = provenance.observedItemsByPage->find(pageID);
  if (found == provenance.observedItemsByPage->end()) return std::nullopt;
  const std::vector<AppCell> readCells = appCells(readPage);
  const std::vector<AppCell> draftCells = appCells(draftPage);
  // A copy, so the provenance keeps the order that was captured.
  std::vector<Item> items = found->second;
  const auto appCount =
      std::count_if(items.begin(), items.end(), [](const Item& item) { return item.kind == Item::Kind::app; });
  // The loop below reads one draft cell for each observed app, so equal counts keep j within
  // draftCells and use up each cell exactly once.
  if (readCells.size() != draftCells.size() || static_cast<size_t>(appCount) != draftCells.size()) {
    return std::nullopt;
  }
  size_t j = 0;
  for (Item& item : items) {
    if (item.kind == Item::Kind::app) item = Item::app(draftCells[j++].appID);
  }
  return items;
}

}  // namespace tessaloom::encoders::AppOrderLayoutEncoder
