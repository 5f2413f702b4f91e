// Writer of binary property lists ("bplist00").
//
// Every occurrence of a value becomes its own object (nothing is shared), numbered in
// breadth-first order from the root, so the same value always gives the same bytes.
// Integer, reference, offset and UID widths are the smallest of 1, 2, 4 and 8 bytes
// that hold the number, as other writers of the format choose them.
#include <bit>
#include <string>

#include "platform/plist/PlistCodec.h"
#include "platform/text/Utf16.h"

namespace tessaloom::plist {

namespace {

size_t widthFor(uint64_t v) {
  if (v <= 0xFF) return 1;
  if (v <= 0xFFFF) return 2;
  if (v <= 0xFFFFFFFF) return 4;
  return 8;
}

// log2 of widthFor(v), the low nibble of an integer or length marker.
uint8_t widthNibble(uint64_t v) { return static_cast<uint8_t>(std::countr_zero(widthFor(v))); }

void appendBigEndian(std::vector<uint8_t>& out, uint64_t v, size_t width) {
  for (size_t i = width; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A marker with the count in its low nibble, or 0xF and an integer object after it.
void appendMarker(std::vector<uint8_t>& out, uint8_t type, uint64_t count) {
  if (count < 15) {
    out.push_back(static_cast<uint8_t>(type | count));
    return;
  }
  out.push_back(static_cast<uint8_t>(type | 0x0F));
  out.push_back(static_cast<uint8_t>(0x10 | widthNibble(count)));
  appendBigEndian(out, count, widthFor(count));
}

void appendInteger(std::vector<uint8_t>& out, const Integer& n) {
  if (n.isUnsigned) {
    out.push_back(0x14);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, static_cast<uint64_t>(n.bits), 8);
  } else if (n.bits < 0) {
    out.push_back(0x13);
    appendBigEndian(out, static_cast<uint64_t>(n.bits), 8);
  } else {
    const auto v = static_cast<uint64_t>(n.bits);
    out.push_back(static_cast<uint8_t>(0x10 | widthNibble(v)));
    appendBigEndian(out, v, widthFor(v));
  }
}

void appendString(std::vector<uint8_t>& out, const std::string& s) {
  if (!text::isValidUtf8(s))
    throw PlistError(PlistError::Case::UnsupportedValue, "binary property list: string is not valid UTF-8");
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  if (ascii) {
    appendMarker(out, 0x50, s.size());
    out.insert(out.end(), s.begin(), s.end());
    return;
  }
  const std::u16string units = text::utf8ToUtf16(s);
  appendMarker(out, 0x60, units.size());
  for (char16_t u : units) appendBigEndian(out, u, 2);
}

struct Node {
  const Value* value;       // null for a dictionary key
  const std::string* key;   // set for a dictionary key
  uint64_t firstChild = 0;  // containers: index of the first element, or of the first key
};

}  // namespace

std::vector<uint8_t> writeBinary(const Value& root) {
  // Number the objects: each container's children (for a dictionary, its keys and then
  // its values) get consecutive numbers.
  std::vector<Node> nodes{{&root, nullptr}};
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Value* v = nodes[i].value;
    if (v == nullptr) continue;
    if (const Array* a = v->asArray()) {
      nodes[i].firstChild = nodes.size();
      for (const Value& e : *a) nodes.push_back({&e, nullptr});
    } else if (const Dictionary* d = v->asDictionary()) {
      nodes[i].firstChild = nodes.size();
      for (const auto& e : *d) nodes.push_back({nullptr, &e.first});
      for (const auto& e : *d) nodes.push_back({&e.second, nullptr});
    }
  }

  const size_t refSize = widthFor(nodes.size() - 1);
  const auto appendRefs = [&](std::vector<uint8_t>& out, uint64_t first, uint64_t count) {
    for (uint64_t r = first; r < first + count; ++r) appendBigEndian(out, r, refSize);
  };

  std::vector<uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  offsets.reserve(nodes.size());
  for (const Node& node : nodes) {
    offsets.push_back(out.size());
    if (node.key != nullptr) {
      appendString(out, *node.key);
      continue;
    }
    const Value& v = *node.value;
    switch (v.kind()) {
      case Kind::Boolean: out.push_back(*v.asBoolean() ? 0x09 : 0x08); break;
      case Kind::Integer: appendInteger(out, *v.asInteger()); break;
      case Kind::Real:
        out.push_back(0x23);
        appendBigEndian(out, std::bit_cast<uint64_t>(v.asReal()->value), 8);
        break;
      case Kind::Date:
        out.push_back(0x33);
        appendBigEndian(out, std::bit_cast<uint64_t>(v.asDate()->secondsSince2001), 8);
        break;
      case Kind::String: appendString(out, *v.asString()); break;
      case Kind::Data: {
        const Data& d = *v.asData();
        appendMarker(out, 0x40, d.size());
        out.insert(out.end(), d.begin(), d.end());
        break;
      }
      case Kind::Uid: {
        const uint64_t u = v.asUid()->value;
        out.push_back(static_cast<uint8_t>(0x80 | (widthFor(u) - 1)));
        appendBigEndian(out, u, widthFor(u));
        break;
      }
      case Kind::Array:
        appendMarker(out, 0xA0, v.asArray()->size());
        appendRefs(out, node.firstChild, v.asArray()->size());
        break;
      case Kind::Dictionary:
        appendMarker(out, 0xD0, v.asDictionary()->size());
        appendRefs(out, node.firstChild, 2 * v.asDictionary()->size());
        break;
    }
  }

  const uint64_t tableOffset = out.size();
  const size_t offsetSize = widthFor(offsets.back());
  for (uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);

  // Trailer: five unused bytes, the sort version, the two widths, the object count, the
  // root object and the offset table's position.
  out.insert(out.end(), 5, 0);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(offsetSize));
  out.push_back(static_cast<uint8_t>(refSize));
  appendBigEndian(out, nodes.size(), 8);
  appendBigEndian(out, 0, 8);
  appendBigEndian(out, tableOffset, 8);
  return out;
}

}  // namespace tessaloom::plist
