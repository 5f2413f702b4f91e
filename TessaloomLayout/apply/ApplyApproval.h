// What the approval asks of a proposal's kinds of change before the authored target may
// carry it. The approval itself is DedicatedModernApplyTransport::approve.
#pragma once

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"

namespace tessaloom::apply {

// True when the proposal's kinds of change are not empty, lie within the structural and
// app-order kinds, and either a library source state comes with them or they hold a
// structural change the authored target proves: a Dock, folder-child, App Library, page,
// widget or existing-folder change, or a folder created or removed with its members.
bool authoredTargetOperationsQualify(const encoders::RicherLayoutDraftProposal& proposal);

}  // namespace tessaloom::apply
