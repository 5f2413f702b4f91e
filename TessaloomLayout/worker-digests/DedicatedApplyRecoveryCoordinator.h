// The application's recovery coordinator, over the dedicated apply transport. Kept apart
// from the coordinator because it needs the development worker digests the build writes.
#pragma once

#include <filesystem>
#include <memory>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"

namespace tessaloom::apply {

// The dedicated transport over the apply worker `scriptURL` with authored-target Apply
// on, and a file recovery store rooted at the recovery folder; no progress callback. A
// transport error is passed on and no coordinator is made.
std::unique_ptr<ApplyRecoveryCoordinator> makeDedicatedApplyRecoveryCoordinator(
    const std::filesystem::path& scriptURL, const reading::LiveCustomizationReaderConfiguration& configuration,
    const std::filesystem::path& recoveryFolder);

}  // namespace tessaloom::apply
