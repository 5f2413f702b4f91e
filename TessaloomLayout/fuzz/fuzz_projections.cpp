// The Apply projections on raw states from outside: the folder intake, the general and
// the single folder removal profiles, and the structural checks behind them. Each input
// starts from one valid scene (the phone's raw state, a richer proposal and, where the
// scene has them, the layouts of the Read and the draft), mutates the phone's icon state,
// the expected returned order, the modern payload, the metrics and the proposal's own
// fields, then runs every projection on the result, each twice.
//
// Every call either answers or refuses with one of the projections' own errors
// (DedicatedLayoutBridgeError collateralChange or folderIdentityUnresolved, the richer
// encoder's error) or an error of the property-list reader, the canonical form, the
// importer or the inventory it passes on. The second call must give an equal answer or
// the same error case. Anything else is a finding.
//
// Input: byte 0 chooses the scene (bits 0-2) and the structural check's flags (bit 3
// authored target, bit 4 tolerated folder padding, bit 5 folders matched by members);
// then 5-byte mutations: the kind, then four arguments.
//   kind 0-3: a structural edit of a property list (0 the phone's icon state, 1 the
//             expected returned order, 2 the modern payload, 3 the metrics): node, node,
//             operation, argument; with bit 3 of the kind byte set, an edit of the phone's
//             icon state is made to the expected returned order too, so that the two still
//             agree outside the draft's change;
//   kind 4:   a byte edit of one of the four: list, offset, offset, edit;
//   kind 5:   the proposal's page ids and page bindings;
//   kind 6:   the proposal's kinds of change and app sets;
//   kind 7:   the proposal's fixed app, widget and folder locations.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/FolderIntakeFixtures.h"
#include "test-support/FolderRemovalFixtures.h"
#include "test-support/FolderRemovalOnlyFixtures.h"
#include "test-support/IconStateFixtures.h"
#include "test-support/PlistMutation.h"
#include "test-support/RicherAcceptanceFixtures.h"
#include "test-support/StructuralProjectionFixtures.h"

using namespace tessaloom;
using encoders::RicherLayoutDraftProposal;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

namespace Intake = projections::FolderIntakeOnlyProjection;
namespace General = projections::FolderRemovalGeneralProjection;
namespace Single = projections::FolderRemovalOnlyProjection;
namespace Structural = projections::ModernStructuralApplyProjection;
namespace Encoder = encoders::RicherLayoutDraftEncoder;
namespace fixtures = tessaloom::testing;

namespace {

// One valid starting point. Scenes without layouts skip the layout-based evaluations.
struct Scene {
  model::DeviceLayoutState state;
  RicherLayoutDraftProposal proposal;
  std::optional<model::Layout> source;
  std::optional<model::Layout> baseline;
  std::optional<model::Layout> draft;
};

RicherLayoutDraftProposal encodeIntake(const fixtures::CapturedHomeScreen& home, const model::Layout& draft,
                                       bool folderIntakeMode) {
  return Encoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt, home.state,
                         fixtures::trialPageBindings({&home.read, &draft}), fixtures::homeAppIDs(draft),
                         {.folderIntakeMode = folderIntakeMode});
}

std::vector<Scene> makeScenes() {
  std::vector<Scene> scenes;
  const fixtures::FolderIntakeScene intake = fixtures::folderIntakeScene(3);
  // An app moved into a folder, and the same move taken back on the phone after it.
  scenes.push_back({intake.home.state, encodeIntake(intake.home, intake.intoFolder, true), intake.home.read,
                    intake.home.read, intake.intoFolder});
  scenes.push_back({intake.filed.state, encodeIntake(intake.filed, intake.outOfFolder, false), intake.home.read,
                    intake.intoFolder, intake.home.read});
  // Two folders removed, their apps on the pages and in a folder that stays.
  {
    const fixtures::CapturedHomeScreen home = fixtures::folderRemovalHome();
    const model::Layout draft = fixtures::folderRemovalDraft(home.read);
    scenes.push_back({home.state, fixtures::encodeFolderRemoval(home, draft), home.read, home.read, draft});
  }
  // One two-app folder removed.
  {
    const fixtures::EncodedFolderRemoval games = fixtures::encodeGamesRemoval();
    scenes.push_back({games.home.state, games.proposal, games.home.read, games.home.read, games.draft});
  }
  // A bare structural pair: one folder renamed, then one folder's apps moved to a page.
  {
    const fixtures::structural::RawHomeScreen base = fixtures::structural::structuralHomeScreen();
    Scene renamed;
    renamed.state.iconState = base.bytes();
    renamed.state.metrics = fixtures::makeMetrics();
    fixtures::structural::RawHomeScreen expected = base;
    Array& page1 = expected.page(base.pageIDs()[0]);
    Dictionary work = *page1[2].asDictionary();
    work.set("displayName", Value("Office"));
    page1[2] = Value(work);
    renamed.proposal.expectedReturnedOrder = expected.bytes();
    renamed.proposal.modernWirePayload = expected.bytes();
    renamed.proposal.baselinePageIDs = base.pageIDs();
    renamed.proposal.draftPageIDs = base.pageIDs();
    renamed.proposal.operations = {ReturnedOrderDraftOperation::folderName};
    scenes.push_back(renamed);

    Scene emptied = renamed;
    fixtures::structural::RawHomeScreen moved = base;
    Array& page2 = moved.page(base.pageIDs()[1]);
    page2.erase(page2.begin() + 1);
    page2.push_back(fixtures::structural::app("app.g1"));
    page2.push_back(fixtures::structural::app("app.g2"));
    emptied.proposal.expectedReturnedOrder = moved.bytes();
    emptied.proposal.modernWirePayload = moved.bytes();
    emptied.proposal.operations = {ReturnedOrderDraftOperation::folderCreationOrRemoval,
                                   ReturnedOrderDraftOperation::folderMembership,
                                   ReturnedOrderDraftOperation::crossPageAppMove};
    scenes.push_back(emptied);
  }
  return scenes;
}

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> kScenes = makeScenes();
  return kScenes;
}

// Every dictionary key and string met in the scenes: what a mutation writes in place of a
// key or a string, so that it often names something the projections look for.
const fixtures::PlistMutator& mutator() {
  static const fixtures::PlistMutator kMutator = [] {
    std::set<std::string> texts{"", " ", "folder", "app", "false", std::string(300, 'a'), "a.b", "\xC3\xA9"};
    for (const Scene& scene : scenes()) {
      for (std::span<const uint8_t> bytes : {scene.state.iconState.span(), scene.state.metrics.span(),
                                             std::span<const uint8_t>(scene.proposal.expectedReturnedOrder),
                                             std::span<const uint8_t>(scene.proposal.modernWirePayload)}) {
        try {
          fixtures::collectTexts(plist::read(bytes), texts);
        } catch (const plist::PlistError&) {
        }
      }
      for (const std::string& id : scene.proposal.draftPageIDs) texts.insert(id);
      for (const auto& [page, uuid] : scene.proposal.trialPageUUIDBindings) texts.insert(uuid);
    }
    return fixtures::PlistMutator(texts, {.smallIntegerBase = 128, .realDivisor = 3.0, .integerNudge = 2});
  }();
  return kMutator;
}

const std::string& pooledText(uint8_t pick) { return mutator().pooledText(pick); }

// A property list under mutation: its parsed form while structural edits apply, its bytes
// once a byte edit has touched it.
struct MutableList {
  std::vector<uint8_t> bytes;
  std::optional<Value> parsed = std::nullopt;
  bool parsedTried = false;

  Value* value() {
    if (!parsedTried) {
      parsedTried = true;
      try {
        parsed = plist::read(bytes);
      } catch (const plist::PlistError&) {
      }
    }
    return parsed ? &*parsed : nullptr;
  }
  void store() {
    if (!parsed) return;
    try {
      bytes = plist::writeBinary(*parsed);
    } catch (const plist::PlistError&) {
      // A value the writer cannot hold: the bytes stay as they were.
    }
    parsed.reset();
    parsedTried = false;
  }
  void structuralEdit(uint8_t n1, uint8_t n2, uint8_t operation, uint8_t argument) {
    Value* root = value();
    if (!root) return;
    mutator().structuralEdit(*root, n1, n2, operation, argument);
  }
  void byteEdit(uint8_t o1, uint8_t o2, uint8_t edit) {
    store();
    fixtures::editBytes(bytes, o1, o2, edit);
  }
};

template <class T>
void editList(std::vector<T>& list, uint8_t operation, uint8_t argument, const std::function<void(T&)>& change) {
  if (list.empty()) return;
  const size_t k = argument % list.size();
  switch (operation % 4) {
    case 0: list.erase(list.begin() + k); return;
    case 1: list.insert(list.begin() + k, list[k]); return;
    case 2: std::swap(list[k], list[(k + 1) % list.size()]); return;
    case 3: change(list[k]); return;
  }
}

void editSet(std::set<std::string>& ids, uint8_t operation, uint8_t argument) {
  if (operation % 2 == 0 && !ids.empty()) {
    ids.erase(std::next(ids.begin(), argument % ids.size()));
  } else {
    ids.insert(pooledText(argument));
  }
}

void editPages(RicherLayoutDraftProposal& p, uint8_t which, uint8_t operation, uint8_t argument) {
  const auto rename = [&](std::string& id) { id = pooledText(argument + operation); };
  switch (which % 3) {
    case 0: editList<std::string>(p.baselinePageIDs, operation, argument, rename); return;
    case 1: editList<std::string>(p.draftPageIDs, operation, argument, rename); return;
    case 2: {
      if (p.trialPageUUIDBindings.empty()) return;
      auto it = std::next(p.trialPageUUIDBindings.begin(), argument % p.trialPageUUIDBindings.size());
      if (operation % 3 == 0) {
        p.trialPageUUIDBindings.erase(it);
      } else if (operation % 3 == 1) {
        it->second = pooledText(argument + operation);
      } else {
        p.trialPageUUIDBindings[pooledText(operation)] = it->second;
      }
      return;
    }
  }
}

void editKinds(RicherLayoutDraftProposal& p, uint8_t which, uint8_t operation, uint8_t argument) {
  switch (which % 4) {
    case 0: {
      const ReturnedOrderDraftOperation kind =
          reading::allReturnedOrderDraftOperations[argument % reading::kReturnedOrderDraftOperationCount];
      if (!p.operations.erase(kind)) p.operations.insert(kind);
      return;
    }
    case 1: editSet(p.fixedAppIDs, operation, argument); return;
    case 2: editSet(p.changedPositionAppIDs, operation, argument); return;
    case 3: editSet(p.changedPositionWidgetIDs, operation, argument); return;
  }
}

int64_t smallNumber(uint8_t argument) { return argument >= 250 ? INT64_MAX - (argument - 250) : int64_t(argument) - 8; }

void editLocations(RicherLayoutDraftProposal& p, uint8_t which, uint8_t operation, uint8_t argument) {
  const int64_t n = smallNumber(argument);
  switch (which % 3) {
    case 0:
      editList<encoders::RicherLayoutFixedLocation>(p.fixedLocations, operation, argument, [&](auto& pin) {
        switch (operation / 4 % 5) {
          case 0: pin.row = n; break;
          case 1: pin.column = n; break;
          case 2: pin.cellIndex = n; break;
          case 3: pin.pageID = pooledText(argument); break;
          default: pin.appID = pooledText(argument);
        }
      });
      return;
    case 1:
      editList<encoders::RicherLayoutFixedWidgetLocation>(p.fixedWidgetLocations, operation, argument, [&](auto& pin) {
        switch (operation / 4 % 4) {
          case 0: pin.cellIndex = n; break;
          case 1: pin.cells.column = n; break;
          case 2: pin.pageID = pooledText(argument); break;
          default: pin.displayIdentifier = pooledText(argument);
        }
      });
      return;
    case 2:
      editList<encoders::RicherLayoutFixedFolderLocation>(p.fixedFolderLocations, operation, argument, [&](auto& pin) {
        switch (operation / 4 % 3) {
          case 0: pin.cellIndex = n; break;
          case 1: pin.uniqueIdentifier = pooledText(argument); break;
          default:
            if (!pin.expectedRawRecord.empty()) pin.expectedRawRecord[argument % pin.expectedRawRecord.size()] ^= 1;
        }
      });
      return;
  }
}

// What a call gave: its answer, or the type and case of its error.
template <class R>
struct Outcome {
  std::optional<R> answer;
  const std::type_info* errorType = nullptr;
  int errorCase = -1;

  bool operator==(const Outcome& other) const {
    return answer == other.answer && errorType == other.errorType && errorCase == other.errorCase;
  }
};

template <class E, class R>
void noteError(Outcome<R>& outcome, const E& error) {
  outcome.errorType = &typeid(E);
  outcome.errorCase = static_cast<int>(error.errorCase());
}

// The projection's own refusals a call may give besides the errors it passes on.
enum Refusals : unsigned {
  kBridge = 1,   // DedicatedLayoutBridgeError collateralChange or folderIdentityUnresolved
  kEncoder = 2,  // RicherLayoutDraftEncoderError invalidArchive
};

// Runs the call; an error outside the allowed refusals and the errors the projections pass
// on escapes and ends the run.
template <class F>
auto run(unsigned refusals, F&& call) {
  using R = std::conditional_t<std::is_void_v<decltype(call())>, bool, decltype(call())>;
  Outcome<R> outcome;
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      outcome.answer = true;
    } else {
      outcome.answer = call();
    }
  } catch (const reading::DedicatedLayoutBridgeError& e) {
    using Case = reading::DedicatedLayoutBridgeErrorCase;
    if (!(refusals & kBridge) ||
        (e.errorCase() != Case::collateralChange && e.errorCase() != Case::folderIdentityUnresolved)) {
      throw;
    }
    noteError(outcome, e);
  } catch (const editor::RicherLayoutDraftEncoderError& e) {
    if (!(refusals & kEncoder) || e.errorCase() != editor::RicherLayoutDraftEncoderErrorCase::invalidArchive) throw;
    noteError(outcome, e);
  } catch (const plist::PlistError& e) {
    noteError(outcome, e);
  } catch (const model::ApplyRecoveryError& e) {
    noteError(outcome, e);
  } catch (const model::SpringBoardImportError& e) {
    noteError(outcome, e);
  } catch (const model::InstalledAppInventoryImportError& e) {
    noteError(outcome, e);
  }
  return outcome;
}

// Runs the call twice; the two outcomes must be equal.
template <class F>
auto twice(unsigned refusals, F&& call) {
  auto first = run(refusals, call);
  if (!(run(refusals, call) == first)) std::abort();
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 + 5 * 48) return 0;
  const Scene& scene = scenes()[data[0] % 8 % scenes().size()];
  const bool authoredTarget = data[0] & 8;
  const bool toleratesPadding = data[0] & 16;
  const bool matchesByMembers = data[0] & 32;

  model::DeviceLayoutState state = scene.state;
  RicherLayoutDraftProposal proposal = scene.proposal;
  MutableList lists[4] = {{state.iconState.vector()},
                          {proposal.expectedReturnedOrder},
                          {proposal.modernWirePayload},
                          {state.metrics.vector()}};
  for (size_t i = 1; i + 5 <= size; i += 5) {
    const uint8_t kind = data[i] % 8, a = data[i + 1], b = data[i + 2], c = data[i + 3], d = data[i + 4];
    if (kind < 4) {
      lists[kind].structuralEdit(a, b, c, d);
      if (kind == 0 && (data[i] & 8)) lists[1].structuralEdit(a, b, c, d);
    } else if (kind == 4) {
      lists[a % 4].byteEdit(b, c, d);
    } else if (kind == 5) {
      editPages(proposal, a, b, c);
    } else if (kind == 6) {
      editKinds(proposal, a, b, c);
    } else {
      editLocations(proposal, a, b, c);
    }
  }
  for (MutableList& list : lists) list.store();
  state.iconState = model::Bytes(lists[0].bytes);
  proposal.expectedReturnedOrder = lists[1].bytes;
  proposal.modernWirePayload = lists[2].bytes;
  state.metrics = model::Bytes(lists[3].bytes);

  twice(kBridge, [&] { return Intake::profile(state, proposal); });
  twice(kBridge, [&] { return General::profile(state, proposal); });
  twice(kBridge, [&] { return Single::profile(state, proposal); });
  twice(kBridge, [&] {
    Structural::projectExpectedState(state.iconState, proposal.expectedReturnedOrder, proposal.baselinePageIDs,
                                     proposal.draftPageIDs, proposal.operations, authoredTarget, {}, {},
                                     toleratesPadding, matchesByMembers);
  });
  twice(kBridge, [&] {
    Structural::checkNoCollateralChange(state.iconState, proposal.expectedReturnedOrder, proposal.baselinePageIDs,
                                        proposal.draftPageIDs, proposal.operations);
  });
  twice(kBridge, [&] {
    Structural::checkNoCollateralChange(state.iconState, proposal.expectedReturnedOrder, proposal.baselinePageIDs,
                                        proposal.draftPageIDs, {ReturnedOrderDraftOperation::folderName});
  });
  if (scene.source) {
    // The projection passes on the pinned-state refusal of a raw entry it cannot project.
    const auto projected = twice(kBridge | kEncoder, [&] {
      return Intake::projectProposal(state, proposal, *scene.source, *scene.baseline, *scene.draft);
    });
    if (projected.answer) {
      const auto profile = twice(kBridge, [&] { return Intake::profile(state, *projected.answer); });
      if (profile.answer) {
        twice(kEncoder, [&] {
          Intake::verifyProjection(state, *scene.source, *scene.baseline, *scene.draft, *projected.answer,
                                   *profile.answer);
        });
      }
    }
    twice(kBridge | kEncoder,
          [&] { return General::evaluate(state, *scene.baseline, *scene.baseline, *scene.draft, proposal); });
  }
  return 0;
}
