// Reading and writing property lists.
//
// The reader takes binary ("bplist00") and XML property lists. It recognises the old
// text format (the brace-and-parenthesis one) so callers can refuse it by name, but
// never parses it. Every bound is enforced while parsing, before anything larger is
// built: a hostile file cannot make the reader allocate or recurse beyond the limits
// the caller sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/errors/DomainError.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::plist {

enum class Format { Binary, Xml, OldText, Unknown };

// Looks at the first bytes only.
Format detectFormat(std::span<const uint8_t> bytes);

struct ReadLimits {
  // Whole input, in bytes. Inputs of 0 bytes are always refused.
  size_t maxBytes = 8 * 1024 * 1024;
  // Every value counts once where it occurs: the root, each array element, each
  // dictionary value (keys do not count). A binary object referenced from several
  // places counts at each place.
  size_t maxValues = 100'000;
  // The root has depth 0; an element or dictionary value has its container's depth
  // plus one. A value deeper than this fails.
  size_t maxDepth = 32;
  // UTF-8 bytes of a string value, and of a dictionary key.
  size_t maxStringBytes = 32'768;
  size_t maxKeyBytes = 32'768;
  // Bytes of one data value.
  size_t maxDataBytes = 8 * 1024 * 1024;

  // Bounds for a caller that walks the tree with rules of its own afterwards: the input
  // size, the value count and the depth bound the parse; strings, keys and data only by
  // what an input of that size can hold (UTF-16 text grows by half as UTF-8).
  static ReadLimits forInput(size_t maxBytes, size_t maxValues, size_t maxDepth) {
    ReadLimits l;
    l.maxBytes = maxBytes;
    l.maxValues = maxValues;
    l.maxDepth = maxDepth;
    l.maxStringBytes = 2 * maxBytes;
    l.maxKeyBytes = 2 * maxBytes;
    l.maxDataBytes = maxBytes;
    return l;
  }
};

enum class PlistErrorCase {
  Empty,             // no bytes at all
  TooLarge,          // over maxBytes
  OldTextFormat,     // the old text format: recognised and refused
  UnknownFormat,     // neither binary nor XML
  Malformed,         // not a well-formed property list of its format
  TooManyValues,     // over maxValues
  TooDeep,           // over maxDepth
  StringTooLong,     // a string over maxStringBytes
  KeyTooLong,        // a dictionary key over maxKeyBytes
  DataTooLong,       // a data value over maxDataBytes
  Cycle,             // a binary object that contains itself
  UnsupportedValue,  // a value the format cannot hold (writer), or a kind we keep out (reader)
};

// `what()` is the detail given when thrown.
class PlistError : public DomainError<PlistErrorCase> {
 public:
  PlistError(Case errorCase, const std::string& detail);
  const char* what() const noexcept override { return detail_.c_str(); }

 private:
  std::string detail_;
};

// Reads a binary or XML property list. Throws PlistError. A string or data object of a
// binary property list that is referenced from several places is stored once, and the
// values at those places share it.
Value read(std::span<const uint8_t> bytes, const ReadLimits& limits = {});
Value readBinary(std::span<const uint8_t> bytes, const ReadLimits& limits = {});
Value readXml(std::span<const uint8_t> bytes, const ReadLimits& limits = {});

// What a read met that a caller holding property lists to stricter rules of its own may
// want to know without walking the result again.
struct ReadNotes {
  // An integer above INT64_MAX.
  bool integerAboveInt64 = false;
  // A date.
  bool date = false;
  // XML only: an <integer> whose text holds an "x" or "X" other than in a "0x" or "0X"
  // that starts it (a hexadecimal number after white space or a sign).
  bool hexadecimalNotAtStart = false;
  // XML only: a <data> whose Base64 characters, white space aside, are not a multiple
  // of four.
  bool unpaddedBase64 = false;
};

// readBinary and readXml, noting in `notes` what they met. The notes are written only
// when the read succeeds.
Value readBinary(std::span<const uint8_t> bytes, const ReadLimits& limits, ReadNotes& notes);
Value readXml(std::span<const uint8_t> bytes, const ReadLimits& limits, ReadNotes& notes);

// Binary property list, format "bplist00". Objects are written once per occurrence,
// with the smallest offset and reference sizes. Throws PlistError.
std::vector<uint8_t> writeBinary(const Value& root);

// XML property list, format version 1.0, UTF-8, tab-indented. Dates are written as
// whole seconds (the XML form has no fractions); UIDs as {"CF$UID": n}. Strings that
// XML 1.0 cannot carry (control characters other than tab, newline and carriage
// return, and U+FFFE and U+FFFF) make the writer throw PlistError(UnsupportedValue);
// xmlCanCarry (XmlPlistStream.h) tells them in advance.
std::vector<uint8_t> writeXml(const Value& root);

inline std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace tessaloom::plist
