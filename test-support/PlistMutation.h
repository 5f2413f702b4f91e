// Structural mutation of property lists for the fuzz targets: each edit finds one node of a
// value by its pre-order position and drops, duplicates, swaps, renames or replaces an entry
// of it, or changes a scalar or gives it another kind. The texts and values it writes come
// from a target's own pool, so that they often name something the code under test looks for.
//
// An edit is a pure function of its argument bytes and the pool: the same input makes the
// same value on every run, so that a target's corpus stays meaningful.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// Adds every string and every dictionary key met in the value to `texts`.
void collectTexts(const plist::Value& value, std::set<std::string>& texts);

// The value's nodes: itself and every element and entry value below it.
size_t countNodes(const plist::Value& value);

// One edit of a property list's bytes at offset (o1 << 8 | o2) modulo the size: the byte set
// to `edit`, one of its bits flipped, the bytes cut there or the byte dropped. Empty bytes
// stay empty.
void editBytes(std::vector<uint8_t>& bytes, uint8_t o1, uint8_t o2, uint8_t edit);

// How far the numbers a mutation writes reach; each target keeps its own.
struct PlistMutationRanges {
  int64_t smallIntegerBase = 0;  // a written small integer is the argument less this
  double realDivisor = 1.0;      // a written real is the argument divided by this
  int64_t integerNudge = 0;      // an integer edited in place moves by at most this either way
};

class PlistMutator {
 public:
  // `texts` must not be empty; the pool keeps their sorted order.
  PlistMutator(const std::set<std::string>& texts, PlistMutationRanges ranges);

  // The pool's text at `pick` modulo its size.
  const std::string& pooledText(uint8_t pick) const;
  // A value of the kind `pick` chooses (false, true, a small integer, an extreme integer, a
  // real, an empty array or dictionary, one byte of data, a pooled text), shaped by `argument`.
  plist::Value pooledValue(uint8_t pick, uint8_t argument) const;

  // Edits the node at pre-order position (n1 << 8 | n2) modulo the root's node count.
  void structuralEdit(plist::Value& root, uint8_t n1, uint8_t n2, uint8_t operation, uint8_t argument) const;

 private:
  void editNode(plist::Value& node, uint8_t operation, uint8_t argument) const;
  bool editAt(plist::Value& value, size_t& target, uint8_t operation, uint8_t argument) const;

  std::vector<std::string> texts_;
  PlistMutationRanges ranges_;
};

}  // namespace tessaloom::testing
