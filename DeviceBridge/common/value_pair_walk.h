// Two decoded values compared side by side with an explicit stack, so no nesting can
// exhaust the call stack: each pending pair of containers is a frame that remembers how
// far it got. The equalities of the shared layer differ only in how they decide a pair
// that is not two containers of one kind.
#pragma once

#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::common::detail {

// Two arrays of one length are walked element by element, in order; two dictionaries of
// one size entry by entry, each key of the left looked up on the right (keys are unique,
// so a key the right lacks shows that the key sets differ). Every other pair is decided
// by `decide(left, right)`. Stops at the first unequal pair. A walk that cannot finish
// (its own stack cannot grow) does not show equality.
template <class Decide>
bool walk_value_pairs(const plist::Value& left, const plist::Value& right, Decide decide) noexcept {
  struct Frame {
    const plist::Value* left;
    const plist::Value* right;
    size_t next = 0;  // the next element or entry of `left` to compare
  };
  try {
    std::vector<Frame> stack;
    auto visit = [&stack, &decide](const plist::Value& a, const plist::Value& b) {
      const plist::Array* arrayA = a.asArray();
      const plist::Array* arrayB = b.asArray();
      if (arrayA && arrayB) {
        if (arrayA->size() != arrayB->size()) return false;
        if (!arrayA->empty()) stack.push_back(Frame{&a, &b});
        return true;
      }
      const plist::Dictionary* dictA = a.asDictionary();
      const plist::Dictionary* dictB = b.asDictionary();
      if (dictA && dictB) {
        if (dictA->size() != dictB->size()) return false;
        if (!dictA->empty()) stack.push_back(Frame{&a, &b});
        return true;
      }
      return static_cast<bool>(decide(a, b));
    };

    if (!visit(left, right)) return false;
    while (!stack.empty()) {
      Frame& top = stack.back();
      const plist::Value* a = nullptr;
      const plist::Value* b = nullptr;
      if (const plist::Array* array = top.left->asArray()) {
        if (top.next == array->size()) {
          stack.pop_back();
          continue;
        }
        a = &(*array)[top.next];
        b = &(*top.right->asArray())[top.next];
      } else {
        const plist::Dictionary& dict = *top.left->asDictionary();
        if (top.next == dict.size()) {
          stack.pop_back();
          continue;
        }
        const auto& entry = dict.entries()[top.next];
        a = &entry.second;
        // Usually at the same position.
        b = top.right->asDictionary()->find(entry.first, top.next);
        if (b == nullptr) return false;
      }
      ++top.next;
      // `top` may move when visit pushes; it is not used after this point.
      if (!visit(*a, *b)) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tessaloom::common::detail
