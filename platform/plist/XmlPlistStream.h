// An XML property list written piece by piece, for callers that turn a tree of their own
// into one without first building it as values. Each call writes one line exactly as
// writeXml writes the same element at the same level (one tab of indentation per level),
// so a document written here and writeXml of the equivalent value are byte-equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tessaloom::plist {

// Valid UTF-8 made only of characters XML 1.0 allows: no C0 control characters other
// than tab, newline and carriage return, and neither U+FFFE nor U+FFFF.
bool xmlCanCarry(std::string_view text);

class XmlPlistStream {
 public:
  // Starts the document: the XML declaration, the document type and "<plist>".
  // `expectedBytes` is a hint for the size of the whole document.
  explicit XmlPlistStream(size_t expectedBytes = 0);

  void beginArray(size_t level);
  void endArray(size_t level);
  void emptyArray(size_t level);
  void boolean(size_t level, bool value);
  // False, writing nothing, when XML 1.0 cannot carry `text`.
  [[nodiscard]] bool string(size_t level, std::string_view text);
  void data(size_t level, std::span<const uint8_t> bytes);

  // Ends the document and hands over its bytes; the stream is spent.
  std::vector<uint8_t> finish();

 private:
  friend class XmlValueWriter;

  void append(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    out_.insert(out_.end(), p, p + text.size());
  }
  void append(char c) { out_.push_back(static_cast<uint8_t>(c)); }
  void indent(size_t level) { out_.insert(out_.end(), level, static_cast<uint8_t>('\t')); }
  // `<name>text</name>` and a newline, after the indentation.
  void element(size_t level, std::string_view name, std::string_view text);
  // The same with `text` escaped; the caller has checked that XML can carry it.
  void escapedElement(size_t level, std::string_view name, std::string_view text);

  std::vector<uint8_t> out_;
};

}  // namespace tessaloom::plist
