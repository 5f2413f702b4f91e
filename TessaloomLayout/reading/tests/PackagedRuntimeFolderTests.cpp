// The packaged runtime this build assembled in its application folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"
#include "platform/process/ChildProcess.h"
#include "test-support/Pipes.h"
#include "test-support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaloom::reading;
using tessaloom::testing::readFile;

// TESSALOOM_APP_CONTENTS has to be a macro the build defines as a path. The paths below derive
// from this constant and are initialized in the order written, so it must stay first.
const fs::path kContents = TESSALOOM_APP_CONTENTS;
const fs::path kResources = kContents / "Resources";
const fs::path kPython = kResources / kPythonFolderName;
const fs::path kSystemLibrary = "/usr/lib/python3.11";

// The members of `a` that `b` lacks.
std::vector<std::string> lacking(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

bool isLink(const fs::path& path) { return fs::is_symlink(fs::symlink_status(path)); }

// Every regular file below `folder`, as "/"-separated relative paths; links followed.
std::set<std::string> filesBelow(const fs::path& folder) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink)) {
    // Paths are kept relative so that sets taken from different roots can be compared.
    // is_regular_file follows links, so a linked file is listed like a real one, and an empty
    // folder leaves no trace.
    if (entry.is_regular_file()) found.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return found;
}

// The lines `program` prints, run by the packaged interpreter as a worker's is run; the
// run must end with status 0.
std::vector<std::string> printedBy(const std::string& program) {
  tessaloom::testing::Pipe output = tessaloom::testing::makePipe();
  tessaloom::process::SpawnOptions options;
  options.executable = kPython / kPythonInterpreterPath;
  // The first argument is the program's own name. -E ignores PYTHON* variables, -S skips the site
  // module and -B keeps the run from adding caches to the tree.
  options.arguments = {options.executable, "-E", "-S", "-B", "-c", program};
  options.environment = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8"};
  options.descriptors = {{output.write.get(), 1}};
  auto child = tessaloom::process::ChildProcess::spawn(options);
  // The parent's write end must be closed before reading: while this process still holds it open,
  // readAll would not reach end of file.
  output.write.reset();
  // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
  // waiting first would run into the timeout.
  std::istringstream lines(tessaloom::testing::readAll(output.read.get()));
  EXPECT_EQ(child.wait_for(std::chrono::seconds(30)), (tessaloom::process::ExitStatus{true, 0, 0}));
  std::vector<std::string> printed;
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  return printed;
}

// Each standard-library module the interpreter imported from source before its program
// ran, as "<cache path> checked" when that cache is hash-checked byte code of the source
// as it is now, else "<cache path> unchecked".
constexpr const char* kStartupCaches = R"(import sys
startup = [module for module in list(sys.modules.values())
           if type(getattr(getattr(module, "__spec__", None), "loader", None)).__name__ == "SourceFileLoader"]
import importlib.util
for module in startup:
    with open(module.__spec__.origin, "rb") as source:
        digest = importlib.util.source_hash(source.read())
    try:
        with open(module.__cached__, "rb") as cache:
            header = cache.read(16)
    except OSError:
        header = b""
    checked = len(header) == 16 and int.from_bytes(header[4:8], "little") == 3 and header[8:] == digest
    print(module.__cached__, "checked" if checked else "unchecked")
)";

// The startup caches' paths relative to the tree, each with whether it is checked.
std::vector<std::pair<std::string, bool>> startupCaches() {
  const fs::path tree = fs::canonical(kPython);
  std::vector<std::pair<std::string, bool>> caches;
  // The program lists the loaded modules before it imports importlib.util, so modules which that
  // import brings in are not counted as startup modules.
  for (const std::string& line : printedBy(kStartupCaches)) {
    // The path itself may contain blanks, so the last one separates it from the verdict.
    const size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    // An unchecked cache may not exist at all; canonical would throw for it, weakly_canonical does
    // not.
    const fs::path cache = fs::weakly_canonical(line.substr(0, blank));
    caches.emplace_back(cache.lexically_relative(tree).generic_string(), line.substr(blank + 1) == "checked");
  }
  return caches;
}

TEST(PackagedRuntimeFolderTest, InterpreterAndLibrariesAreRealCopiesOfTheSystems) {
  const fs::path interpreter = kPython / kPythonInterpreterPath;
  // Comparing contents reads through links, so a link to the system's interpreter has to be ruled
  // out on its own.
  ASSERT_FALSE(isLink(interpreter));
  EXPECT_EQ(fs::status(interpreter).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_TRUE(readFile(interpreter) == readFile("/usr/bin/python3.11"));

  const fs::path libraries = kContents / kDeviceLibrariesFolderPath;
  std::set<std::string> expected;
  for (const DeviceLibraryFile& library : kDeviceLibraryFiles) {
    expected.insert(library.fileName);
    EXPECT_FALSE(isLink(libraries / library.fileName)) << library.fileName;
    const fs::path system = fs::path("/usr/lib") / TESSALOOM_LIBRARY_ARCHITECTURE / library.fileName;
    EXPECT_TRUE(readFile(libraries / library.fileName) == readFile(system)) << library.fileName;
  }
  EXPECT_EQ(filesBelow(libraries), expected);
}

TEST(PackagedRuntimeFolderTest, StandardLibraryIsWholeWithoutWhatWorkersMustNotRun) {
  std::set<std::string> expected{kPythonInterpreterPath};
  for (const std::string& relative : filesBelow(kSystemLibrary)) {
    const fs::path path(relative);
    const std::string top = path.begin()->string();
    // These names count only at the top: "test/x.py" is left out, while "ctypes/test/x.py" stays
    // expected. rfind with position 0 is a prefix test.
    bool left = top == "test" || top.rfind("config-3.11-", 0) == 0 || relative == "sitecustomize.py";
    // These folder names are left out at any depth, for instance
    // "json/__pycache__/decoder.cpython-311.pyc".
    for (const fs::path& component : path) {
      left = left || component == "__pycache__" || component == "site-packages" || component == "dist-packages";
    }
    if (!left) expected.insert("lib/python3.11/" + relative);
  }
  // and the byte code of what the interpreter imports at every start.
  for (const auto& [cache, checked] : startupCaches()) expected.insert(cache);
  // Two known files guard the comparison: if the filter above dropped too much, expected and
  // copied could agree on a gutted library.
  ASSERT_TRUE(expected.count("lib/python3.11/os.py"));
  ASSERT_TRUE(expected.count("lib/python3.11/lib-dynload/_json.cpython-311-x86_64-linux-gnu.so"));
  const std::set<std::string> copied = filesBelow(kPython);
  // Two differences instead of one equality, so a failure names just the files that differ.
  EXPECT_EQ(lacking(expected, copied), std::vector<std::string>{}) << "missing";
  EXPECT_EQ(lacking(copied, expected), std::vector<std::string>{}) << "not expected";
  // filesBelow follows links, so a linked file or folder would pass the comparison above; this
  // walk looks at the entries themselves.
  for (const auto& entry : fs::recursive_directory_iterator(kPython)) EXPECT_FALSE(entry.is_symlink()) << entry.path();
}

// A worker's interpreter writes no byte code ("-B"): without these caches every worker
// start would compile its text encodings from source again.
TEST(PackagedRuntimeFolderTest, WhatTheInterpreterImportsAtEveryStartIsHashCheckedByteCode) {
  const std::vector<std::pair<std::string, bool>> caches = startupCaches();
  std::set<std::string> names;
  for (const auto& [cache, checked] : caches) {
    names.insert(cache);
    EXPECT_TRUE(checked) << cache;
    EXPECT_TRUE(fs::is_regular_file(kPython / cache)) << cache;
  }
  // With an empty list the loop would check nothing; encodings is imported at every start, so its
  // cache has to be here.
  EXPECT_TRUE(names.count("lib/python3.11/encodings/__pycache__/__init__.cpython-311.pyc"));
}

TEST(PackagedRuntimeFolderTest, InterpreterRunsFromItsOwnTree) {
  const std::string tree = fs::canonical(kPython).string();
  std::vector<std::string> printed;
  for (const std::string& line : printedBy("import sys, json, _json; print(sys.prefix); print(sys.exec_prefix); "
                                           "print(json.__file__); print(_json.__file__)")) {
    // canonical throws for a path that does not exist, and resolves links so that the text
    // comparison below holds.
    printed.push_back(fs::canonical(line).string());
  }
  ASSERT_EQ(printed.size(), 4u);
  EXPECT_EQ(printed[0], tree);
  EXPECT_EQ(printed[1], tree);
  EXPECT_EQ(printed[2], tree + "/lib/python3.11/json/__init__.py");
  EXPECT_EQ(printed[3], tree + "/lib/python3.11/lib-dynload/_json.cpython-311-x86_64-linux-gnu.so");
}

TEST(PackagedRuntimeFolderTest, WorkerFolderHoldsTheSixModulesInOneForm) {
  const std::set<std::string> found = filesBelow(kResources / kWorkerFolderName);
  // gridcommit.so alone decides the form expected of all modules, so a mixture of .so and .py
  // files fails the comparison.
  const std::string suffix = found.count("gridcommit.so") ? ".so" : ".py";
  std::set<std::string> expected{kSourceRecordFileName};
  for (WorkerModule module : allWorkerModules) expected.insert(moduleName(module) + suffix);
  EXPECT_EQ(found, expected);
}

}  // namespace
