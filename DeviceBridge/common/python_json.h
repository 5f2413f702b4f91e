// The interpreter's JSON encoder in the form the workers print their replies and
// receipts with: `json.dumps(value, sort_keys=True)` and every other setting left at its
// default.
//
// Items are separated by ", " and keys by ": "; dictionary keys are sorted by code point
// at every level; every character outside ASCII is written as a \uXXXX escape (a
// character beyond the Basic Multilingual Plane as its surrogate pair), and the control
// characters, quotation mark and backslash as the encoder escapes them; integers in full,
// reals as the interpreter's repr (the shortest text that reads back the same value,
// "1e+16", "1e-07", "-0.0"), infinities and NaN as "Infinity", "-Infinity" and "NaN";
// booleans as true and false.
#pragma once

#include <string>

#include "DeviceBridge/common/errors.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::common {

// A value JSON cannot carry (bytes, a date, a keyed-archive UID), with the interpreter's
// message: "Object of type bytes is not JSON serializable" (datetime, UID).
class JsonEncodingError : public WorkerError {
 public:
  using WorkerError::WorkerError;
};

// The JSON text of `value`, as the interpreter writes it with its keys sorted. Text is
// taken to be UTF-8; a string that is not valid UTF-8 throws JsonEncodingError.
std::string json_dumps(const plist::Value& value);

}  // namespace tessaloom::common
