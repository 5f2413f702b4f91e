// Each narrow Apply profile takes the richer encoder's proposal of its own kind of draft
// and refuses every other kind with its one fixed "this profile does not apply" value.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "test-support/FolderIntakeFixtures.h"
#include "test-support/NarrowProfileFixtures.h"
#include "test-support/RicherAcceptanceFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

namespace Encoder = encoders::RicherLayoutDraftEncoder;
namespace Intake = FolderIntakeOnlyProjection;
using editor::RicherLayoutDraftEncoderError;
using encoders::RicherLayoutDraftProposal;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using testing::NarrowProposal;
using BridgeCase = DedicatedLayoutBridgeErrorCase;

// What a profile's test made of a proposal.
enum class Outcome {
  accepts,
  refuses,   // the profile's one fixed refusal
  unpaired,  // folderIdentityUnresolved, the structural projection's refusal passed on
  other,     // anything else: always a fault
};

const char* name(Outcome outcome) {
  switch (outcome) {
    case Outcome::accepts: return "accepts";
    case Outcome::refuses: return "refuses";
    case Outcome::unpaired: return "unpaired";
    case Outcome::other: return "other";
  }
  return "?";
}

struct Column {
  const char* name;
  std::function<void(const NarrowProposal&)> check;
  bool refusesWithInvalidArchive = false;  // else collateralChange
};

Outcome outcomeOf(const Column& column, const NarrowProposal& n) {
  try {
    column.check(n);
    return Outcome::accepts;
  } catch (const DedicatedLayoutBridgeError& error) {
    if (!column.refusesWithInvalidArchive && error == DedicatedLayoutBridgeError(BridgeCase::collateralChange)) {
      return Outcome::refuses;
    }
    if (error == DedicatedLayoutBridgeError(BridgeCase::folderIdentityUnresolved)) return Outcome::unpaired;
    ADD_FAILURE() << n.name << ", " << column.name << ": " << error.what();
  } catch (const RicherLayoutDraftEncoderError& error) {
    if (column.refusesWithInvalidArchive &&
        error == RicherLayoutDraftEncoderError(RicherLayoutDraftEncoderError::Case::invalidArchive)) {
      return Outcome::refuses;
    }
    ADD_FAILURE() << n.name << ", " << column.name << ": " << error.what();
  } catch (const std::exception& error) {
    ADD_FAILURE() << n.name << ", " << column.name << ": " << error.what();
  }
  return Outcome::other;
}

const std::vector<Column>& columns() {
  static const std::vector<Column> all = {
      {"folder intake", [](const NarrowProposal& n) { Intake::profile(n.home.state, n.proposal); }},
      {"folder name",
       [](const NarrowProposal& n) {
         const RicherLayoutDraftProposal& p = n.proposal;
         ModernStructuralApplyProjection::checkNoCollateralChange(
             n.home.state.iconState.span(), p.expectedReturnedOrder, p.baselinePageIDs, p.draftPageIDs, p.operations);
       }},
      {"single removal",
       [](const NarrowProposal& n) { FolderRemovalOnlyProjection::profile(n.home.state, n.proposal); }},
      {"general removal",
       [](const NarrowProposal& n) { FolderRemovalGeneralProjection::profile(n.home.state, n.proposal); }},
      {"general removal evaluation",
       [](const NarrowProposal& n) {
         FolderRemovalGeneralProjection::evaluate(n.home.state, n.home.read, n.home.read, n.draft, n.proposal);
       },
       true},
  };
  return all;
}

TEST(NarrowProfileMatrix, EachProfileTakesItsOwnDraftAndRefusesEveryOther) {
  constexpr Outcome A = Outcome::accepts;
  constexpr Outcome R = Outcome::refuses;
  constexpr Outcome U = Outcome::unpaired;
  // Columns: folder intake, folder name, single removal, general removal, general removal
  // evaluation. The modes without a profile here (page topology and the three Dock modes)
  // are decided elsewhere, so every profile refuses them. A single removal is a general
  // removal too; the Apply asks the single profile first. The single profile runs the
  // structural projection before its own checks and passes on its refusal to pair the
  // folders of a removal that also files an app into a kept folder.
  const std::map<std::string, std::vector<Outcome>> expected = {
      {"folder intake", {A, R, R, R, R}},         {"folder name", {R, A, R, R, R}},
      {"page topology", {R, R, R, R, R}},         {"dock order", {R, R, R, R, R}},
      {"dock exchange", {R, R, R, R, R}},         {"dock transfer", {R, R, R, R, R}},
      {"single folder removal", {R, R, A, A, A}}, {"general folder removal", {R, R, U, A, A}},
  };

  const std::vector<NarrowProposal> proposals = testing::narrowProfileProposals();
  ASSERT_EQ(proposals.size(), expected.size());
  for (const NarrowProposal& n : proposals) {
    ASSERT_TRUE(expected.contains(n.name)) << n.name;
    const std::vector<Outcome>& row = expected.at(n.name);
    for (size_t c = 0; c < columns().size(); ++c) {
      const Outcome outcome = outcomeOf(columns()[c], n);
      EXPECT_EQ(name(outcome), name(row[c])) << n.name << " under the " << columns()[c].name << " profile";
    }
  }
}

TEST(NarrowProfileMatrix, EachNarrowModeAsksForItsOneKindOfChange) {
  using enum ReturnedOrderDraftOperation;
  const std::map<std::string, ReturnedOrderDraftOperationSet> expected = {
      {"folder intake", {folderMembership}},
      {"folder name", {folderName}},
      {"page topology", {pageTopology}},
      {"dock order", {dockOrder}},
      {"dock exchange", {dockMembership, appPlacement}},
      {"dock transfer", {dockMembership, appPlacement}},
      {"single folder removal", {appPlacement, folderCreationOrRemoval, folderMembership}},
      {"general folder removal", {appPlacement, folderCreationOrRemoval, folderMembership}},
  };
  for (const NarrowProposal& n : testing::narrowProfileProposals()) {
    EXPECT_EQ(n.proposal.operations, expected.at(n.name)) << n.name;
  }
}

// An app taken out of a folder classifies as exactly {folderMembership}, the kinds that
// send an Apply down the folder intake path. The intake mode of the encoder only writes an
// app going into a folder on a Read: the out-of-folder move is an intake only as the undo
// of an applied intake, encoded against the Read that still holds the app on its page.
TEST(NarrowProfileMatrix, AnAppLeavesAFolderThroughTheIntakePathOnlyAsTheUndoOfAnAppliedIntake) {
  const testing::FolderIntakeScene scene = testing::folderIntakeScene(8);
  const ReturnedOrderDraftOperationSet folderMembership{ReturnedOrderDraftOperation::folderMembership};

  // Read with the app in the folder, draft taking it out: refused by the intake mode.
  const testing::CapturedHomeScreen& filed = scene.filed;
  const model::Layout& out = scene.outOfFolder;
  EXPECT_EQ(reading::ReturnedOrderDraftOperations::classify(filed.read, out), folderMembership);
  const std::optional<reading::ReturnedOrderDraftEncoderError> refusal =
      testing::thrownError<reading::ReturnedOrderDraftEncoderError>([&] {
        Encoder::encode(filed.state, filed.read, out, filed.read, {}, std::nullopt, filed.state,
                        testing::trialPageBindings({&filed.read, &out}), testing::homeAppIDs(out),
                        {.folderIntakeMode = true});
      });
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->errorCase(), reading::ReturnedOrderDraftEncoderErrorCase::invalidDraft);
  EXPECT_EQ(std::string(refusal->what()), "The draft cannot be represented by a returned-order Home Screen payload.");

  // The intake applied (baseline: the app in the folder, phone: filed), the draft puts the
  // app back where the Read has it: the intake mode encodes it, with the app's cell pinned.
  const testing::CapturedHomeScreen& home = scene.home;
  const model::Layout& back = home.read;
  EXPECT_EQ(reading::ReturnedOrderDraftOperations::classify(scene.intoFolder, back), folderMembership);
  const RicherLayoutDraftProposal richer = Encoder::encode(
      home.state, home.read, back, scene.intoFolder, {}, std::nullopt, filed.state,
      testing::trialPageBindings({&home.read, &back}), testing::homeAppIDs(back), {.folderIntakeMode = true});
  EXPECT_EQ(richer.operations, (ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::folderMembership,
                                                               ReturnedOrderDraftOperation::appPlacement}));
  EXPECT_EQ(richer.changedPositionAppIDs, (Encoder::IDSet{"app.x"}));
  // As the encoder gives it the proposal is no intake; rebuilt on the phone's state it is
  // one, taking the app out of the folder.
  EXPECT_EQ(testing::thrownErrorCase<DedicatedLayoutBridgeError>([&] { Intake::profile(filed.state, richer); }),
            BridgeCase::collateralChange);
  const RicherLayoutDraftProposal projected =
      Intake::projectProposal(filed.state, richer, home.read, scene.intoFolder, back);
  const Intake::Profile profile = Intake::profile(filed.state, projected);
  EXPECT_EQ(profile,
            (Intake::Profile{Intake::Direction::folderToHome, home.read.pages[1].id, 2, 3, "app.x", 1, 0, 8, "Tools"}));
  EXPECT_NO_THROW(Intake::verifyProjection(filed.state, home.read, scene.intoFolder, back, projected, profile));
}

}  // namespace
}  // namespace tessaloom::projections
