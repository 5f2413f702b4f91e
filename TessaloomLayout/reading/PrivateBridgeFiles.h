// The files a worker run shares with the application: the one reader that opens every
// private bridge file (a worker's response, each pinned worker source), and the private
// temporary folder that holds the apply runs' work directories.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tessaloom::reading {

// The largest request and response of a worker run (32 MiB).
inline constexpr size_t kBridgeFileMaxBytes = 33554432;
// The largest pinned worker source file (16 MiB).
inline constexpr size_t kSourcePinMaxBytes = 16777216;
// The permission bits a response must have.
inline constexpr mode_t kBridgeResponseMode = 0600;
// Passed as the expected mode when any permission bits without group or other write do.
inline constexpr std::optional<mode_t> kAnyPermissionMode = std::nullopt;

// The bytes of the file at `path`, opened read-only, non-blocking, close-on-exec and
// without following a link at its last component. It must be a regular file owned by the
// effective user, with neither group nor other write permission and, when `expectedMode`
// is given, permission bits (masked with 0755) equal to it; of 1 to `limit` bytes. Every
// refusal throws DedicatedLayoutBridgeError invalidSetup; a file that turns out empty or
// longer than `limit` while it is read (it changed after the check) throws
// invalidResponse; a read error throws std::system_error.
std::vector<uint8_t> readPrivateRegularFile(const std::filesystem::path& path, size_t limit,
                                            std::optional<mode_t> expectedMode);

// The bytes of the installed file at `path` (a worker module the application pins): opened
// read-only, non-blocking and close-on-exec from its folder without following a link at its
// last component; a regular file of 1 to `limit` bytes that it and its folder, and every
// folder above, may be trusted as installed files are (platform/files/InstalledFileTrust.h:
// the effective user's or root's, writable by neither group nor others). So an install of
// root's serves every user. Every refusal throws DedicatedLayoutBridgeError invalidSetup; a
// file that turns out empty or longer than `limit` while it is read throws invalidResponse;
// a read error throws std::system_error.
std::vector<uint8_t> readInstalledRegularFile(const std::filesystem::path& path, size_t limit);

// The per-user private temporary folder: "$XDG_RUNTIME_DIR/Tessaloom" when XDG_RUNTIME_DIR
// is an absolute path naming an existing directory, otherwise "<data root>/tmp" (the data
// root made private first). Created with mode exactly 0700 when missing; it must be a
// directory, not a link, owned by the effective user, with no group or other permission
// bits. Any refusal, or no data root, throws DedicatedLayoutBridgeError invalidSetup.
std::filesystem::path privateTemporaryBase();

}  // namespace tessaloom::reading
