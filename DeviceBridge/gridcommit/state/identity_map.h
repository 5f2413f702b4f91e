// A map keyed by app identity that keeps its entries in the order they were added, the
// shape of every app and child listing the structural checks build.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaloom::gridcommit::detail {

template <class T>
class IdentityMap {
 public:
  struct Entry {
    std::string identity;
    T value;
  };
  using const_iterator = typename std::vector<Entry>::const_iterator;

  const std::vector<Entry>& entries() const { return entries_; }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The value of `identity`; null when it is not in the map.
  const T* find(std::string_view identity) const {
    const auto found = positions_.find(identity);
    return found == positions_.end() ? nullptr : &entries_[found->second].value;
  }
  bool contains(std::string_view identity) const { return positions_.contains(identity); }
  T* find(std::string_view identity) {
    const auto found = positions_.find(identity);
    return found == positions_.end() ? nullptr : &entries_[found->second].value;
  }

  // Appends the entry unless `identity` is present already; false, and nothing changed,
  // then.
  bool add(std::string identity, T value) {
    if (contains(identity)) return false;
    positions_.emplace(identity, entries_.size());
    entries_.push_back(Entry{std::move(identity), std::move(value)});
    return true;
  }

  // Sets the value of `identity`: in place when it is present already (the entry keeps its
  // position, as a dictionary assignment does), else as a new last entry.
  void set(std::string identity, T value) {
    if (T* present = find(identity)) {
      *present = std::move(value);
      return;
    }
    add(std::move(identity), std::move(value));
  }

 private:
  struct IdentityHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t, IdentityHash, std::equal_to<>> positions_;
};

}  // namespace tessaloom::gridcommit::detail
