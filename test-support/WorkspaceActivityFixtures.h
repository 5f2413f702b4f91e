// Phone activity for workspace tests: a reader that answers from a script and can hold its
// callers until the test releases them, and an activity store in a home folder that the
// store reader can be pointed at.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"

namespace tessaloom::testing {

// Answers discovery and each source id from its script; what is not scripted throws
// PhoneActivityReadError readFailed. Called from pool threads; the test reads it from its own.
class ScriptedActivityReader final : public activity::PhoneActivityReading {
 public:
  // A snapshot to return, or an error to throw.
  struct Answer {
    std::optional<activity::PhoneActivitySnapshot> snapshot;
    std::exception_ptr error;
  };
  static Answer returning(activity::PhoneActivitySnapshot snapshot) { return {std::move(snapshot), nullptr}; }
  template <class E>
  static Answer throwing(E error) {
    return {std::nullopt, std::make_exception_ptr(std::move(error))};
  }

  // Discovery answers under no id, a read under its source id.
  void script(std::optional<std::string> sourceID, Answer answer);

  // While held, every call waits after it has started until `release`.
  void hold();
  void release();
  // Waits in real time (at most 10 s) until `count` calls have started; false when they
  // never do.
  bool waitForCalls(size_t count) const;

  // The calls started so far, in order (none for discovery).
  std::vector<std::optional<std::string>> calls() const;
  // The most calls that ever ran at once.
  size_t mostAtOnce() const;

  activity::PhoneActivitySnapshot discoverSources() const override { return answer(std::nullopt); }
  activity::PhoneActivitySnapshot readSnapshot(std::string_view sourceID) const override {
    return answer(std::string(sourceID));
  }

 private:
  activity::PhoneActivitySnapshot answer(const std::optional<std::string>& sourceID) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::optional<std::string>, Answer> script_;
  bool held_ = false;
  mutable std::vector<std::optional<std::string>> calls_;
  mutable size_t running_ = 0;
  mutable size_t mostAtOnce_ = 0;
};

// An activity store under `home` as the store reader finds it: a sync database that lists
// the phones `peers` (tokens, with their labels) and, for each phone of `segments`, one
// numbered segment of gained-focus records of the given apps, one a minute, the last one
// at `lastEventAt` (seconds since 2001).
struct ActivityStorePeer {
  std::string token;
  std::optional<std::string> label;
};
void writeActivityStore(const std::filesystem::path& home, const std::vector<ActivityStorePeer>& peers);
void writeFocusSegment(const std::filesystem::path& home, const std::string& token,
                       const std::vector<std::string>& bundleIdentifiers, double lastEventAt);

}  // namespace tessaloom::testing
