#include "platform/plist/PlistValue.h"

#include <bit>
#include <limits>

namespace tessaloom::plist {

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

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const auto& e : entries) set(e.first, e.second);
}

Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Dictionary& Dictionary::operator=(const Dictionary& other) {
  if (this != &other) {
    Dictionary copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Dictionary::~Dictionary() = default;

namespace {
constexpr size_t kIndexThreshold = 16;
}

void Dictionary::reserve(size_t count) { entries_.reserve(count); }

const Value* Dictionary::find(std::string_view key) const {
  if (index_) {
    auto it = index_->find(key);
    return it == index_->end() ? nullptr : &entries_[it->second].second;
  }
  for (const auto& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

const Value* Dictionary::find(std::string_view key, size_t position) const {
  if (position < entries_.size() && entries_[position].first == key) return &entries_[position].second;
  return find(key);
}

void Dictionary::set(std::string key, Value value) {
  if (const Value* existing = find(key)) {
    *const_cast<Value*>(existing) = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  if (index_) {
    index_->emplace(entries_.back().first, entries_.size() - 1);
  } else if (entries_.size() >= kIndexThreshold) {
    auto index = std::make_unique<Index>();
    index->reserve(entries_.size() * 2);
    for (size_t i = 0; i < entries_.size(); ++i) index->emplace(entries_[i].first, i);
    index_ = std::move(index);
  }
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
