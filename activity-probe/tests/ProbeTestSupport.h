// A sync folder in a temporary directory and one probe run over it, with the blobs handed to
// the callback and checks that hold for every result.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "activity-probe/ActivityProbe.h"
#include "activity-probe/ActivityProbeTesting.h"
#include "test-support/SyncDatabaseFixtures.h"
#include "test-support/TempDir.h"

namespace tessaloom::probe::testing {

// Builds a sync folder in a temporary directory, runs the probe over it and gathers what came back
// into one value. SyncFolder owns the directory, so it must stay alive while the run and the
// checks on its files go on. probe() opens the two descriptors and passes them to
// probeDescriptors(), whose callback copies each blob into a ProbeOutcome. The diagnostics are
// parsed by checkedDiagnostics() before the outcome is returned, so the general checks run without
// the test asking for them. Blobs compare by value, which lets a test compare a whole list, order
// included.
struct Blob {
  std::string peer;
  std::vector<uint8_t> bytes;
  bool operator==(const Blob&) const = default;
};

struct ProbeOutcome {
  // On the heap because the result holds its text in fixed arrays: moving the outcome then moves a
  // pointer, and the address given to the probe stays the same.
  std::unique_ptr<biome_probe_result> result = std::make_unique<biome_probe_result>();
  std::vector<Blob> blobs;
  nlohmann::json diagnostics;

  std::string errorName() const { return result->error_name; }
  std::vector<std::string> peers() const {
    std::vector<std::string> peers;
    for (int i = 0; i < result->peer_count; ++i) peers.emplace_back(result->peer_ids[i]);
    return peers;
  }
};

// The checks every result must pass, whatever happened: a NUL-terminated JSON document of at
// most 65,535 bytes, and no peers on failure.
inline nlohmann::json checkedDiagnostics(const biome_probe_result& result) {
  // strnlen stops at the end of the array, so a missing terminator gives the array's full size and
  // fails the next check instead of reading on.
  size_t length = strnlen(result.diagnostics, sizeof(result.diagnostics));
  EXPECT_LT(length, sizeof(result.diagnostics));
  EXPECT_LE(length, 65535u);
  EXPECT_LT(strnlen(result.error_name, sizeof(result.error_name)), sizeof(result.error_name));
  if (result.status != 0) {
    EXPECT_EQ(result.peer_count, 0);
    EXPECT_NE(result.native_code, 0);
  }
  // With exceptions off, bad JSON gives a discarded value, which the check below reports together
  // with the text.
  nlohmann::json document = nlohmann::json::parse(std::string(result.diagnostics, length), nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << result.diagnostics;
  return document;
}

class SyncFolder {
 public:
  SyncFolder() { std::filesystem::create_directories(folder()); }

  std::filesystem::path folder() const { return dir_ / "sync"; }
  std::filesystem::path database() const { return folder() / "sync.db"; }
  const tessaloom::testing::TempDir& dir() const { return dir_; }

  void write(const tessaloom::testing::SyncDatabaseContents& contents) const {
    tessaloom::testing::writeSyncDatabase(database(), contents);
  }
  void sql(const std::string& statements) const { tessaloom::testing::executeSyncDatabaseSql(database(), statements); }

  // Runs the probe on descriptors opened as the reader opens them, or on the ones given.
  ProbeOutcome probe(const biome_probe_test_options* options = nullptr, bool withCallback = true,
                     std::function<void(const Blob&)> onBlob = {}) const {
    int databaseFd = ::open(database().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    int folderFd = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ProbeOutcome outcome = probeDescriptors(databaseFd, folderFd, options, withCallback, std::move(onBlob));
    // The descriptors still belong to this function after the run. One that could not be opened is
    // -1 and was passed on as it is.
    if (databaseFd >= 0) ::close(databaseFd);
    if (folderFd >= 0) ::close(folderFd);
    return outcome;
  }

  static ProbeOutcome probeDescriptors(int databaseFd, int folderFd, const biome_probe_test_options* options = nullptr,
                                       bool withCallback = true, std::function<void(const Blob&)> onBlob = {}) {
    ProbeOutcome outcome;
    struct Collector {
      ProbeOutcome* outcome;
      std::function<void(const Blob&)> onBlob;
    } collector{&outcome, std::move(onBlob)};
    // The lambda captures nothing so that it converts to a plain function pointer; the collector
    // travels through the context pointer instead. The bytes are copied, so the outcome does not
    // depend on how long the probe keeps its buffer.
    auto callback = [](const char* peer, const void* blob, int32_t length, void* context) {
      auto* c = static_cast<Collector*>(context);
      const auto* bytes = static_cast<const uint8_t*>(blob);
      Blob received{peer, std::vector<uint8_t>(bytes, bytes + length)};
      // Recorded before the hook runs, so the blob is in the outcome whatever the hook does to the
      // files.
      c->outcome->blobs.push_back(received);
      if (c->onBlob) c->onBlob(received);
    };
    int status = options != nullptr
                     ? biome_sync_db_probe_with_options(databaseFd, folderFd, outcome.result.get(),
                                                        withCallback ? +callback : nullptr, &collector, options)
                     : biome_sync_db_probe(databaseFd, folderFd, outcome.result.get(),
                                           withCallback ? +callback : nullptr, &collector);
    EXPECT_EQ(status, outcome.result->status);
    outcome.diagnostics = checkedDiagnostics(*outcome.result);
    return outcome;
  }

 private:
  tessaloom::testing::TempDir dir_;
};

inline std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace tessaloom::probe::testing
