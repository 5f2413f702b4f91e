// An XML property list written piece by piece, for callers that turn a tree of their own
// into one without first building it as values. Each call writes one line exactly as
// writeXml writes the same element at the same level (one tab of indentation per level),
// so a document written here and writeXml of the equivalent value are byte-equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

  // Room for `count` more bytes at the end of the document; returns where they go. The
  // buffer grows by doubling, so a document written piece by piece costs one copy of each
  // piece and, when the size hint was right, no reallocation at all.
  uint8_t* extend(size_t count) {
    if (out_.size() - used_ < count) grow(count);
    uint8_t* at = out_.data() + used_;
    used_ += count;
    return at;
  }
  void grow(size_t count);
  void append(std::string_view text) {
    if (!text.empty()) std::memcpy(extend(text.size()), text.data(), text.size());
  }
  void append(char c) { *extend(1) = static_cast<uint8_t>(c); }
  void indent(size_t level) {
    if (level != 0) std::memset(extend(level), '\t', level);
  }
  // `<name>text</name>` and a newline, after the indentation.
  void element(size_t level, std::string_view name, std::string_view text);
  // The same with `text` escaped; the caller has checked that XML can carry it.
  void escapedElement(size_t level, std::string_view name, std::string_view text);

  std::vector<uint8_t> out_;  // its size is the room written so far or ready to write
  size_t used_ = 0;           // bytes of the document in out_
};

}  // namespace tessaloom::plist
