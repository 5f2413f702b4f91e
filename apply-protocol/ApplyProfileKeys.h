// The names of the narrow profiles an apply request may carry: the key of each profile's
// entry, written by the application (apply/ApplyProfileRows.h) and read by the apply worker
// (DeviceBridge/gridcommit). A request carries at most one of them. Header only, so that
// the worker, which never links the core, spells them from the same place.
#pragma once

#include <array>
#include <string_view>

namespace tessaloom::apply_protocol {

inline constexpr std::string_view kAuthoredTargetApplyKey = "authoredTargetApply";
inline constexpr std::string_view kDockOrderApplyKey = "dockOrderApply";
inline constexpr std::string_view kDockExchangeApplyKey = "dockExchangeApply";
inline constexpr std::string_view kDockTransferApplyKey = "dockTransferApply";
inline constexpr std::string_view kFolderNameApplyKey = "folderNameApply";
inline constexpr std::string_view kFolderIntakeApplyKey = "folderIntakeApply";
inline constexpr std::string_view kFolderRemovalApplyKey = "folderRemovalApply";
inline constexpr std::string_view kFolderRemovalGeneralApplyKey = "folderRemovalApplyV2";

// Every profile key; a request's key set is its base keys and at most one of these.
inline constexpr std::array<std::string_view, 8> kProfileKeys = {
    kAuthoredTargetApplyKey, kDockOrderApplyKey,    kDockExchangeApplyKey,  kDockTransferApplyKey,
    kFolderNameApplyKey,     kFolderIntakeApplyKey, kFolderRemovalApplyKey, kFolderRemovalGeneralApplyKey,
};

}  // namespace tessaloom::apply_protocol
