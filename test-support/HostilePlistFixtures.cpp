/*
 * Writes property lists object by object instead of encoding a value tree, which allows shapes
 * such as a cycle. In the binary forms an object's number is the order in which it was added, so
 * references may point to objects that come later.
 */
#include "test-support/HostilePlistFixtures.h"

#include <stdexcept>

#include "test-support/BinaryPlistBuilder.h"

namespace tessaloom::testing {

namespace {

// The narrowest reference width that can name `objects` objects.
uint8_t referenceWidth(size_t objects) {
  // 255 objects need one byte, 256 need two. Stopping at 8 also keeps the shift below 64 bits.
  uint8_t width = 1;
  while (width < 8 && (objects >> (8 * width)) != 0) ++width;
  return width;
}

}  // namespace

std::vector<uint8_t> deeplyNestedBinaryPlist(size_t depth) {
  BinaryPlistBuilder builder(referenceWidth(depth + 1));
  // Depth 3 gives 0 -> 1, 1 -> 2 and an empty array 2. Comparing i + 1 avoids wrapping at depth 0,
  // which still yields one empty array.
  for (size_t i = 0; i + 1 < depth; ++i) builder.addArray({i + 1});
  builder.addArray({});
  return builder.bytes();
}

std::string deeplyNestedXmlPlist(size_t depth) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\">";
  // An opening and a closing array tag take 7 + 8 = 15 characters.
  text.reserve(text.size() + depth * 15 + 16);
  for (size_t i = 0; i < depth; ++i) text += "<array>";
  for (size_t i = 0; i < depth; ++i) text += "</array>";
  text += "</plist>\n";
  return text;
}

std::vector<uint8_t> selfContainingBinaryPlist() {
  BinaryPlistBuilder builder;
  builder.addArray({1});
  builder.addArray({0});
  return builder.bytes();
}

std::vector<uint8_t> doublingReferencesBinaryPlist(size_t levels) {
  BinaryPlistBuilder builder(referenceWidth(levels + 1));
  // Three levels make four objects, yet following each reference reaches "leaf" 2 x 2 x 2 = 8
  // times.
  for (size_t i = 0; i < levels; ++i) builder.addArray({i + 1, i + 1});
  builder.addAscii("leaf");
  return builder.bytes();
}

std::vector<uint8_t> binaryPlistOfSize(size_t totalBytes) {
  if (totalBytes < 64) throw std::invalid_argument("binaryPlistOfSize: at least 64 bytes");
  auto build = [](size_t length) {
    std::vector<uint8_t> object = BinaryPlistBuilder::marker(0x40, length);
    object.resize(object.size() + length, 0x5A);
    BinaryPlistBuilder builder;
    builder.add(object);
    return builder.bytes();
  };
  // The overhead (header, marker, offset table, trailer) grows by a few bytes at most
  // as the length does; step the length until the total matches.
  size_t length = totalBytes - 48;
  // Bounded, because where the overhead grows with the length a total can be skipped, and the loop
  // would then swing between its two neighbours.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<uint8_t> bytes = build(length);
    if (bytes.size() == totalBytes) return bytes;
    if (bytes.size() > totalBytes) {
      length -= bytes.size() - totalBytes;
    } else {
      length += totalBytes - bytes.size();
    }
  }
  throw std::invalid_argument("binaryPlistOfSize: no data length gives that size");
}

}  // namespace tessaloom::testing
