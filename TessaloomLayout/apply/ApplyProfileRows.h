// The narrow profiles an approval may name in its apply request, one row each, in the order
// the request takes them: the first row the approval asks for names the request's one
// profile entry, and the rows below it are not looked at. A row whose detail (the profile
// value its entries are built from) is missing refuses the request
// (ApplyRecoveryError unsupportedTransport) or, where it says so, gives way to the next row.
// An approval that asks for no row writes apps only. The keys are those the apply worker
// reads (apply-protocol/ApplyProfileKeys.h); the entries are built in ApplyRequestFile.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "apply-protocol/ApplyProfileKeys.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::apply {

enum class ApplyProfile : uint8_t {
  folderName,
  folderIntake,
  folderRemovalGeneral,
  folderRemoval,
  dockExchange,
  dockTransfer,
  dockOrder,
  authoredTarget,
};

// What a row does when the approval asks for it without its detail.
enum class MissingDetail : uint8_t {
  refuse,   // the request is refused
  nextRow,  // the next row is tried
};

struct ApplyProfileRow {
  ApplyProfile profile;
  std::string_view requestKey;
  // The approval's flag for the profile. A fresh read after an approval with any of these
  // set leaves icon modification dates out of its comparison.
  bool Approval::*approved;
  // Whether the request asks for the row; none: the approval's flag.
  bool (*requested)(const Approval&) = nullptr;
  // Whether the approval holds the row's detail; none: the row needs none.
  bool (*hasDetail)(const Approval&) = nullptr;
  MissingDetail missingDetail = MissingDetail::refuse;
  // The entry's dictionary, built once the row is taken.
  plist::Dictionary (*entries)(const Approval&) = nullptr;
};

// Each profile's entries (ApplyRequestFile.cpp), built from the approval's detail.
namespace profile_entries {
// The four entries every profile but the authored target starts with, and nothing else.
plist::Dictionary base(const Approval& approval);
plist::Dictionary folderIntake(const Approval& approval);
plist::Dictionary folderRemovalGeneral(const Approval& approval);
plist::Dictionary folderRemoval(const Approval& approval);
plist::Dictionary dockTransfer(const Approval& approval);
plist::Dictionary authoredTarget(const Approval& approval);
}  // namespace profile_entries

inline constexpr std::array<ApplyProfileRow, 8> kApplyProfileRows = {{
    {.profile = ApplyProfile::folderName,
     .requestKey = apply_protocol::kFolderNameApplyKey,
     .approved = &Approval::ordinaryFolderNameApply,
     .entries = profile_entries::base},
    {.profile = ApplyProfile::folderIntake,
     .requestKey = apply_protocol::kFolderIntakeApplyKey,
     .approved = &Approval::ordinaryFolderIntakeApply,
     .hasDetail = [](const Approval& a) { return a.folderIntakeApplyProfile.has_value(); },
     .entries = profile_entries::folderIntake},
    {.profile = ApplyProfile::folderRemovalGeneral,
     .requestKey = apply_protocol::kFolderRemovalGeneralApplyKey,
     .approved = &Approval::ordinaryFolderRemovalApply,
     .hasDetail = [](const Approval& a) { return a.folderRemovalGeneralProfile.has_value(); },
     .missingDetail = MissingDetail::nextRow,
     .entries = profile_entries::folderRemovalGeneral},
    {.profile = ApplyProfile::folderRemoval,
     .requestKey = apply_protocol::kFolderRemovalApplyKey,
     .approved = &Approval::ordinaryFolderRemovalApply,
     .hasDetail = [](const Approval& a) { return a.folderRemovalProfile.has_value(); },
     .entries = profile_entries::folderRemoval},
    {.profile = ApplyProfile::dockExchange,
     .requestKey = apply_protocol::kDockExchangeApplyKey,
     .approved = &Approval::ordinaryDockExchange,
     .entries = profile_entries::base},
    {.profile = ApplyProfile::dockTransfer,
     .requestKey = apply_protocol::kDockTransferApplyKey,
     .approved = &Approval::ordinaryDockTransfer,
     .hasDetail = [](const Approval& a) { return a.dockTransferProfile.has_value(); },
     .entries = profile_entries::dockTransfer},
    {.profile = ApplyProfile::dockOrder,
     .requestKey = apply_protocol::kDockOrderApplyKey,
     .approved = &Approval::ordinaryDockOrder,
     .entries = profile_entries::base},
    // Asked for by the proposal's source folder bindings, not by the approval's flag.
    {.profile = ApplyProfile::authoredTarget,
     .requestKey = apply_protocol::kAuthoredTargetApplyKey,
     .approved = &Approval::ordinaryAuthoredTargetApply,
     .requested = [](const Approval& a) { return a.proposal.authoredTargetSourceFolderBindings.has_value(); },
     .hasDetail = [](const Approval& a) { return a.proposal.authoredTargetCapturedSourceFolderBindings.has_value(); },
     .entries = profile_entries::authoredTarget},
}};

// Whether the approval sets the flag of any row.
inline bool approvesNarrowProfile(const Approval& approval) {
  for (const ApplyProfileRow& row : kApplyProfileRows) {
    if (approval.*row.approved) return true;
  }
  return false;
}

}  // namespace tessaloom::apply
