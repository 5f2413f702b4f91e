/*
 * Pulls a device label out of keyed-archive blobs. Each blob is parsed as a property list, its
 * `$top` entry is followed to a string, and that string is trimmed and checked before it is
 * returned. A UID reference is resolved by writing the value out as XML and reading its number
 * back through a small bounded element tree, then using the number as an index into `$objects`.
 * Malformed or oversized input at any stage becomes an empty optional, so callers get a label or
 * nothing.
 */
#include "TessaloomLayout/activity/PeerLabelDecoding.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"
#include "platform/time/MonotonicClock.h"
#include "platform/xml/ExpatParser.h"

namespace tessaloom::activity::PeerLabelDecoding {
namespace {

// The element tree of a small XML document, built from the parser's events under fixed
// bounds; anything unexpected marks it invalid and stops the parse.
class UIDXMLTreeBuilder final : public xml::ExpatHandler {
 public:
  // Children are held as indexes because `nodes_` may reallocate while the tree grows, which would
  // leave pointers dangling. `text` gathers the character data directly inside the element,
  // including white space between its children.
  struct Node {
    std::string name;
    std::string text;
    std::vector<size_t> children;  // indexes into nodes
  };

  bool invalid() const { return invalid_; }
  // Must be true before root() is called, since root() dereferences `root_` unchecked.
  bool complete() const { return !invalid_ && stack_.empty() && root_.has_value(); }
  const Node& node(size_t index) const { return nodes_[index]; }
  const Node& root() const { return nodes_[*root_]; }

  void startElement(const XML_Char* name) override {
    // The bounds are tested before anything is added, so the tree never holds more than 32 nodes
    // or 12 open elements.
    if (invalid_ || nodes_.size() >= kMaxXmlElements || stack_.size() >= kMaxXmlOpenElements) return reject();
    if (stack_.empty() && root_) return reject();
    nodes_.push_back(Node{name, {}, {}});
    const size_t index = nodes_.size() - 1;
    if (stack_.empty()) {
      root_ = index;
    } else {
      nodes_[stack_.back()].children.push_back(index);
    }
    stack_.push_back(index);
  }

  void endElement(const XML_Char* name) override {
    if (invalid_) return;
    if (stack_.empty() || nodes_[stack_.back()].name != name) return reject();
    stack_.pop_back();
  }

  // Expat hands over CDATA sections here too.
  void characters(std::string_view s) override {
    // `textByteCount_` never exceeds the maximum, so the subtraction cannot wrap. The budget
    // covers the whole document: with 131070 bytes already held, a piece of 2 bytes fits and one
    // of 3 is rejected.
    if (invalid_ || stack_.empty() || s.size() > kMaxXmlTextBytes - textByteCount_) return reject();
    textByteCount_ += s.size();
    nodes_[stack_.back()].text += s;
  }

  // A declared external entity is allowed to stand unread; an internal one could
  // multiply the text, and nothing this reads needs one.
  void entityDeclaration(const XML_Char*, bool internal) override {
    if (internal) reject();
  }

  // A skipped entity would leave a gap in the text, so the number read from it could be wrong.
  void skippedEntity(const XML_Char*) override { reject(); }

  // The parser is stopped once, on the first rejection. Expat may still deliver some events after
  // a stop, which is why the handlers also test `invalid_`.
  void reject() {
    if (!invalid_) stopParser();
    invalid_ = true;
  }

 private:
  std::vector<Node> nodes_;
  std::vector<size_t> stack_;
  std::optional<size_t> root_;
  size_t textByteCount_ = 0;
  bool invalid_ = false;
};

// Optional sign, then decimal digits; a signed 64-bit value from 0 to below the largest.
std::optional<uint64_t> nonNegativeInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit 5
    // just fits into 64 bits, while 6 is refused.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr auto kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // "-0" counts as 0; "-5" yields nothing.
  if (negative) return magnitude == 0 ? std::optional<uint64_t>(0) : std::nullopt;
  if (magnitude >= kInt64Max) return std::nullopt;
  return magnitude;
}

const std::string* objectString(const plist::Array& objects, uint64_t index) {
  // Compared as 64-bit values before the cast, so a huge index cannot be narrowed into a valid
  // one. The returned pointer refers into `objects` and lives no longer than it.
  if (index >= objects.size()) return nullptr;
  return objects[static_cast<size_t>(index)].asString();
}

// The string `ModifiedByDevice` stands for: itself, or the `$objects` string it refers to.
const std::string* candidateOf(const plist::Value& value, const plist::Array& objects) {
  if (const std::string* s = value.asString()) return s;
  if (const plist::Dictionary* dict = value.asDictionary()) {
    // The dictionary form is how an XML property list spells a UID reference.
    if (const plist::Value* uid = dict->find("CF$UID")) {
      if (const plist::Integer* i = uid->asInteger()) {
        const auto index = i->asUint64();
        return index ? objectString(objects, *index) : nullptr;
      }
      if (const plist::Real* r = uid->asReal()) {
        const double d = r->value;
        // These tests must come before the cast below, because converting a non-finite or
        // out-of-range double to an integer is undefined. 3.0 selects object 3; 3.5 selects none.
        if (!std::isfinite(d) || d != std::trunc(d) || d < 0 || d >= static_cast<double>(objects.size())) {
          return nullptr;
        }
        return objectString(objects, static_cast<uint64_t>(d));
      }
    }
  }
  // Reached when the value is neither a string nor a dictionary with a numeric `CF$UID`, as with
  // the UID type of a binary property list.
  const auto index = keyedArchiveUID(value);
  return index ? objectString(objects, *index) : nullptr;
}

std::optional<std::string> labelOf(const std::vector<uint8_t>& blob) {
  // Rejects by size before any parsing work is spent on the blob.
  if (blob.empty() || blob.size() > kMaxBlobBytes) return std::nullopt;
  plist::ReadLimits limits;
  limits.maxBytes = kMaxBlobBytes;
  plist::Value root;
  try {
    root = plist::read(blob, limits);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const plist::Dictionary* archive = root.asDictionary();
  if (!archive) return std::nullopt;
  const plist::Value* archiver = archive->find("$archiver");
  const plist::Value* objectsValue = archive->find("$objects");
  const plist::Value* topValue = archive->find("$top");
  if (!archiver || !archiver->asString() || *archiver->asString() != "NSKeyedArchiver") return std::nullopt;
  if (!objectsValue || !objectsValue->asArray() || objectsValue->asArray()->size() > kMaxArchiveObjects) {
    return std::nullopt;
  }
  if (!topValue || !topValue->asDictionary()) return std::nullopt;
  const plist::Value* modifiedBy = topValue->asDictionary()->find("ModifiedByDevice");
  if (!modifiedBy) return std::nullopt;

  // `candidate` points into `root`, so `root` has to stay alive until normalizedLabel has made its
  // own copy.
  const std::string* candidate = candidateOf(*modifiedBy, *objectsValue->asArray());
  // "$null" is the archiver's placeholder for a nil object, not a label.
  if (!candidate || *candidate == "$null") return std::nullopt;
  return normalizedLabel(*candidate);
}

}  // namespace

std::optional<std::string> peerDisplayName(const std::vector<std::vector<uint8_t>>& blobs,
                                           uint64_t deadlineNanoseconds) {
  for (size_t i = 0; i < blobs.size() && i < kMaxBlobs; ++i) {
    // The deadline is tested between blobs only; a blob already being decoded runs to its end.
    if (monotonic::hasPassed(deadlineNanoseconds)) continue;
    if (auto label = labelOf(blobs[i])) return label;
  }
  return std::nullopt;
}

std::optional<uint64_t> keyedArchiveUID(const plist::Value& value) {
  std::vector<uint8_t> xml;
  try {
    // The value is wrapped under the same key that uidFromXML expects, so the two functions must
    // change together.
    xml = plist::writeXml(plist::Value(plist::Dictionary{{"ModifiedByDevice", value}}));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (xml.size() > kMaxXmlBytes) return std::nullopt;
  return uidFromXML(xml);
}

std::optional<uint64_t> uidFromXML(std::span<const uint8_t> xml) {
  // The bound also guarantees that the size fits the `int` that XML_Parse takes.
  if (xml.size() > kMaxXmlBytes) return std::nullopt;
  UIDXMLTreeBuilder builder;
  const xml::ExpatParser parser = xml::createDocumentOnlyParser(builder);
  if (!parser) return std::nullopt;
  const XML_Status status =
      XML_Parse(parser.get(), reinterpret_cast<const char*>(xml.data()), static_cast<int>(xml.size()), XML_TRUE);
  if (status != XML_STATUS_OK || !builder.complete()) return std::nullopt;

  using Node = UIDXMLTreeBuilder::Node;
  const Node& plistNode = builder.root();
  // From here down each child count is checked before a child is indexed, and any extra or missing
  // element ends the match.
  if (plistNode.name != "plist" || plistNode.children.size() != 1) return std::nullopt;
  const Node& outer = builder.node(plistNode.children[0]);
  if (outer.name != "dict" || outer.children.size() != 2) return std::nullopt;
  const Node& outerKey = builder.node(outer.children[0]);
  const Node& inner = builder.node(outer.children[1]);
  if (outerKey.name != "key" || outerKey.text != "ModifiedByDevice") return std::nullopt;
  if (inner.name != "dict" || inner.children.size() != 2) return std::nullopt;
  const Node& innerKey = builder.node(inner.children[0]);
  const Node& number = builder.node(inner.children[1]);
  if (innerKey.name != "key" || innerKey.text != "CF$UID" || number.name != "integer") return std::nullopt;
  return nonNegativeInteger(text::trimWhitespaceAndNewlines(number.text));
}

std::optional<std::string> normalizedLabel(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(*label);
  // The limit applies after trimming: 600 bytes of which 100 are surrounding spaces pass as 500.
  if (trimmed.empty() || trimmed.size() > kMaxLabelBytes || text::hasControlCharacters(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace tessaloom::activity::PeerLabelDecoding
