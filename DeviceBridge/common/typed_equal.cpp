// Strict equality walked with an explicit stack, so no nesting can exhaust the call
// stack: each pending pair of containers is a frame that remembers how far it got.
#include "DeviceBridge/common/typed_equal.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "DeviceBridge/common/python_datetime.h"

namespace tessaloom::common {
namespace {

// Scalars of the same kind. Containers are handled by the walk.
bool scalars_equal(const plist::Value& left, const plist::Value& right) noexcept {
  switch (left.kind()) {
    case plist::Kind::Boolean: return *left.asBoolean() == *right.asBoolean();
    case plist::Kind::Integer: return *left.asInteger() == *right.asInteger();
    case plist::Kind::Real:
      return std::bit_cast<uint64_t>(left.asReal()->value) == std::bit_cast<uint64_t>(right.asReal()->value);
    case plist::Kind::String: return *left.asString() == *right.asString();
    case plist::Kind::Data: return *left.asData() == *right.asData();
    case plist::Kind::Date: {
      // A date the interpreter could not hold makes the comparison fail: unequal.
      const auto a = python_datetime::microseconds_from_seconds(left.asDate()->secondsSince2001);
      const auto b = python_datetime::microseconds_from_seconds(right.asDate()->secondsSince2001);
      return a && b && *a == *b;
    }
    // Keyed-archive identifiers are never equal, not even to themselves.
    case plist::Kind::Uid: return false;
    case plist::Kind::Array:
    case plist::Kind::Dictionary: break;
  }
  return false;
}

struct Frame {
  const plist::Value* left;
  const plist::Value* right;
  size_t next = 0;  // the next element or entry of `left` to compare
};

}  // namespace

bool typed_equal(const plist::Value& left, const plist::Value& right) noexcept {
  try {
    std::vector<Frame> stack;
    // Compares one pair; a pair of equal-shaped containers is pushed to be walked.
    auto visit = [&stack](const plist::Value& a, const plist::Value& b) {
      if (a.kind() != b.kind()) return false;
      if (const plist::Array* array = a.asArray()) {
        if (array->size() != b.asArray()->size()) return false;
        if (!array->empty()) stack.push_back(Frame{&a, &b});
        return true;
      }
      if (const plist::Dictionary* dict = a.asDictionary()) {
        // Same size, and each key of the left found on the right as the walk goes (keys
        // are unique): the same key set.
        if (dict->size() != b.asDictionary()->size()) return false;
        if (!dict->empty()) stack.push_back(Frame{&a, &b});
        return true;
      }
      return scalars_equal(a, b);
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
        // Usually at the same position; a key the right side lacks makes them unequal.
        b = top.right->asDictionary()->find(entry.first, top.next);
        if (b == nullptr) return false;
      }
      ++top.next;
      // `top` may move when visit pushes; it is not used after this point.
      if (!visit(*a, *b)) return false;
    }
    return true;
  } catch (...) {
    // Only allocation of the walk's own stack can fail; a comparison that cannot be
    // completed does not show equality.
    return false;
  }
}

}  // namespace tessaloom::common
