// Comparing two lists of layout members (apps, folders, preserved items) by their ids,
// whatever their order.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tessaloom::encoders {

// Members keyed by id, each id once; none when an id repeats.
template <class List, class T = typename List::value_type>
std::optional<std::map<std::string, const T*>> membersByUniqueID(const List& members) {
  std::map<std::string, const T*> map;
  for (const T& member : members) {
    if (!map.emplace(member.id, &member).second) return std::nullopt;
  }
  return map;
}

// Whether both lists hold the same ids, each once, and `same` holds for the two members
// of every id.
template <class List, class Same>
bool sameMembersByID(const List& a, const List& b, Same same) {
  if (a.size() != b.size()) return false;
  const auto mapA = membersByUniqueID(a);
  const auto mapB = membersByUniqueID(b);
  if (!mapA || !mapB) return false;
  for (const auto& [id, member] : *mapA) {
    const auto other = mapB->find(id);
    if (other == mapB->end() || !same(*member, *other->second)) return false;
  }
  return true;
}

}  // namespace tessaloom::encoders
