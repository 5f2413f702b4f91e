/*
 * Changes property lists one small step at a time, driven by input bytes. A PlistMutator is built
 * on a pool of texts, such as collectTexts gathers; structuralEdit then turns two bytes into a
 * node position, editAt walks down to that node and editNode changes it, drawing new content from
 * the pool. The edits are const, so one mutator can serve many of them. editBytes works on the
 * encoded bytes instead and needs no pool.
 */
#include "test-support/PlistMutation.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace tessaloom::testing {

using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

// Entries go back in list order through Dictionary::set, which decides what becomes of a repeated
// key.
Dictionary rebuilt(const std::vector<Dictionary::Entry>& entries) {
  Dictionary d;
  for (const auto& [key, v] : entries) d.set(key, v);
  return d;
}

std::ptrdiff_t at(size_t k) { return static_cast<std::ptrdiff_t>(k); }

}  // namespace

void collectTexts(const Value& value, std::set<std::string>& texts) {
  if (const std::string* s = value.asString()) texts.insert(*s);
  if (const Array* a = value.asArray()) {
    for (const Value& v : *a) collectTexts(v, texts);
  }
  if (const Dictionary* d = value.asDictionary()) {
    for (const auto& [key, v] : *d) {
      texts.insert(key);
      collectTexts(v, texts);
    }
  }
}

// editAt skips whole subtrees by this count, so both must agree on what a node is. Keys are not
// nodes: {a: [1, 2]} has 4.
size_t countNodes(const Value& value) {
  size_t n = 1;
  if (const Array* a = value.asArray()) {
    for (const Value& v : *a) n += countNodes(v);
  }
  if (const Dictionary* d = value.asDictionary()) {
    for (const auto& [key, v] : *d) n += countNodes(v);
  }
  return n;
}

void editBytes(std::vector<uint8_t>& bytes, uint8_t o1, uint8_t o2, uint8_t edit) {
  if (bytes.empty()) return;
  const size_t offset = ((size_t(o1) << 8) | o2) % bytes.size();
  switch (edit % 4) {
    case 0: bytes[offset] = edit; return;
    // The low two bits chose this case, so the next three choose the bit: edit 13 flips bit 3.
    case 1: bytes[offset] ^= uint8_t(1u << ((edit >> 2) & 7)); return;
    // Offset 0 leaves nothing.
    case 2: bytes.resize(offset); return;
    case 3: bytes.erase(bytes.begin() + at(offset)); return;
  }
}

PlistMutator::PlistMutator(const std::set<std::string>& texts, PlistMutationRanges ranges)
    : texts_(texts.begin(), texts.end()), ranges_(ranges) {
  // pooledText takes its index modulo the pool's size, which must therefore not be 0.
  if (texts_.empty()) throw std::invalid_argument("a mutation's text pool needs at least one text");
}

const std::string& PlistMutator::pooledText(uint8_t pick) const { return texts_[pick % texts_.size()]; }

Value PlistMutator::pooledValue(uint8_t pick, uint8_t argument) const {
  switch (pick % 9) {
    case 0: return Value(false);
    case 1: return Value(true);
    case 2: return Value::integer(int64_t(argument) - ranges_.smallIntegerBase);
    case 3:
      // Remainder 2 gives the unsigned maximum, 1 the signed maximum and 0 the signed minimum;
      // argument 5 gives UINT64_MAX.
      if (argument % 3 == 2) return Value::unsignedInteger(UINT64_MAX);
      return Value::integer(argument % 3 ? INT64_MAX : INT64_MIN);
    case 4: return Value::real(argument / ranges_.realDivisor);
    case 5: return Value(Array{});
    case 6: return Value(Dictionary{});
    case 7: return Value(plist::Data{argument});
    default: return Value(pooledText(argument));
  }
}

// One edit of the node itself: an entry dropped, duplicated, swapped, renamed or replaced,
// or a scalar changed or given another kind.
void PlistMutator::editNode(Value& node, uint8_t operation, uint8_t argument) const {
  // Operations with remainder 7, and empty arrays, fall through to the end, where the node as a
  // whole is wrapped or replaced: 15 wraps the array in another, 7 replaces it with false.
  if (Array* a = node.asArray(); a && !a->empty() && operation % 8 < 7) {
    const size_t k = argument % a->size();
    switch (operation % 8) {
      case 0: a->erase(a->begin() + at(k)); return;
      case 1: a->insert(a->begin() + at(k), (*a)[k]); return;
      // The last element swaps with the first.
      case 2: std::swap((*a)[k], (*a)[(k + 1) % a->size()]); return;
      case 3: a->insert(a->begin() + at(k), Value(false)); return;
      case 4: {
        Value moved = (*a)[k];
        a->erase(a->begin() + at(k));
        a->push_back(std::move(moved));
        return;
      }
      // One byte chooses both place and kind: argument 60 gives kind 8, a pooled text, at index 60
      // modulo the size.
      case 5: (*a)[k] = pooledValue(argument / 7, argument); return;
      case 6: a->resize(k); return;
    }
  }
  if (Dictionary* d = node.asDictionary(); d && !d->empty() && operation % 8 < 7) {
    // The edit is made on a copied list, where keys and order can change freely, and the node is
    // rebuilt from it.
    std::vector<Dictionary::Entry> entries = d->entries();
    const size_t k = argument % entries.size();
    switch (operation % 8) {
      case 0: entries.erase(entries.begin() + at(k)); break;
      // The cast wraps the sum to a byte: argument 255 with operation 249 gives 85 + 249 = 334, so
      // pick 78.
      case 1: entries[k].first = pooledText(static_cast<uint8_t>(argument / 3 + operation)); break;
      case 2: entries.push_back({pooledText(static_cast<uint8_t>(argument / 5 + operation)), entries[k].second}); break;
      // Here the keys stay and their values change places; case 5 moves whole entries, which
      // changes only the order.
      case 3: std::swap(entries[k].second, entries[(k + 1) % entries.size()].second); break;
      case 4: entries[k].second = pooledValue(operation / 8, argument); break;
      case 5: std::swap(entries[k], entries[(k + 1) % entries.size()]); break;
      case 6: entries[k].second = Value(Array{entries[k].second}); break;
    }
    node = Value(rebuilt(entries));
    return;
  }
  if (const plist::Integer* i = node.asInteger(); i && operation % 2) {
    // A number that asInt64 cannot give counts as 0, so it ends up within integerNudge of zero.
    const int64_t n = i->asInt64().value_or(0);
    // With a nudge of 2, arguments 0 to 4 give -2 to 2.
    const int64_t delta = int64_t(argument % (2 * ranges_.integerNudge + 1)) - ranges_.integerNudge;
    // Tested before adding, because signed overflow is undefined; a sum that would overflow leaves
    // the number as it was.
    const bool overflows = (delta > 0 && n > INT64_MAX - delta) || (delta < 0 && n < INT64_MIN - delta);
    node = Value::integer(overflows ? n : n + delta);
    return;
  }
  if (const std::string* s = node.asString(); s && operation % 2) {
    std::string text = *s;
    // An empty text with such an argument takes a pooled text instead.
    if (argument % 3 == 0 && !text.empty()) {
      text.pop_back();
    } else if (argument % 3 == 1) {
      text.push_back(char(argument));
    } else {
      text = pooledText(argument);
    }
    node = Value(text);
    return;
  }
  if (operation % 3 == 0) {
    node = Value(Array{node});
  } else {
    node = pooledValue(operation / 8, argument);
  }
}

// Finds the node at pre-order position `target` and edits it.
bool PlistMutator::editAt(Value& value, size_t& target, uint8_t operation, uint8_t argument) const {
  // `target` counts the nodes still to pass. In [10, {a: 20}, 30], position 3 is the 20: the array
  // and the 10 are passed, the dictionary's 2 nodes hold the rest, and passing the dictionary
  // itself leaves 0.
  if (target == 0) {
    editNode(value, operation, argument);
    return true;
  }
  --target;
  if (Array* a = value.asArray()) {
    for (Value& v : *a) {
      const size_t n = countNodes(v);
      if (target < n) return editAt(v, target, operation, argument);
      target -= n;
    }
  }
  if (const Dictionary* d = value.asDictionary()) {
    for (size_t k = 0; k < d->size(); ++k) {
      const size_t n = countNodes(d->entries()[k].second);
      if (target >= n) {
        target -= n;
        continue;
      }
      // The child is edited in a copy of the entries, so each dictionary on the path is rebuilt on
      // the way back up. The inner result can be ignored, since `target` is below the child's node
      // count.
      std::vector<Dictionary::Entry> entries = d->entries();
      editAt(entries[k].second, target, operation, argument);
      value = Value(rebuilt(entries));
      return true;
    }
  }
  return false;
}

void PlistMutator::structuralEdit(Value& root, uint8_t n1, uint8_t n2, uint8_t operation, uint8_t argument) const {
  // The modulo keeps the position inside the tree, so editAt finds a node.
  size_t target = ((size_t(n1) << 8) | n2) % countNodes(root);
  editAt(root, target, operation, argument);
}

}  // namespace tessaloom::testing
