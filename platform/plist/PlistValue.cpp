/*
 * Converts integers between their signed and unsigned readings, compares reals and dates by bits,
 * and looks up and adds dictionary entries. The entries sit in a vector in the order they were
 * added, and position() finds a key there by scanning, or through the hash index once one exists.
 * Both find() and slot() start from it. set() and the list constructor add through slot(), which
 * keeps the index in step with the entries.
 */
#include "platform/plist/PlistValue.h"

#include <bit>
#include <limits>

namespace tessaloom::plist {

// Gives each number a single representation, which the memberwise equality relies on. INT64_MAX
// stays signed; 2^63 is kept as the bits of INT64_MIN with the flag set, and 2^64-1 as -1 with the
// flag set.
Integer Integer::fromUnsigned(uint64_t v) {
  if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Integer{static_cast<int64_t>(v), false};
  }
  return Integer{static_cast<int64_t>(v), true};
}

std::optional<int64_t> Integer::asInt64() const {
  if (isUnsigned) return std::nullopt;
  return bits;
}

std::optional<uint64_t> Integer::asUint64() const {
  if (isUnsigned) return static_cast<uint64_t>(bits);
  if (bits < 0) return std::nullopt;
  return static_cast<uint64_t>(bits);
}

std::string Integer::decimal() const {
  if (isUnsigned) return std::to_string(static_cast<uint64_t>(bits));
  return std::to_string(bits);
}

bool Real::operator==(const Real& other) const {
  return std::bit_cast<uint64_t>(value) == std::bit_cast<uint64_t>(other.value);
}

bool Date::operator==(const Date& other) const {
  return std::bit_cast<uint64_t>(secondsSince2001) == std::bit_cast<uint64_t>(other.secondsSince2001);
}

// Goes through set(), so a repeated key keeps its first place and takes the last value: a=1, b=2,
// a=3 gives a=3, b=2.
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const auto& e : entries) set(e.first, e.second);
}

// The index holds positions, not pointers, so a plain copy of it fits the copied entries.
Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Dictionary& Dictionary::operator=(const Dictionary& other) {
  if (this != &other) {
    // Copied in full before anything here changes, since `other` may be nested inside this
    // dictionary and would be destroyed with the old entries.
    Dictionary copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Dictionary::~Dictionary() = default;

namespace {

constexpr size_t kIndexThreshold = 16;

size_t dictionaryKeyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

void Dictionary::reserve(size_t count) { entries_.reserve(count); }

size_t Dictionary::position(std::string_view key) const {
  if (index_) {
    const std::vector<uint32_t>& slots = index_->slots;
    // The slot count is a power of two, so the mask wraps the probe around. At least half the
    // slots are empty, which is what ends the loop for an absent key.
    const size_t mask = slots.size() - 1;
    for (size_t i = dictionaryKeyHash(key) & mask; slots[i] != 0; i = (i + 1) & mask) {
      if (entries_[slots[i] - 1].first == key) return slots[i] - 1;
    }
    return entries_.size();
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == key) return i;
  }
  return entries_.size();
}

// Room for at least twice the entries, so that probes stay short.
void Dictionary::rebuildIndex() {
  // 16 entries get 32 slots; the 17th needs 34, so the size doubles to 64, which lasts through the
  // 32nd.
  size_t size = 2 * kIndexThreshold;
  while (size < 2 * entries_.size()) size *= 2;
  if (!index_) index_ = std::make_unique<Index>();
  std::vector<uint32_t>& slots = index_->slots;
  slots.assign(size, 0);
  for (size_t p = 0; p < entries_.size(); ++p) {
    size_t i = dictionaryKeyHash(entries_[p].first) & (size - 1);
    while (slots[i] != 0) i = (i + 1) & (size - 1);
    slots[i] = static_cast<uint32_t>(p + 1);
  }
}

const Value* Dictionary::find(std::string_view key) const {
  const size_t p = position(key);
  return p == entries_.size() ? nullptr : &entries_[p].second;
}

// A wrong or out-of-range `position` costs only the full lookup; the result is the same.
const Value* Dictionary::find(std::string_view key, size_t position) const {
  if (position < entries_.size() && entries_[position].first == key) return &entries_[position].second;
  return find(key);
}

void Dictionary::set(std::string key, Value value) { slot(std::move(key)) = std::move(value); }

Value& Dictionary::slot(std::string key) {
  const size_t p = position(key);
  if (p != entries_.size()) return entries_[p].second;
  entries_.emplace_back(std::move(key), Value());
  // The new entry is already counted here. Its key is known to be absent, so the probe only seeks
  // an empty slot, and it hashes the stored key because `key` has been moved from.
  if (index_ && 2 * entries_.size() <= index_->slots.size()) {
    std::vector<uint32_t>& slots = index_->slots;
    size_t i = dictionaryKeyHash(entries_.back().first) & (slots.size() - 1);
    while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
    slots[i] = static_cast<uint32_t>(entries_.size());
  } else if (entries_.size() >= kIndexThreshold) {
    rebuildIndex();
  }
  return entries_.back().second;
}

bool Dictionary::operator==(const Dictionary& other) const { return entries_ == other.entries_; }

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Boolean: return "boolean";
    case Kind::Integer: return "integer";
    case Kind::Real: return "real";
    case Kind::String: return "string";
    case Kind::Data: return "data";
    case Kind::Date: return "date";
    case Kind::Array: return "array";
    case Kind::Dictionary: return "dictionary";
    case Kind::Uid: return "uid";
  }
  return "unknown";
}

}  // namespace tessaloom::plist
