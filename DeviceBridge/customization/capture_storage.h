// Where a read's capture is kept: the private reader root, its LocalEvidence folder and one
// fresh folder per capture, reached only through directory descriptors.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/files/UniqueFd.h"

namespace tessaloom::customization {

// Opens the reader root without following a final symbolic link. It must be a directory
// of the real user with permission bits exactly 0700; otherwise, or when it cannot be
// opened, ReadFailure in category "storage_not_private".
files::UniqueFd open_reader_root(const std::string& path);

// Stores `bytes` as <reader root>/LocalEvidence/`folder`/customization.plist. LocalEvidence
// is created (0700) when missing and must otherwise be a directory of the real user with
// bits exactly 0700, not a symbolic link (else "storage_not_private"). `folder` must not
// exist yet; it is made 0700, the file is written under a temporary name at 0600, synced,
// renamed into place, and the folders synced. Any other failure is ReadFailure in
// category "capture_storage", after which no capture file and no temporary file is left
// (an emptied capture folder is removed).
void store_capture(int reader_root_fd, const std::string& folder, std::span<const uint8_t> bytes);

}  // namespace tessaloom::customization
