/*
 * Turns a failure case, the step, the name and an errno into one message, built once at
 * construction so that what() only hands out a stored string.
 */
#include "platform/files/FileError.h"

#include <system_error>

namespace tessaloom::files {

namespace {

// For example, NotFound with "openat", "a.txt" and ENOENT gives: openat "a.txt": not found (No
// such file or directory).
std::string describe(FileErrorCode code, const std::string& operation, const std::string& name, int errorNumber) {
  std::string text = operation + " \"" + name + "\": " + fileErrorCodeName(code);
  if (errorNumber != 0) text += " (" + std::generic_category().message(errorNumber) + ")";
  return text;
}

}  // namespace

const char* fileErrorCodeName(FileErrorCode code) {
  switch (code) {
    case FileErrorCode::NotFound: return "not found";
    case FileErrorCode::AlreadyExists: return "already exists";
    case FileErrorCode::InvalidName: return "invalid name";
    case FileErrorCode::IsSymlink: return "is a symbolic link";
    case FileErrorCode::NotRegularFile: return "not a regular file";
    case FileErrorCode::NotDirectory: return "not a directory";
    case FileErrorCode::WrongOwner: return "wrong owner";
    case FileErrorCode::WrongMode: return "wrong permissions";
    case FileErrorCode::TooManyLinks: return "more than one hard link";
    case FileErrorCode::TooLarge: return "too large";
    case FileErrorCode::Io: return "input/output failure";
  }
  return "unknown";
}

// description_ is declared first in the class, so describe() reads operation and name before the
// later initializers move them away.
FileError::FileError(FileErrorCode code, std::string operation, std::string name, int errorNumber)
    : DomainError(code),
      description_(describe(code, operation, name, errorNumber)),
      errorNumber_(errorNumber),
      operation_(std::move(operation)),
      name_(std::move(name)) {}

}  // namespace tessaloom::files
