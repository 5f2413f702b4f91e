// gridscribe's response file: reserved empty and private before any device work, written
// once the action has its answer, and removed again when nothing was written.
//
// The file lies in the private request directory and is reached only through that
// directory's descriptor and its bare name. Each change of the file or of the directory's
// entries is followed by an fsync of the file and of the directory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

inline constexpr const char* RESPONSE_NOT_RESERVED_MESSAGE = "The private response file could not be reserved.";
inline constexpr const char* RESPONSE_TOO_LARGE_MESSAGE = "The response exceeded its size limit.";
inline constexpr const char* RESPONSE_CHANGED_MESSAGE = "The private response file changed unexpectedly.";
inline constexpr const char* RESPONSE_NOT_PERSISTED_MESSAGE = "The private response could not be persisted.";

namespace detail {

// The system calls the response file makes, one virtual function each, so that tests can
// put a failure, a short write or an interruption between any two of them. This class
// makes the real calls; each returns what the system call returns and leaves errno set.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int openat(int directory_fd, const char* name, int flags, mode_t mode);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fstat(int fd, struct stat* status);
  virtual int fstatat(int directory_fd, const char* name, struct stat* status, int flags);
  virtual int ftruncate(int fd, off_t length);
  virtual off_t lseek(int fd, off_t offset, int whence);
  virtual ssize_t write(int fd, const void* bytes, size_t count);
  virtual int fsync(int fd);
  virtual int unlinkat(int directory_fd, const char* name, int flags);
  virtual int close(int fd);
};

// The real system calls.
FileCalls& system_file_calls();

// Creates `response_name` in the directory exclusively, without following a link, with
// permission bits set to exactly 0600 whatever the file-creation mask, checks that it is
// the real user's regular 0600 file with one link, makes the new entry durable and
// returns the open descriptor. Any failure: a file this call created is closed and
// removed again (an entry that already existed is left alone), then BridgeError
// RESPONSE_NOT_RESERVED_MESSAGE. An interruption gets the same clean-up and passes
// unchanged.
files::UniqueFd reserve_response(int directory_fd, const std::string& response_name,
                                 FileCalls& calls = system_file_calls());

// Encodes `response` as a binary property list with sorted keys and writes it durably
// into the reserved file `fd`, from its start, replacing whatever an earlier attempt
// left. Refusals, in this order (BridgeError): RESPONSE_TOO_LARGE_MESSAGE (an encoding
// that is empty or longer than MAX_PRIVATE_FILE_BYTES; the file is not touched),
// RESPONSE_CHANGED_MESSAGE (the name no longer refers to `fd`'s file, or that file is not
// a regular 0600 file of the real user), RESPONSE_NOT_PERSISTED_MESSAGE (a value a
// property list cannot hold, a failing status query, truncation, write or fsync, or a
// write that makes no progress). Nothing is undone on failure. An interruption passes
// unchanged.
void write_response(int fd, int directory_fd, const std::string& response_name, const plist::Value& response,
                    FileCalls& calls = system_file_calls());

// Removes `response_name` from the directory, and makes the removal durable, only while
// the name still refers to `fd`'s file; every failure is silent and `fd` stays open. An
// interruption passes unchanged.
void discard_response(int directory_fd, const std::string& response_name, int fd,
                      FileCalls& calls = system_file_calls());

}  // namespace detail

}  // namespace tessaloom::gridscribe
