/*
 * Collects encoded objects in one buffer, noting where each starts, and assembles a binary
 * property list from them on request. Adding an object returns the index by which arrays and
 * dictionaries refer to it. As the root defaults to object 0, either the root is added first, with
 * references to indices its children get later, or topObject is set.
 */
#include "test-support/BinaryPlistBuilder.h"

#include <algorithm>

namespace tessaloom::testing {

namespace {
constexpr uint64_t kHeaderSize = 8;
}

void BinaryPlistBuilder::appendBigEndian(std::vector<uint8_t>& out, uint64_t value, size_t width) {
  // Shifting a 64-bit value by 64 or more is undefined, so bytes from the ninth up are written as
  // 0.
  for (size_t i = width; i-- > 0;) out.push_back(i >= 8 ? 0 : static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> BinaryPlistBuilder::marker(uint8_t type, uint64_t length) {
  if (length < 15) return {static_cast<uint8_t>((type & 0xF0) | length)};
  std::vector<uint8_t> out{static_cast<uint8_t>((type & 0xF0) | 0x0F)};
  // A length of 300 needs two bytes, so type 0xA0 gives AF 11 01 2C.
  const uint8_t nibble = length <= 0xFF ? 0 : length <= 0xFFFF ? 1 : length <= 0xFFFFFFFF ? 2 : 3;
  out.push_back(static_cast<uint8_t>(0x10 | nibble));
  appendBigEndian(out, length, size_t{1} << nibble);
  return out;
}

uint64_t BinaryPlistBuilder::add(std::span<const uint8_t> bytes) {
  // Offsets count from the start of the file, so the first object is at 8.
  offsets_.push_back(kHeaderSize + objects_.size());
  objects_.insert(objects_.end(), bytes.begin(), bytes.end());
  return offsets_.size() - 1;
}

uint64_t BinaryPlistBuilder::addAscii(std::string_view text) {
  std::vector<uint8_t> object = marker(0x50, text.size());
  object.insert(object.end(), text.begin(), text.end());
  return add(object);
}

uint64_t BinaryPlistBuilder::addArray(std::span<const uint64_t> refs) {
  std::vector<uint8_t> object = marker(0xA0, refs.size());
  for (uint64_t r : refs) appendBigEndian(object, r, refSize_);
  return add(object);
}

uint64_t BinaryPlistBuilder::addDictionary(std::span<const uint64_t> keyRefs, std::span<const uint64_t> valueRefs) {
  std::vector<uint8_t> object = marker(0xD0, keyRefs.size());
  for (uint64_t r : keyRefs) appendBigEndian(object, r, refSize_);
  for (uint64_t r : valueRefs) appendBigEndian(object, r, refSize_);
  return add(object);
}

std::vector<uint8_t> BinaryPlistBuilder::bytes() const {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + objects_.size() + 8 * offsets_.size() + 32);
  for (char c : std::string_view("bplist00")) out.push_back(static_cast<uint8_t>(c));
  out.insert(out.end(), objects_.begin(), objects_.end());
  const uint64_t tableStart = out.size();

  uint64_t largest = 0;
  // Overridden offsets do not count here, so one too large for this width is cut to its low bytes
  // unless offsetIntSize widens it.
  for (uint64_t o : offsets_) largest = std::max(largest, o);
  uint8_t width = 1;
  while (width < 8 && (largest >> (8 * width)) != 0) ++width;
  const uint8_t offsetWidth = offsetIntSize.value_or(width);

  for (uint64_t i = 0; i < offsets_.size(); ++i) {
    auto it = offsetOverrides.find(i);
    appendBigEndian(out, it == offsetOverrides.end() ? offsets_[i] : it->second, offsetWidth);
  }

  out.insert(out.end(), 5, 0);  // unused
  out.push_back(0);             // sort version
  out.push_back(offsetWidth);
  // An override changes the trailer only; references inside the objects keep the constructor's
  // width.
  out.push_back(objectRefSize.value_or(refSize_));
  appendBigEndian(out, objectCount.value_or(offsets_.size()), 8);
  appendBigEndian(out, topObject.value_or(0), 8);
  appendBigEndian(out, offsetTableOffset.value_or(tableStart), 8);
  return out;
}

}  // namespace tessaloom::testing
