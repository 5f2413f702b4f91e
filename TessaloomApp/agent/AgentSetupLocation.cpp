/*
 * Finds the folder of the running program, reads its Info.plist and decides whether to warn about
 * where it lies. The agentSetupLocationWarning without arguments starts the chain: running()
 * resolves the executable and, where an Info.plist exists, has at() load the dictionary. The
 * customer flag from it, the folder and the home directory then go to the overload with arguments,
 * which decides by comparing text alone. A dictionary that cannot be read comes out empty, so the
 * flag counts as false and no warning appears.
 */
#include "TessaloomApp/agent/AgentSetupLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::agent {

namespace {

// An Info.plist is a few kilobytes; anything larger is not ours.
constexpr std::streamsize kMaxSetupInfoPlistBytes = 1 << 20;

plist::Dictionary readInfoDictionary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // Room for one byte above the limit lets the read tell a full-size file from an oversized one:
  // 1048576 bytes pass, while a count of 1048577 means there is too much.
  std::string bytes(static_cast<size_t>(kMaxSetupInfoPlistBytes) + 1, '\0');
  in.read(bytes.data(), kMaxSetupInfoPlistBytes + 1);
  // A file shorter than the buffer sets the stream's eof and fail bits, so only bad() may be
  // tested here; testing fail() would reject every normal file.
  if (in.bad() || in.gcount() > kMaxSetupInfoPlistBytes) return {};
  bytes.resize(static_cast<size_t>(in.gcount()));
  try {
    const plist::Value root = plist::read(plist::bytesOf(bytes));
    // Returned as a copy because the dictionary belongs to root, which ends with this block. A
    // root of another type falls through to the empty result.
    if (const plist::Dictionary* info = root.asDictionary()) return *info;
  } catch (const std::exception&) {
    // An unreadable dictionary counts as none.
  }
  return {};
}

std::string homeDirectory() {
  // An empty HOME counts as unset, so the password database is asked next.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return {};
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool ApplicationBundle::isApplicationBundle() const { return path.extension() == ".app"; }

ApplicationBundle ApplicationBundle::at(const std::filesystem::path& path) {
  return ApplicationBundle{path, readInfoDictionary(path / "Contents" / "Info.plist")};
}

ApplicationBundle ApplicationBundle::running() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return {};
  // For /x/Tessaloom.app/Contents/MacOS/prog this gives /x/Tessaloom.app/Contents, and its parent
  // is the application folder.
  const std::filesystem::path contents = executable.parent_path().parent_path();
  if (std::filesystem::is_regular_file(contents / "Info.plist", error)) return at(contents.parent_path());
  return ApplicationBundle{executable.parent_path(), {}};
}

std::optional<std::string> agentSetupLocationWarning(const std::string& bundlePath, const std::string& homeDirectory,
                                                     bool customerReadOnly) {
  if (!customerReadOnly) return std::nullopt;
  // The closing slash in each prefix keeps a sibling such as "/ApplicationsOld/" from matching.
  const bool inApplications =
      startsWith(bundlePath, "/Applications/") || startsWith(bundlePath, homeDirectory + "/Applications/");
  if (!inApplications || bundlePath.find("/AppTranslocation/") != std::string::npos) {
    return std::string(kAgentSetupLocationWarning);
  }
  return std::nullopt;
}

std::optional<std::string> agentSetupLocationWarning() {
  const ApplicationBundle bundle = ApplicationBundle::running();
  const plist::Value* flag = bundle.info.find(kCustomerReadOnlyInfoKey);
  const bool* customerReadOnly = flag != nullptr ? flag->asBoolean() : nullptr;
  return agentSetupLocationWarning(bundle.path.string(), homeDirectory(),
                                   customerReadOnly != nullptr && *customerReadOnly);
}

}  // namespace tessaloom::agent
