// Property lists built to break a careless reader: nesting far past any sane depth, an
// object that contains itself, shared references that multiply on every level, and
// well-formed files of an exact size for testing size bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaloom::testing {

// A binary property list of `depth` arrays, each holding the next; the innermost is empty.
std::vector<uint8_t> deeplyNestedBinaryPlist(size_t depth);

// The XML form of the same: `depth` nested arrays.
std::string deeplyNestedXmlPlist(size_t depth);

// A binary property list whose root array holds an array that holds the root again.
std::vector<uint8_t> selfContainingBinaryPlist();

// A binary property list of `levels` arrays, each holding two references to the next
// one; the last holds one short string. Read naively, it has 2^levels strings.
std::vector<uint8_t> doublingReferencesBinaryPlist(size_t levels);

// A well-formed binary property list exactly `totalBytes` long (at least 64): one data
// value as its root.
std::vector<uint8_t> binaryPlistOfSize(size_t totalBytes);

}  // namespace tessaloom::testing
