// Edited drafts through the change classifier and the returned-order encoder: a sequence
// of editor operations on one small captured Home Screen (pages, Dock, folders, a widget,
// empty slots). Each draft the editor accepts is classified and encoded; the encoding
// either returns a payload that re-imports to the draft or refuses with the encoder's own
// error. Anything else is a finding.
//
// Input: byte 0 chooses the encoder's options (bit 0 removes Bank apps, bit 1 allows
// preserved page edits, bit 2 asks for exact geometry); then 4-byte operations: the kind,
// then three arguments (item, page or index, cell).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "test-support/EncoderFixtures.h"

using namespace tessaloom;
using model::Item;
using model::MoveDestination;

namespace {

const testing::CapturedHomeScreen& home() {
  static const testing::CapturedHomeScreen kHome = testing::captureHomeScreen(testing::smallIconState());
  return kHome;
}

std::vector<Item> movableItems(const model::Layout& layout) {
  std::vector<Item> items;
  for (const model::App& app : layout.apps) items.push_back(Item::app(app.id));
  for (const model::Folder& folder : layout.folders) items.push_back(Item::folder(folder.id));
  for (const model::PreservedItem& widget : layout.widgets) items.push_back(Item::widget(widget.id));
  return items;
}

void apply(editor::LayoutEditor& editor, uint8_t kind, uint8_t a, uint8_t b, uint8_t c) {
  const model::Layout& current = editor.current();
  const std::vector<Item> items = movableItems(current);
  const auto& pages = current.pages.get();
  switch (kind % 8) {
    case 0:
    case 1: {
      if (items.empty() || pages.empty()) return;
      const model::Page& page = pages[b % pages.size()];
      editor.moveItem(items[a % items.size()], MoveDestination::page(page.id, c % 4, (c / 4) % 6));
      return;
    }
    case 2:
      if (!items.empty()) editor.moveItem(items[a % items.size()], MoveDestination::dock(b % 5));
      return;
    case 3:
      if (!items.empty()) editor.moveItem(items[a % items.size()], MoveDestination::bank());
      return;
    case 4: {
      if (pages.size() < 2) return;
      std::vector<std::string> order;
      for (const model::Page& page : pages) order.push_back(page.id);
      std::swap(order[a % order.size()], order[b % order.size()]);
      editor.reorderPages(order);
      return;
    }
    case 5:
      if (!current.folders.empty()) {
        editor.renameFolder(current.folders[a % current.folders.size()].id, std::string(1 + b % 3, 'A' + c % 26));
      }
      return;
    case 6:
      if (!pages.empty()) {
        editor.createNamedFolder("New " + std::to_string(a),
                                 MoveDestination::page(pages[b % pages.size()].id, c % 4, (c / 4) % 6));
      }
      return;
    case 7:
      if (!pages.empty()) {
        if (a % 2) {
          editor.insertPage(b % (pages.size() + 1));
        } else {
          editor.deletePage(pages[b % pages.size()].id);
        }
      }
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * 64 + 1) return 0;
  editor::LayoutEditor editor(home().read);
  encoders::ReturnedOrderDraftEncoder::EncodeOptions options;
  if (size > 0) {
    options.removesBankApps = data[0] & 1;
    options.allowsPreservedPageEdits = data[0] & 2;
    options.requiresExactGeometry = data[0] & 4;
  }
  for (size_t i = 1; i + 4 <= size; i += 4) {
    try {
      apply(editor, data[i], data[i + 1], data[i + 2], data[i + 3]);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // The editor refused this operation; the draft stays as it was.
    }
  }
  const model::Layout& draft = editor.current();
  reading::ReturnedOrderDraftOperations::classify(home().read, draft);
  try {
    const encoders::ReturnedOrderDraftProposal proposal =
        encoders::ReturnedOrderDraftEncoder::encode(home().state, home().read, draft, home().read, options);
    // What the encoder proved, checked once more from outside: the payload imports, with
    // the draft's page count and Dock.
    const auto& p = *home().read.acquisition;
    const model::Layout back = model::SpringBoardImporter::importLayout(
        proposal.iconState, home().state.metrics, {p.captureID, p.capturedAt, p.deviceModel, p.osVersion, p.osBuild},
        false);
    if (back.pages.size() != draft.pages.size() || back.dock.size() != draft.dock.size()) std::abort();
  } catch (const reading::ReturnedOrderDraftEncoderError&) {
  }
  return 0;
}
