// Hand-made binary property lists, well-formed or hostile, for tests and benchmarks.
//
// Objects are raw bytes (marker included), laid out after the "bplist00" header in the
// order they are added; object i is the i-th one added. The offset table and trailer
// are computed from them, and any trailer field or table entry can be overridden to
// produce a broken file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

class BinaryPlistBuilder {
 public:
  // References inside arrays and dictionaries are written with this width.
  explicit BinaryPlistBuilder(uint8_t objectRefSize = 1) : refSize_(objectRefSize) {}

  // Adds one object and returns its index.
  uint64_t add(std::span<const uint8_t> bytes);
  uint64_t add(std::initializer_list<uint8_t> bytes) {
    return add(std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  uint64_t addAscii(std::string_view text);
  uint64_t addArray(std::span<const uint64_t> refs);
  uint64_t addArray(std::initializer_list<uint64_t> refs) {
    return addArray(std::span<const uint64_t>(refs.begin(), refs.size()));
  }
  uint64_t addDictionary(std::span<const uint64_t> keyRefs, std::span<const uint64_t> valueRefs);
  uint64_t addDictionary(std::initializer_list<uint64_t> keyRefs, std::initializer_list<uint64_t> valueRefs) {
    return addDictionary(std::span<const uint64_t>(keyRefs.begin(), keyRefs.size()),
                         std::span<const uint64_t>(valueRefs.begin(), valueRefs.size()));
  }

  size_t objectCountSoFar() const { return offsets_.size(); }

  // Marker byte of `type` (high nibble) with `length` in its low nibble, or 0xF and an
  // integer object (1, 2, 4 or 8 bytes) when length >= 15.
  static std::vector<uint8_t> marker(uint8_t type, uint64_t length);
  // `value` as `width` big-endian bytes (zeros beyond the 8th byte from the right).
  static void appendBigEndian(std::vector<uint8_t>& out, uint64_t value, size_t width);

  // Overrides. Unset: the offset width is the smallest of 1..8 that holds every offset,
  // the reference width is the constructor's, the count is the number of objects added,
  // the root is object 0 and the table starts right after the objects.
  std::optional<uint8_t> offsetIntSize;
  std::optional<uint8_t> objectRefSize;
  std::optional<uint64_t> objectCount;
  std::optional<uint64_t> topObject;
  std::optional<uint64_t> offsetTableOffset;
  // Table entries to write instead of an object's real offset.
  std::map<uint64_t, uint64_t> offsetOverrides;

  std::vector<uint8_t> bytes() const;

 private:
  uint8_t refSize_;
  std::vector<uint8_t> objects_;
  std::vector<uint64_t> offsets_;
};

}  // namespace tessaloom::testing
