/*
 * Turns the helper's arguments into a client label and finds the version it reports. The label
 * parser signals a usage error with an empty optional, whereas the version lookup falls back to
 * "dev" when a step fails, so a missing or damaged Info.plist does not stop the helper.
 */
#include "TessaloomMCP/HelperCommandLine.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "agent-protocol/AgentClientName.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::mcp {

namespace {

// An Info.plist is a few kilobytes; anything larger is not ours.
constexpr std::streamsize kMaxInfoPlistBytes = 1 << 20;

// The buffer holds one byte more than the limit, so reading 1048577 bytes reveals an oversized
// file without asking for its size. A shorter file sets eof and fail but not bad, hence the check
// on bad and gcount.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(kMaxInfoPlistBytes) + 1, '\0');
  in.read(bytes.data(), kMaxInfoPlistBytes + 1);
  if (in.bad() || in.gcount() > kMaxInfoPlistBytes) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::optional<std::string> parseClientNameArgument(const std::vector<std::string_view>& arguments) {
  if (arguments.empty()) return std::string(kDefaultClientLabel);
  if (arguments.size() != 2 || arguments[0] != "--client-name" || text::isBlank(arguments[1])) return std::nullopt;
  return std::string(agent::characterPrefix(arguments[1], agent::kMaxClientNameCharacters));
}

std::string serverVersionForExecutable(const std::filesystem::path& executable) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(executable, error);
  if (error) return "dev";
  // For Contents/bin/tessaloom-mcp, the two parent steps lead to Contents/Info.plist.
  const std::optional<std::string> bytes = readSmallFile(resolved.parent_path().parent_path() / "Info.plist");
  if (!bytes) return "dev";
  try {
    const plist::Value root = plist::read(plist::bytesOf(*bytes));
    const plist::Dictionary* info = root.asDictionary();
    if (!info) return "dev";
    const plist::Value* shortVersion = info->find("CFBundleShortVersionString");
    if (!shortVersion || !shortVersion->asString()) return "dev";
    // Short version "1.4" with build "27" gives "1.4 (27)"; a build value that is not a string
    // counts as absent.
    const plist::Value* build = info->find("CFBundleVersion");
    if (build && build->asString()) return *shortVersion->asString() + " (" + *build->asString() + ")";
    return *shortVersion->asString();
  } catch (const std::exception&) {
    return "dev";
  }
}

std::string serverVersionFromAppBundle(const char* argv0) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && !self.empty()) return serverVersionForExecutable(self);
  // Reached when /proc/self/exe cannot be read. A relative argv0 is then resolved against the
  // working directory.
  if (argv0 == nullptr || *argv0 == '\0') return "dev";
  return serverVersionForExecutable(argv0);
}

}  // namespace tessaloom::mcp
