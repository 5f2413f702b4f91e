// The plain-text file the diagnostic summary is exported as: UTF-8 when written; when read,
// any bytes that are not UTF-8 become U+FFFD, so a damaged file still opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tessaloom::ui::shell {

struct SupportTextDocument {
  std::string text;

  bool operator==(const SupportTextDocument&) const = default;

  // The file's bytes read as UTF-8, each maximal ill-formed part replaced by one U+FFFD.
  static SupportTextDocument fromBytes(std::span<const uint8_t> bytes);
  std::vector<uint8_t> bytes() const { return {text.begin(), text.end()}; }
};

// The largest document file read.
inline constexpr size_t kSupportTextDocumentMaximumBytes = 16 * 1024 * 1024;

// Writes the document to `path`, replacing what is there, as an ordinary document of the
// owner's (mode 0644): written in full beside it and then renamed into place, so a failed
// write leaves the old file alone. Throws files::FileError (or std::filesystem errors for a
// folder that cannot be resolved).
void writeSupportTextDocument(const std::filesystem::path& path, const SupportTextDocument& document);

// Reads the regular file at `path` (never through a link at its last component), whoever
// owns it. Throws files::FileError.
SupportTextDocument readSupportTextDocument(const std::filesystem::path& path);

}  // namespace tessaloom::ui::shell
