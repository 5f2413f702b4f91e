// The one error type of the private-file functions.
#pragma once

#include <string>

#include "platform/errors/DomainError.h"

namespace tessaloom::files {

enum class FileErrorCode {
  NotFound,        // no such file or directory
  AlreadyExists,   // an exclusive create found the name taken
  InvalidName,     // not a single path component ("", ".", "..", a '/' or a NUL inside)
  IsSymlink,       // a symbolic link where a file or directory was expected
  NotRegularFile,  // a directory, FIFO, socket or device where a regular file was expected
  NotDirectory,    // something other than a directory where one was expected
  WrongOwner,      // not owned by the effective user
  WrongMode,       // permission bits differ from the ones required
  TooManyLinks,    // a regular file with more than one hard link
  TooLarge,        // larger than the caller's limit
  Io,              // any other failure; errorNumber() tells which, 0 if no system call failed
};

const char* fileErrorCodeName(FileErrorCode code);

class FileError : public DomainError<FileErrorCode> {
 public:
  // operation: the step that failed ("openat", "read", "rename"...); name: the path or
  // name it was working on; errorNumber: the errno, or 0.
  FileError(FileErrorCode code, std::string operation, std::string name, int errorNumber = 0);

  int errorNumber() const noexcept { return errorNumber_; }
  const std::string& operation() const noexcept { return operation_; }
  const std::string& name() const noexcept { return name_; }
  // `operation "name": case` and the system's words for the errno, if any.
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
  int errorNumber_;
  std::string operation_;
  std::string name_;
};

}  // namespace tessaloom::files
