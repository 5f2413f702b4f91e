// Edited drafts through the change classifier, the returned-order encoder and the richer
// encoder with the native geometry checks behind it. The same sequence of editor
// operations runs on two captured Home Screens:
//   - a small one (pages, Dock, folders, a widget, empty slots), whose draft is classified
//     and encoded in returned order; the encoding either returns a payload that re-imports
//     to the draft or refuses with the encoder's own error;
//   - a 4 x 6 one (a widget on its anchor, two folders, one with its identity), read once
//     with its installed-app inventory, whose draft goes through the ordinary richer
//     encoding and the authored target projected onto the phone's grid, and once as a
//     native capture, whose draft is a structural trial with the witness of the Read (its
//     folders bound afterwards) checked by the witness validation. Every page has a trial
//     binding, every folder a UUID.
//     Each step either passes or refuses with an error of the encoders or of the checks
//     (or a property-list or canonical-form error they pass on).
// Anything else is a finding.
//
// Input: byte 0 chooses the options (bit 0 removes Bank apps, bit 1 allows preserved page
// edits, bit 2 asks for exact geometry; bit 3 pins every Home app of the richer draft
// instead of only the moved ones, bit 4 permits widget moves in the witness validation);
// then 4-byte operations: the kind, then three arguments (item, page or index, cell).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/FolderBindingFixtures.h"
#include "test-support/RicherAcceptanceFixtures.h"

using namespace tessaloom;
using model::Item;
using model::MoveDestination;

namespace {

const testing::CapturedHomeScreen& home() {
  static const testing::CapturedHomeScreen kHome = testing::captureHomeScreen(testing::smallIconState());
  return kHome;
}

namespace Encoder = encoders::RicherLayoutDraftEncoder;
namespace Validation = projections::RicherNativeGeometryValidation;

// The richer Home Screen as the Read imports it, with its installed-app inventory: the
// source of the ordinary encoding and of the authored target.
const testing::CapturedHomeScreen& authoredHome() {
  static const testing::CapturedHomeScreen kHome = testing::authoredAcceptanceHome();
  return kHome;
}

// The same Home Screen as a structural trial reads it: without inventory, every placement
// as the native capture supplied it.
const testing::CapturedHomeScreen& trialHome() {
  static const testing::CapturedHomeScreen kHome = [] {
    testing::CapturedHomeScreen home =
        testing::captureHomeScreen(plist::read(testing::authoredAcceptanceHome().state.iconState.vector()));
    home.read = testing::withSuppliedOrigins(home.read);
    return home;
  }();
  return kHome;
}

const projections::RicherNativeGeometryWitness& trialWitness() {
  static const projections::RicherNativeGeometryWitness kWitness = testing::nativeWitness(trialHome());
  return kWitness;
}

// One UUID for every folder of the draft; the "Work" folder keeps the one its record names.
Encoder::UUIDBindings folderBindings(const model::Layout& read, const model::Layout& draft) {
  const std::string work = testing::folderIDNamed(read, "Work");
  Encoder::UUIDBindings folders;
  for (size_t i = 0; i < draft.folders.size(); ++i) {
    const std::string& id = draft.folders[i].id;
    folders[id] = id == work ? testing::kAcceptanceWorkUUID : testing::uuidText(100 + i);
  }
  return folders;
}

Encoder::IDSet pinnedApps(const model::Layout& read, const model::Layout& draft, uint8_t flags) {
  return (flags & 8) ? testing::homeAppIDs(draft) : Encoder::changedPositionAppIDs(read, draft);
}

// Runs one step: true when it returned, false when it refused with an error of the
// encoders or the native geometry checks, or a property-list, canonical-form or widget
// anchor error that they pass on. Any other exception escapes and is a finding.
template <class F>
bool passesOrRefuses(F&& step) {
  try {
    step();
    return true;
  } catch (const editor::RicherLayoutDraftEncoderError&) {
  } catch (const reading::ReturnedOrderDraftEncoderError&) {
  } catch (const plist::PlistError&) {
  } catch (const model::ApplyRecoveryError&) {
  } catch (const model::WidgetAnchorRefusal&) {
  }
  return false;
}

// The richer drafts through the ordinary encoding, a structural trial and the authored
// target, each proposal through the native geometry check its route takes.
void encodeRicher(const model::Layout& trialDraft, const model::Layout& authoredDraft, uint8_t flags) {
  const auto& structural = projections::ModernStructuralApplyProjection::structuralOperations();

  const testing::CapturedHomeScreen& source = authoredHome();
  const Encoder::UUIDBindings sourcePages = testing::trialPageBindings({&source.read, &authoredDraft});
  const Encoder::IDSet sourceApps = pinnedApps(source.read, authoredDraft, flags);
  encoders::RicherLayoutDraftProposal plain;
  if (passesOrRefuses([&] {
        plain = Encoder::encode(source.state, source.read, authoredDraft, source.read, {}, std::nullopt, source.state,
                                sourcePages, sourceApps);
      })) {
    // No authored folder bindings: the projection must refuse it, never break on it.
    passesOrRefuses([&] { Validation::projectNativeState(source.state, plain, structural, true, true, true); });
  }
  encoders::RicherLayoutDraftProposal authored;
  if (passesOrRefuses([&] {
        authored = Encoder::encodeAuthoredTarget(source.state, source.read, authoredDraft, source.read, source.state,
                                                 sourcePages, sourceApps, folderBindings(source.read, authoredDraft));
      })) {
    passesOrRefuses([&] { Validation::projectNativeState(source.state, authored, structural, true, true, true); });
  }

  const testing::CapturedHomeScreen& home = trialHome();
  const Encoder::UUIDBindings folders = folderBindings(home.read, trialDraft);
  Encoder::IDSet folderIDs;
  for (const auto& [id, uuid] : folders) folderIDs.insert(id);
  encoders::RicherLayoutDraftProposal trial;
  if (passesOrRefuses([&] {
        trial = Encoder::encode(home.state, home.read, trialDraft, home.read, {}, trialWitness(), home.state,
                                testing::trialPageBindings({&home.read, &trialDraft}),
                                pinnedApps(home.read, trialDraft, flags), {}, folders, folderIDs);
        if (!folders.empty()) {
          trial = Encoder::bindFolderIdentities(trial, home.state, home.read, home.read, home.state, trialDraft,
                                                folders, false, std::nullopt);
        }
      })) {
    passesOrRefuses([&] { Validation::validateWitness(home.state, trial, flags & 16, true); });
    passesOrRefuses([&] { Validation::validateWitness(home.state, trial, false, false); });
  }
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
  editor::LayoutEditor trialEditor(trialHome().read);
  editor::LayoutEditor authoredEditor(authoredHome().read);
  encoders::ReturnedOrderDraftEncoder::EncodeOptions options;
  if (size > 0) {
    options.removesBankApps = data[0] & 1;
    options.allowsPreservedPageEdits = data[0] & 2;
    options.requiresExactGeometry = data[0] & 4;
  }
  for (size_t i = 1; i + 4 <= size; i += 4) {
    for (editor::LayoutEditor* e : {&editor, &trialEditor, &authoredEditor}) {
      try {
        apply(*e, data[i], data[i + 1], data[i + 2], data[i + 3]);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        // The editor refused this operation; the draft stays as it was.
      }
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
  encodeRicher(trialEditor.current(), authoredEditor.current(), size > 0 ? data[0] : 0);
  return 0;
}
