// The apply worker's one response file.
//
// A run reserves the file, empty, as soon as it knows the response path and before it
// reaches the phone, so that a response path it could never write stops the run before
// any write; the response then fills the reserved file.
#pragma once

#include <string>

#include "DeviceBridge/common/lexical_path.h"
#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// The response file named by the response path's name in the work directory
// `directory_fd` (which must stay open while this lives).
class ResponseFile {
 public:
  ResponseFile(const common::LexicalPath& response_path, int directory_fd);
  ResponseFile(const ResponseFile&) = delete;
  ResponseFile& operator=(const ResponseFile&) = delete;
  // A reservation never filled is removed again (see `discard`).
  ~ResponseFile();

  // Creates the file, empty: exclusively (an existing entry, file or link, is left
  // untouched; else ApplyBridgeError "The private response could not be reserved."),
  // with mode 0600 under the process's file-creation mask; it must then be the user's
  // regular singly linked 0600 file, and its entry is flushed with the directory (else it
  // is removed again and ApplyBridgeError "The private response could not be persisted.").
  void reserve();

  // True while a reserved file waits for its response.
  bool reserved() const { return reserved_.valid(); }

  // Writes `response` as a binary property list with keys sorted at every level: into the
  // reserved file, or, when none is reserved, into a file created as `reserve` creates it.
  // The file must still be the user's regular singly linked 0600 file; it is written in
  // full and flushed with its directory. A response that cannot be encoded or is too large
  // touches no file and leaves a reservation in place for the next response. Any failure
  // once the file is being written removes it and spends the reservation, so that a later
  // call starts afresh, and a call after a successful one finds the file in place and
  // fails as `reserve` does. Throws ApplyBridgeError; a failing close of the file is the
  // operating system's own failure.
  void write(const plist::Dictionary& response);

  // Removes a reserved file that no response filled, while its name still refers to it,
  // and flushes the directory; every failure is silent.
  void discard() noexcept;

 private:
  std::string name_;
  int directory_fd_;
  files::UniqueFd reserved_;
};

// Writes `response` into a new file at `response_path` (ResponseFile::write with nothing
// reserved).
void write_private_response(const plist::Dictionary& response, const common::LexicalPath& response_path,
                            int directory_fd);

}  // namespace tessaloom::gridcommit::detail
