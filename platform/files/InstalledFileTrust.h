// Which installed files the programs may run from. The application folder can be the
// user's own (a build, a copy in the home folder) or an administrator's install (under
// /usr/local or /opt, owned by root); either is trusted only when no one else could have
// changed it. That is the rule sshd applies to its keys:
//
// - each file and each folder is owned by the user who runs the program or by root;
// - none is writable by its group or by others;
// - a file may have any number of hard links: every link is the same file, with the same
//   owner and mode, and a link inside a trusted folder can only have been made by someone
//   who may write that folder (a package tool links identical files this way);
// - the same holds for every folder above it, up to the root of the file system, except
//   that a folder above may be writable by others when it is sticky (as /tmp is) and owned
//   by the user or root.
//
// A sticky folder keeps others from removing or renaming what they do not own, and the walk
// checks that the folder it came through is the user's or root's, so no one else can swap
// it. The folder a check starts from (the runtime's resources, the workers' folder), and
// every file and folder inside it, stay strict: a folder others could add names to could be
// given a module the application does not ship. The folders above hold nothing the
// programs load but the path to that folder.
//
// The read and provisioning workers and the application's check of its packaged runtime
// all use this rule. Files the programs keep for the user alone (drafts, captures,
// requests) are not installed files: they stay owned by the user only.
//
// A refusal says which file or folder broke which part of the rule ("/opt/tessaloom is
// writable by its group"), for the diagnostics an owner or administrator fixes it from.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace tessaloom::files {

// Whether a file or folder of this status may be trusted by `user`: owned by `user` or by
// root, and writable by neither its group nor others.
bool isTrustedInstalledEntry(const struct stat& status, uid_t user) noexcept;

// Why a file or folder of this status may not be trusted by `user`, as the words that follow
// its name: "belongs to another user", "is writable by its group" or "is writable by
// others"; none when it may be.
std::optional<std::string> installedEntryProblem(const struct stat& status, uid_t user);

// Whether the folder open as `folderFd` is a trusted installed entry for `user`, and every
// folder above it, up to the root, is one too or is a sticky folder of the user or root.
// The walk goes through ".." from the descriptor, so it checks the folders the descriptor
// really lies in, whatever links the path that opened it went through. A folder that
// cannot be opened or examined is not trusted.
bool isTrustedInstalledFolderChain(int folderFd, uid_t user) noexcept;

// The first folder of that walk that may not be trusted, with why, e.g. "/opt/tessaloom is
// writable by its group" or "/srv/shared is a sticky folder of another user"; none when
// every one may be.
std::optional<std::string> installedFolderChainProblem(int folderFd, uid_t user);

// The path the open descriptor names now (a descriptor opened with O_PATH included), as the
// kernel tells it; "an unnamed folder" when it cannot.
std::string descriptorPath(int fd);

}  // namespace tessaloom::files
