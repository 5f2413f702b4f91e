// The apply worker's one response file.
#pragma once

#include "DeviceBridge/common/lexical_path.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// Writes `response` as a binary property list with keys sorted at every level into a new
// file named by the response path's name in the work directory `directory_fd`. The file
// is created exclusively (an existing entry, file or link, is left untouched) with mode
// 0600 under the process's file-creation mask, must then be the user's regular singly
// linked 0600 file, and is written in full and flushed with its directory; on any failure
// after it was created it is removed again. Throws ApplyBridgeError; a failing close of
// the file is the operating system's own failure.
void write_private_response(const plist::Dictionary& response, const common::LexicalPath& response_path,
                            int directory_fd);

}  // namespace tessaloom::gridcommit::detail
