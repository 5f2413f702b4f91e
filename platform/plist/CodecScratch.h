// Working storage that a property-list reader or writer borrows for one call and hands
// back to its thread afterwards.
//
// Allocated afresh by every call, a reader's tables or a writer's object list would be
// freed again at its end, and the allocator gives a large free block at the top of the
// heap back to the system, only to fault its pages in again on the next call. Kept, the
// storage is simply reused. Each thread keeps at most kKeptScratchBytes of each kind of
// storage, enough for the largest Home state a phone holds (about 180,000 values and keys,
// 1.7 MB in binary form, need under 6 MiB of the writer's object list); a call that needed
// more frees what it used.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tessaloom::plist {

inline constexpr size_t kKeptScratchBytes = size_t{8} << 20;

// An empty vector of `T` for the lifetime of this object; `Tag` tells apart the kinds of
// storage that hold the same type. A nested call on the same thread gets storage of its
// own.
template <class T, class Tag>
class CodecScratch {
 public:
  CodecScratch() : storage_(std::move(kept())) { storage_.clear(); }
  ~CodecScratch() {
    storage_.clear();
    if (storage_.capacity() * sizeof(T) <= kKeptScratchBytes) kept() = std::move(storage_);
  }
  CodecScratch(const CodecScratch&) = delete;
  CodecScratch& operator=(const CodecScratch&) = delete;

  std::vector<T>& operator*() { return storage_; }
  std::vector<T>* operator->() { return &storage_; }

 private:
  static std::vector<T>& kept() {
    thread_local std::vector<T> storage;
    return storage;
  }

  std::vector<T> storage_;
};

}  // namespace tessaloom::plist
