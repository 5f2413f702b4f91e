// Canonical property lists and the Home Screen import: a typical icon state (about
// 10 pages, 150 apps, 12 folders, 3 widgets) and one at the import bounds (about
// 100,000 values, 8 MiB), and both as Python's plistlib writes them: every equal key,
// text, number and date stored once and referenced from everywhere it occurs, as real
// writers (plistlib, the phone) make them; where the build writes bench_plist's inputs
// with python3.11's plistlib, also its large icon state.
//
// Every case builds only its own input and reports the time of its first call
// ("first_ms"), which means something only when the case runs alone in a fresh process
// (--benchmark_filter), since earlier cases leave the allocator warm. The fresh-process
// case does that itself: each iteration starts this program again to make the first
// calls of a process, and reports their thread CPU time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/Utf16.h"
#include "test-support/IconStateFixtures.h"

extern char** environ;

namespace {

using namespace tessaloom;

// A binary property list exactly as Python's plistlib (format 1.0, sort_keys) writes the
// value: objects numbered in the order plistlib visits them (a container, then its keys,
// then its values), dictionary keys sorted, and each equal scalar (text, whole number,
// real, date, bytes, boolean; keys are text too) written once and shared. Containers are
// never shared, as each is its own object in the interpreter.
class PlistlibBinaryWriter {
 public:
  static std::vector<uint8_t> write(const plist::Value& root) {
    PlistlibBinaryWriter w;
    const uint64_t top = w.flatten(root);
    return w.serialise(top);
  }

 private:
  // One object: a scalar value, a key (text), or a container with its children's refs.
  struct Object {
    const plist::Value* value = nullptr;
    std::string_view key;
    std::vector<uint64_t> refs;  // arrays: elements; dictionaries: keys, then values
  };

  std::vector<Object> objects_;
  std::map<std::string, uint64_t, std::less<>> scalars_;
  std::string identity_;

  uint64_t flattenScalar(std::string_view identity, Object object) {
    if (auto found = scalars_.find(identity); found != scalars_.end()) return found->second;
    const uint64_t ref = objects_.size();
    scalars_.emplace(identity, ref);
    objects_.push_back(std::move(object));
    return ref;
  }

  static std::string bitsText(double v) {
    if (v == 0) v = 0;  // the interpreter finds 0.0 and -0.0 equal
    return std::to_string(std::bit_cast<uint64_t>(v));
  }

  uint64_t flatten(const plist::Value& value) {
    using plist::Kind;
    switch (value.kind()) {
      case Kind::Array: {
        const uint64_t ref = objects_.size();
        objects_.push_back(Object{&value, {}, {}});
        std::vector<uint64_t> refs;
        for (const auto& element : *value.asArray()) refs.push_back(flatten(element));
        objects_[ref].refs = std::move(refs);
        return ref;
      }
      case Kind::Dictionary: {
        const uint64_t ref = objects_.size();
        objects_.push_back(Object{&value, {}, {}});
        std::vector<const plist::Dictionary::Entry*> sorted;
        for (const auto& entry : value.asDictionary()->entries()) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        std::vector<uint64_t> refs;
        for (const auto* entry : sorted)
          refs.push_back(flattenScalar("s" + entry->first, Object{nullptr, entry->first, {}}));
        for (const auto* entry : sorted) refs.push_back(flatten(entry->second));
        objects_[ref].refs = std::move(refs);
        return ref;
      }
      case Kind::String: return flattenScalar("s" + *value.asString(), Object{&value, {}, {}});
      case Kind::Boolean: return flattenScalar(*value.asBoolean() ? "b1" : "b0", Object{&value, {}, {}});
      case Kind::Integer: return flattenScalar("i" + value.asInteger()->decimal(), Object{&value, {}, {}});
      case Kind::Real: return flattenScalar("r" + bitsText(value.asReal()->value), Object{&value, {}, {}});
      case Kind::Date: return flattenScalar("d" + bitsText(value.asDate()->secondsSince2001), Object{&value, {}, {}});
      case Kind::Data: {
        const auto& d = *value.asData();
        return flattenScalar("x" + std::string(d.begin(), d.end()), Object{&value, {}, {}});
      }
      case Kind::Uid: break;
    }
    throw std::runtime_error("no UIDs in benchmark inputs");
  }

  static size_t widthFor(uint64_t count) {
    return count < (1u << 8) ? 1 : count < (1u << 16) ? 2 : count < (1ull << 32) ? 4 : 8;
  }

  static void bigEndian(std::vector<uint8_t>& out, uint64_t v, size_t width) {
    for (size_t i = width; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  static void sizeMarker(std::vector<uint8_t>& out, uint8_t token, uint64_t size) {
    if (size < 15) return out.push_back(static_cast<uint8_t>(token | size));
    out.push_back(static_cast<uint8_t>(token | 0xF));
    const size_t width = widthFor(size);
    out.push_back(static_cast<uint8_t>(0x10 | std::countr_zero(width)));
    bigEndian(out, size, width);
  }

  static void text(std::vector<uint8_t>& out, std::string_view s) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
      sizeMarker(out, 0x50, s.size());
      out.insert(out.end(), s.begin(), s.end());
      return;
    }
    const std::u16string units = text::utf8ToUtf16(s);
    sizeMarker(out, 0x60, units.size());
    for (char16_t u : units) bigEndian(out, u, 2);
  }

  static void real(std::vector<uint8_t>& out, uint8_t marker, double v) {
    out.push_back(marker);
    bigEndian(out, std::bit_cast<uint64_t>(v), 8);
  }

  void object(std::vector<uint8_t>& out, const Object& o, size_t refWidth) const {
    using plist::Kind;
    if (!o.value) return text(out, o.key);
    const plist::Value& v = *o.value;
    switch (v.kind()) {
      case Kind::Boolean: out.push_back(*v.asBoolean() ? 0x09 : 0x08); return;
      case Kind::Integer: {
        const plist::Integer& i = *v.asInteger();
        if (i.isUnsigned) {
          out.push_back(0x14);
          bigEndian(out, 0, 8);
          bigEndian(out, static_cast<uint64_t>(i.bits), 8);
        } else if (i.bits < 0 || i.bits >= (int64_t(1) << 32)) {
          out.push_back(0x13);
          bigEndian(out, static_cast<uint64_t>(i.bits), 8);
        } else {
          const size_t width = i.bits < (1 << 8) ? 1 : i.bits < (1 << 16) ? 2 : 4;
          out.push_back(static_cast<uint8_t>(0x10 | std::countr_zero(width)));
          bigEndian(out, static_cast<uint64_t>(i.bits), width);
        }
        return;
      }
      case Kind::Real: return real(out, 0x23, v.asReal()->value);
      case Kind::Date: return real(out, 0x33, v.asDate()->secondsSince2001);
      case Kind::String: return text(out, *v.asString());
      case Kind::Data:
        sizeMarker(out, 0x40, v.asData()->size());
        out.insert(out.end(), v.asData()->begin(), v.asData()->end());
        return;
      case Kind::Array:
      case Kind::Dictionary:
        sizeMarker(out, v.isArray() ? 0xA0 : 0xD0, v.isArray() ? o.refs.size() : o.refs.size() / 2);
        for (uint64_t ref : o.refs) bigEndian(out, ref, refWidth);
        return;
      case Kind::Uid: return;
    }
  }

  std::vector<uint8_t> serialise(uint64_t top) const {
    const size_t refWidth = widthFor(objects_.size());
    std::vector<uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& o : objects_) {
      offsets.push_back(out.size());
      object(out, o, refWidth);
    }
    const uint64_t tableOffset = out.size();
    const size_t offsetWidth = widthFor(tableOffset);
    for (uint64_t offset : offsets) bigEndian(out, offset, offsetWidth);
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<uint8_t>(offsetWidth));
    out.push_back(static_cast<uint8_t>(refWidth));
    bigEndian(out, objects_.size(), 8);
    bigEndian(out, top, 8);
    bigEndian(out, tableOffset, 8);
    return out;
  }
};

// Each input is built on first use.
const std::vector<uint8_t>& typical() {
  static const std::vector<uint8_t> b = plist::writeBinary(testing::makeIconState({}));
  return b;
}
const std::vector<uint8_t>& limit() {
  static const std::vector<uint8_t> b = plist::writeBinary(testing::makeLargeIconState(10'500, 8 * 1024 * 1024));
  return b;
}
const std::vector<uint8_t>& limitTree() {
  static const std::vector<uint8_t> b = plist::writeBinary(testing::makeSizedTree(100'000, 8 * 1024 * 1024));
  return b;
}
const std::vector<uint8_t>& metrics() {
  static const std::vector<uint8_t> b = testing::makeMetrics();
  return b;
}
// The typical icon state, and one of 99,807 values (15,300 apps, 1,500 folders of four
// on 460 pages, 1.3 MB), as plistlib writes them.
const std::vector<uint8_t>& plistlibTypical() {
  static const std::vector<uint8_t> b = PlistlibBinaryWriter::write(testing::makeIconState({}));
  return b;
}
const std::vector<uint8_t>& plistlibLarge() {
  static const std::vector<uint8_t> b = PlistlibBinaryWriter::write(
      testing::makeIconState({.pages = 460, .apps = 15'300, .folders = 1'500, .widgets = 3, .dockApps = 4}));
  return b;
}

#ifdef TESSALOOM_PLISTLIB_INPUTS
// bench_plist's large icon state (apps in folders of full pages, just under 100,000
// values) as python3.11's plistlib wrote it at build time.
const std::vector<uint8_t>& pythonPlistlibLarge() {
  static const std::vector<uint8_t> b = [] {
    std::ifstream in(std::string(TESSALOOM_PLISTLIB_INPUTS) + "/large.bplist", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return b;
}
#endif

void canonicalize(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  const auto start = std::chrono::steady_clock::now();
  try {
    benchmark::DoNotOptimize(model::canonicalizePropertyListData(bytes));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  for (auto _ : state) benchmark::DoNotOptimize(model::canonicalizePropertyListData(bytes));
  state.counters["bytes"] = double(bytes.size());
  state.counters["first_ms"] = first.count();
}

void import(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  model::SpringBoardImportContext context{"bench-capture", 700000000.0, "Phone15,2", "17.4", "21E219"};
  auto run = [&] { return model::SpringBoardImporter::importLayout(bytes, metrics(), context, true); };
  try {
    auto l = run();
    state.counters["apps"] = double(l.apps.size());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.counters["bytes"] = double(bytes.size());
}

// The first calls of a fresh process. The child (this program, started with
// kFirstCallsFlag) reads a property list from its standard input, canonicalises it
// kFirstCalls times and writes the thread CPU time of each call, in nanoseconds, one a
// line. Nothing else runs in it before the first call.
constexpr std::string_view kFirstCallsFlag = "--canonical-first-calls";
constexpr int kFirstCalls = 5;

int64_t threadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int runFirstCalls() {
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  int64_t times[kFirstCalls];
  for (int64_t& t : times) {
    const int64_t start = threadCpuNanoseconds();
    try {
      benchmark::DoNotOptimize(model::canonicalizePropertyListData(bytes));
    } catch (const std::exception&) {
      return 1;
    }
    t = threadCpuNanoseconds() - start;
  }
  for (int64_t t : times) std::printf("%lld\n", static_cast<long long>(t));
  return 0;
}

// Starts the child on `bytes` and answers its call times in milliseconds; empty when it
// fails.
std::vector<double> firstCallsInChild(const std::vector<uint8_t>& bytes) {
  int in[2], out[2];
  if (::pipe(in) != 0) return {};
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::string program = "/proc/self/exe";
  std::string flag(kFirstCallsFlag);
  char* argv[] = {program.data(), flag.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  for (size_t sent = 0; spawned == 0 && sent < bytes.size();) {
    const ssize_t n = ::write(in[1], bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) break;
    sent += size_t(n);
  }
  ::close(in[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<double> times;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    times.push_back(std::stod(text.substr(at, end - at)) / 1e6);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return times;
}

// Each iteration's time is the mean thread CPU time of the child's first calls; the
// counters give the first call and the slowest of them, as medians over the iterations.
void firstCallsInFreshProcess(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  std::vector<double> firsts, slowest;
  for (auto _ : state) {
    const std::vector<double> times = firstCallsInChild(bytes);
    if (times.size() != size_t(kFirstCalls)) {
      state.SkipWithError("the child process failed");
      return;
    }
    double sum = 0;
    for (double t : times) sum += t;
    state.SetIterationTime(sum / kFirstCalls / 1e3);
    firsts.push_back(times.front());
    slowest.push_back(*std::max_element(times.begin(), times.end()));
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["first_ms"] = median(firsts);
  state.counters["slowest_ms"] = median(slowest);
  state.counters["bytes"] = double(bytes.size());
}

void BM_CanonicalizeTypical(benchmark::State& s) { canonicalize(s, typical()); }
void BM_CanonicalizeLimitIconState(benchmark::State& s) { canonicalize(s, limit()); }
void BM_CanonicalizeLimit100kValues(benchmark::State& s) { canonicalize(s, limitTree()); }
void BM_CanonicalizePlistlibTypical(benchmark::State& s) { canonicalize(s, plistlibTypical()); }
void BM_CanonicalizePlistlib100kValues(benchmark::State& s) { canonicalize(s, plistlibLarge()); }
#ifdef TESSALOOM_PLISTLIB_INPUTS
void BM_CanonicalizePythonPlistlibLarge(benchmark::State& s) { canonicalize(s, pythonPlistlibLarge()); }
#endif
void BM_CanonicalizeTypicalFreshProcess(benchmark::State& s) { firstCallsInFreshProcess(s, typical()); }
void BM_CanonicalizePlistlibTypicalFreshProcess(benchmark::State& s) { firstCallsInFreshProcess(s, plistlibTypical()); }
void BM_ImportLayoutTypical(benchmark::State& s) { import(s, typical()); }
void BM_ImportLayoutLimit(benchmark::State& s) { import(s, limit()); }

}  // namespace

BENCHMARK(BM_CanonicalizeTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizeLimitIconState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizeLimit100kValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizePlistlibTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizePlistlib100kValues)->Unit(benchmark::kMillisecond);
#ifdef TESSALOOM_PLISTLIB_INPUTS
BENCHMARK(BM_CanonicalizePythonPlistlibLarge)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_CanonicalizeTypicalFreshProcess)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizePlistlibTypicalFreshProcess)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLayoutTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLayoutLimit)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == kFirstCallsFlag) return runFirstCalls();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
