/*
 * Covers turning bytes into a support document, writing it to disk and reading it back. Decoding
 * never rejects input but puts U+FFFD in place of ill-formed UTF-8. The file tests work in
 * temporary folders and look at content, permissions and symbolic links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TessaloomApp/ui/shell/SupportTextDocument.h"
#include "platform/files/FileError.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

using tessaloom::testing::TempDir;

// The span is a view into the string, so the string must outlive it.
std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

mode_t modeOf(const std::filesystem::path& path) {
  // lstat reports on a link itself instead of its target, and the mask drops the file type bits
  // and keeps the permissions.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(SupportTextDocument, ReadsUtf8ReplacingEachIllFormedPart) {
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements matters. E2 82 is a valid start that was cut short and gives one.
  // After ED a second byte of A0 is not allowed, so ED, A0 and 80 are replaced separately, giving
  // three. "a\xFF" is split from "b" because the hex escape would otherwise take in the b.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"App version: 1.0\nCaf\xC3\xA9 \xF0\x9F\x98\x80", "App version: 1.0\nCaf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r},                           // overlong: no lead takes C0
      {"\xE2\x82", r},                               // cut short at the end
      {"\xE2\x82z", r + "z"},                        // cut short before ASCII
      {"\xED\xA0\x80", r + r + r},                   // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},           // above U+10FFFF
      {"\xF0\x9F\x98", r},                           // three of four bytes
      {"\x80\x80", r + r},                           // stray continuation bytes
      {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + r},  // a whole character, then a cut one
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(SupportTextDocument::fromBytes(bytesOf(bytes)).text, text);
  }
}

TEST(SupportTextDocument, ExportWritesAnOrdinaryDocumentThatReadsBack) {
  TempDir folder;
  const std::filesystem::path path = folder / "Tessaloom-diagnostics.txt";
  const SupportTextDocument document{"Tessaloom diagnostic summary\nApp version: 1.0\n\xE2\x80\x94 end"};
  writeSupportTextDocument(path, document);
  EXPECT_EQ(readSupportTextDocument(path), document);
  EXPECT_EQ(modeOf(path), 0644u);

  // Writing again replaces the file.
  writeSupportTextDocument(path, SupportTextDocument{"second"});
  // "second" is shorter than the first document, so leftover bytes of the old content would show.
  EXPECT_EQ(tessaloom::testing::readFile(path), "second");

  // A damaged file still reads.
  tessaloom::testing::writeFile(folder / "damaged.txt", "ok \xFF\xFE done");
  EXPECT_EQ(readSupportTextDocument(folder / "damaged.txt").text, "ok \xEF\xBF\xBD\xEF\xBF\xBD done");

  // A folder reached through a link is written in as it is.
  std::filesystem::create_directory(folder / "real");
  std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
  writeSupportTextDocument(folder / "linked" / "summary.txt", document);
  EXPECT_EQ(tessaloom::testing::readFile(folder / "real" / "summary.txt"), document.text);
}

// The previous test allows a link among the parent folders; here the link is the file's own name.
// The write must throw and leave the link's target as it was.
TEST(SupportTextDocument, ExportRefusesALinkInPlaceOfTheFile) {
  TempDir folder;
  tessaloom::testing::writeFile(folder / "elsewhere.txt", "keep");
  std::filesystem::create_symlink(folder / "elsewhere.txt", folder / "summary.txt");
  EXPECT_THROW(writeSupportTextDocument(folder / "summary.txt", SupportTextDocument{"new"}), files::FileError);
  EXPECT_EQ(tessaloom::testing::readFile(folder / "elsewhere.txt"), "keep");
  // A missing parent folder is an error too, and the type of exception is left open.
  EXPECT_ANY_THROW(writeSupportTextDocument(folder / "missing" / "summary.txt", SupportTextDocument{"new"}));
}

}  // namespace
}  // namespace tessaloom::ui::shell
