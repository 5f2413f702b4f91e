#include "TessaloomApp/ui/shell/SupportTextDocument.h"

#include "platform/files/PrivateFiles.h"

namespace tessaloom::ui::shell {

namespace {

constexpr std::string_view kUtf8ReplacementCharacter = "\xEF\xBF\xBD";

// The folder part of a path, resolved, so that a folder reached through links is written in
// as it is.
std::string resolvedDocumentFolder(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  return std::filesystem::canonical(folder).string();
}

}  // namespace

SupportTextDocument SupportTextDocument::fromBytes(std::span<const uint8_t> bytes) {
  SupportTextDocument document;
  std::string& text = document.text;
  text.reserve(bytes.size());
  size_t index = 0;
  while (index < bytes.size()) {
    const uint8_t lead = bytes[index];
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      ++index;
      continue;
    }
    // The continuation bytes the lead needs, and the range of the first of them (which
    // excludes overlong forms, surrogates and values above U+10FFFF).
    size_t needed = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead == 0xE0) {
      needed = 2;
      low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      needed = 2;
    } else if (lead == 0xED) {
      needed = 2;
      high = 0x9F;
    } else if (lead == 0xF0) {
      needed = 3;
      low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      needed = 3;
    } else if (lead == 0xF4) {
      needed = 3;
      high = 0x8F;
    } else {
      text += kUtf8ReplacementCharacter;
      ++index;
      continue;
    }
    size_t end = index + 1;
    size_t taken = 0;
    while (taken < needed && end < bytes.size()) {
      const uint8_t next = bytes[end];
      const bool fits = taken == 0 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!fits) break;
      ++end;
      ++taken;
    }
    if (taken == needed) {
      text.append(reinterpret_cast<const char*>(bytes.data() + index), end - index);
    } else {
      // The lead and the continuation bytes that fitted make one ill-formed part.
      text += kUtf8ReplacementCharacter;
    }
    index = end;
  }
  return document;
}

void writeSupportTextDocument(const std::filesystem::path& path, const SupportTextDocument& document) {
  const files::UniqueFd folder = files::openDirectory(resolvedDocumentFolder(path));
  const std::vector<uint8_t> bytes = document.bytes();
  files::writeFileAtomicallyAt(folder.get(), path.filename().string(), bytes, 0644);
}

SupportTextDocument readSupportTextDocument(const std::filesystem::path& path) {
  const files::UniqueFd folder = files::openDirectory(resolvedDocumentFolder(path));
  const std::vector<uint8_t> bytes =
      files::readFileAt(folder.get(), path.filename().string(), kSupportTextDocumentMaximumBytes,
                        files::FileCheck{.requireOwner = false, .requireSingleLink = false});
  return SupportTextDocument::fromBytes(bytes);
}

}  // namespace tessaloom::ui::shell
