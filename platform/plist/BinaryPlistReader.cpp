// Reader of binary property lists ("bplist00").
//
// Layout: the 8-byte header, the objects, a table of object offsets and a 32-byte
// trailer giving the offset and reference widths, the object count, the root object
// and where the table starts. Every number taken from the file is checked before it is
// used, every declared length against the bytes that are left before anything is
// allocated, and every bound of ReadLimits while the tree is built.
//
// An object referenced from several places becomes a value at each place. Strings and
// data so referenced are read once and their storage is shared by all those values; a
// first walk over the containers, which allocates nothing, finds them.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/plist/CodecScratch.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/Utf16.h"

namespace tessaloom::plist {

namespace {

using Code = PlistError::Case;

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kTrailerSize = 32;
// Nesting is followed by recursion; whatever limit the caller asks for, the reader never
// goes deeper than this.
constexpr size_t kDepthCeiling = 1024;
// The bytes of all strings, keys and data in the result, counted at every place that
// refers to them, may come to at most this many times maxBytes: shared strings and data
// are stored once, but whoever walks or writes the result meets them at each place. A
// file without sharing never comes near it (UTF-16 text grows by at most half).
constexpr size_t kExpansionFactor = 8;

// Per-object flags.
constexpr uint8_t kOnPath = 1;           // a container on the path being read
constexpr uint8_t kOnCountingPath = 2;   // a container on the path of the counting walk
constexpr uint8_t kReferencedOnce = 4;   // the counting walk met a reference to it
constexpr uint8_t kReferencedTwice = 8;  // ... and another one: its storage is shared
constexpr uint8_t kAsciiKey = 16;        // an ASCII string already read as a key, within bounds

[[noreturn]] void fail(Code code, const std::string& detail) {
  throw PlistError(code, "binary property list: " + detail);
}

[[noreturn]] void malformed(const std::string& detail) { fail(Code::Malformed, detail); }

uint64_t readBigEndian(const uint8_t* p, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Whether no byte has its high bit set; eight bytes at a time.
bool isAscii(const uint8_t* p, size_t count) {
  uint64_t highBits = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    highBits |= word;
  }
  for (; i < count; ++i) highBits |= p[i];
  return (highBits & 0x8080808080808080u) == 0;
}

size_t saturatingMultiply(size_t a, size_t b) {
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return std::numeric_limits<size_t>::max();
  return a * b;
}

// The storage of strings or data that several places refer to, by object index, once
// read: open addressing with linear probing over a table of a power-of-two size, made
// for the number of such objects the counting walk found, that doubles should it ever
// become half full. Its slots are the thread's scratch storage.
template <class T>
class SharedStorageTable {
 public:
  struct Slot {
    uint64_t index = 0;
    std::shared_ptr<const T> storage;  // null: an empty slot
  };

  explicit SharedStorageTable(std::vector<Slot>& slots) : slots_(slots) {}

  // Room for `count` objects without growing.
  void prepare(size_t count) {
    if (count == 0) return;
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, Slot{});
  }

  const std::shared_ptr<const T>* find(uint64_t index) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(index, slots_.size());; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (!slot.storage) return nullptr;
      if (slot.index == index) return &slot.storage;
    }
  }

  // `index` must not be in the table yet; `storage` is never null.
  void insert(uint64_t index, std::shared_ptr<const T> storage) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    place(slots_, index, std::move(storage));
    ++used_;
  }

 private:
  static size_t home(uint64_t index, size_t size) {
    return static_cast<size_t>((index * 0x9E3779B97F4A7C15u) >> 32) & (size - 1);
  }

  static void place(std::vector<Slot>& slots, uint64_t index, std::shared_ptr<const T> storage) {
    size_t i = home(index, slots.size());
    while (slots[i].storage) i = (i + 1) & (slots.size() - 1);
    slots[i] = Slot{index, std::move(storage)};
  }

  void grow() {
    std::vector<Slot> larger(slots_.empty() ? 16 : 2 * slots_.size());
    for (Slot& slot : slots_) {
      if (slot.storage) place(larger, slot.index, std::move(slot.storage));
    }
    slots_ = std::move(larger);
  }

  std::vector<Slot>& slots_;
  size_t used_ = 0;
};

struct BinaryFlagsScratch;
struct SharedStringsScratch;
struct SharedDataScratch;

class BinaryReader {
 public:
  BinaryReader(std::span<const uint8_t> bytes, const ReadLimits& limits, ReadNotes& notes)
      : bytes_(bytes),
        limits_(limits),
        notes_(notes),
        maxDepth_(std::min(limits.maxDepth, kDepthCeiling)),
        expansionBudget_(saturatingMultiply(limits.maxBytes, kExpansionFactor)),
        flags_(*flagsScratch_),
        sharedStrings_(*sharedStringsScratch_),
        sharedData_(*sharedDataScratch_) {}

  Value readRoot() {
    readTrailer();
    countValues(1);
    flags_.assign(objectCount_, 0);
    countingBudget_ = limits_.maxValues;
    countReferences(topObject_, 0);
    sharedStrings_.prepare(sharedStringCount_);
    sharedData_.prepare(sharedDataCount_);
    Value root;
    readObject(topObject_, 0, root);
    return root;
  }

 private:
  void readTrailer() {
    const uint64_t size = bytes_.size();
    if (size < kHeaderSize + kTrailerSize) malformed("shorter than header and trailer");
    if (std::memcmp(bytes_.data(), "bplist00", kHeaderSize) != 0) malformed("bad header");
    const uint8_t* t = bytes_.data() + size - kTrailerSize;
    offsetSize_ = t[6];
    refSize_ = t[7];
    objectCount_ = readBigEndian(t + 8, 8);
    topObject_ = readBigEndian(t + 16, 8);
    tableOffset_ = readBigEndian(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8) malformed("offset width out of range");
    if (refSize_ < 1 || refSize_ > 8) malformed("reference width out of range");
    if (objectCount_ == 0) malformed("no objects");
    if (topObject_ >= objectCount_) malformed("root object out of range");
    const uint64_t tableEnd = size - kTrailerSize;
    if (tableOffset_ < kHeaderSize || tableOffset_ > tableEnd) malformed("offset table out of range");
    if (objectCount_ > (tableEnd - tableOffset_) / offsetSize_) malformed("offset table runs past the trailer");
    for (uint64_t i = 0; i < objectCount_; ++i) {
      const uint64_t offset = objectOffset(i);
      if (offset < kHeaderSize || offset >= tableOffset_) malformed("object offset out of range");
    }
  }

  uint64_t objectOffset(uint64_t index) const {
    return readBigEndian(bytes_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
  }

  // Objects lie between the header and the offset table.
  void need(uint64_t pos, uint64_t count) const {
    if (count > tableOffset_ - pos) malformed("object runs past its region");
  }

  uint64_t readUnsigned(uint64_t& pos, size_t width) const {
    need(pos, width);
    const uint64_t v = readBigEndian(bytes_.data() + pos, width);
    pos += width;
    return v;
  }

  // The length in the marker's low nibble, or the integer object that follows when the
  // nibble is 0xF. `pos` is just past the marker and moves past the length.
  uint64_t readLength(uint64_t& pos, uint8_t marker) const {
    const uint8_t nibble = marker & 0x0F;
    if (nibble != 0x0F) return nibble;
    const uint8_t intMarker = static_cast<uint8_t>(readUnsigned(pos, 1));
    if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) malformed("bad length");
    return readUnsigned(pos, size_t{1} << (intMarker & 0x0F));
  }

  uint64_t readRef(uint64_t pos) const {
    const uint64_t ref = readBigEndian(bytes_.data() + pos, refSize_);
    if (ref >= objectCount_) malformed("object reference out of range");
    return ref;
  }

  void countValues(uint64_t count) {
    if (count > limits_.maxValues - values_) fail(Code::TooManyValues, "too many values");
    values_ += count;
  }

  void spend(uint64_t count) {
    if (count > expansionBudget_ - expanded_) fail(Code::TooLarge, "shared objects expand too far");
    expanded_ += count;
  }

  // Marks the strings and data that the tree refers to more than once. Advisory only:
  // it stops quietly where the read proper will fail, and reads nothing but markers,
  // lengths and references. It counts the values in the order the read proper does,
  // from a budget one larger (the root is not counted here), so a tree that runs out
  // of it here would run out in the read proper too: it is refused at once, since
  // walking on would revisit shared subtrees without end.
  void countReferences(uint64_t index, size_t depth) {
    uint8_t& flags = flags_[index];
    if ((flags & (kReferencedOnce | kReferencedTwice)) == kReferencedOnce) {
      const uint8_t sharedType = bytes_[objectOffset(index)] >> 4;
      if (sharedType == 0x5 || sharedType == 0x6) ++sharedStringCount_;
      if (sharedType == 0x4) ++sharedDataCount_;
    }
    flags |= (flags & kReferencedOnce) ? kReferencedTwice : kReferencedOnce;
    if (depth > maxDepth_ || (flags & kOnCountingPath)) return;
    uint64_t pos = objectOffset(index);
    const uint8_t type = bytes_[pos] >> 4;
    if (type != 0xA && type != 0xD) return;
    const uint8_t marker = bytes_[pos++];
    uint64_t count = marker & 0x0F;
    if (count == 0x0F) {
      if (pos >= tableOffset_) return;
      const uint8_t intMarker = bytes_[pos++];
      const size_t width = size_t{1} << (intMarker & 0x0F);
      if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3 || width > tableOffset_ - pos) return;
      count = readBigEndian(bytes_.data() + pos, width);
      pos += width;
    }
    const uint64_t refs = (tableOffset_ - pos) / refSize_;
    if (type == 0xD) {
      if (count > refs / 2) return;
      pos += count * refSize_;  // values only: keys are read as keys
    } else if (count > refs) {
      return;
    }
    if (count > countingBudget_) fail(Code::TooManyValues, "too many values");
    countingBudget_ -= count;
    flags |= kOnCountingPath;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t ref = readBigEndian(bytes_.data() + pos + i * refSize_, refSize_);
      if (ref >= objectCount_) break;
      countReferences(ref, depth + 1);
    }
    flags &= static_cast<uint8_t>(~kOnCountingPath);
  }

  bool isShared(uint64_t index) const { return (flags_[index] & kReferencedTwice) != 0; }

  // Each value is read into the place where it stays: containers are sized for their
  // children first, and each child is read into its own element or entry.
  void readObject(uint64_t index, size_t depth, Value& out) {
    if (depth > maxDepth_) fail(Code::TooDeep, "nested too deeply");
    const uint64_t pos = objectOffset(index);
    switch (bytes_[pos] >> 4) {
      case 0xA: return readArray(index, pos, depth, out);
      case 0xD: return readDictionary(index, pos, depth, out);
      default: out = readScalar(index, pos); return;
    }
  }

  void readArray(uint64_t index, uint64_t pos, size_t depth, Value& out) {
    const uint8_t marker = bytes_[pos++];
    const uint64_t count = readLength(pos, marker);
    if (count > (tableOffset_ - pos) / refSize_) malformed("array runs past its region");
    countValues(count);
    flags_[index] |= kOnPath;
    out = Value(Array());
    Array& elements = *out.asArray();
    elements.resize(count);
    for (uint64_t i = 0; i < count; ++i) readChild(readRef(pos + i * refSize_), depth, elements[i]);
    flags_[index] &= static_cast<uint8_t>(~kOnPath);
  }

  void readDictionary(uint64_t index, uint64_t pos, size_t depth, Value& out) {
    const uint8_t marker = bytes_[pos++];
    const uint64_t count = readLength(pos, marker);
    if (count > (tableOffset_ - pos) / refSize_ / 2) malformed("dictionary runs past its region");
    countValues(count);
    flags_[index] |= kOnPath;
    out = Value(Dictionary());
    Dictionary& dict = *out.asDictionary();
    // Exactly the room needed: slot() never moves the entries while their values are read.
    dict.reserve(count);
    const uint64_t valuesPos = pos + count * refSize_;
    for (uint64_t i = 0; i < count; ++i) {
      Value& value = dict.slot(readKey(readRef(pos + i * refSize_)));
      readChild(readRef(valuesPos + i * refSize_), depth, value);
    }
    flags_[index] &= static_cast<uint8_t>(~kOnPath);
  }

  void readChild(uint64_t ref, size_t parentDepth, Value& out) {
    if (flags_[ref] & kOnPath) fail(Code::Cycle, "object contains itself");
    readObject(ref, parentDepth + 1, out);
  }

  // Kept out of line so the recursive frames stay small. A key object that real writers
  // refer to from every dictionary holding the key is checked at its first use only.
  [[gnu::noinline]] std::string readKey(uint64_t index) {
    uint64_t pos = objectOffset(index);
    const uint8_t marker = bytes_[pos];
    if (flags_[index] & kAsciiKey) {
      ++pos;
      const uint64_t count = readLength(pos, marker);
      spend(count);
      return std::string(reinterpret_cast<const char*>(bytes_.data() + pos), count);
    }
    if ((marker >> 4) != 0x5 && (marker >> 4) != 0x6) malformed("dictionary key is not a string");
    std::string key = readString(pos, limits_.maxKeyBytes, Code::KeyTooLong);
    if ((marker >> 4) == 0x5) flags_[index] |= kAsciiKey;
    return key;
  }

  std::string readString(uint64_t pos, size_t maxBytes, Code tooLong) {
    const uint8_t marker = bytes_[pos++];
    const uint64_t count = readLength(pos, marker);
    const char* what = tooLong == Code::KeyTooLong ? "key too long" : "string too long";
    std::string text;
    if ((marker >> 4) == 0x5) {
      need(pos, count);
      if (count > maxBytes) fail(tooLong, what);
      const uint8_t* p = bytes_.data() + pos;
      if (!isAscii(p, count)) malformed("non-ASCII byte in ASCII string");
      text.assign(reinterpret_cast<const char*>(p), count);
    } else {
      if (count > (tableOffset_ - pos) / 2) malformed("string runs past its region");
      // Each UTF-16 unit gives at least one UTF-8 byte.
      if (count > maxBytes) fail(tooLong, what);
      auto converted = text::utf16BEToUtf8(bytes_.subspan(pos, count * 2));
      if (!converted) malformed("invalid UTF-16 string");
      if (converted->size() > maxBytes) fail(tooLong, what);
      text = std::move(*converted);
    }
    spend(text.size());
    return text;
  }

  // A string or data object referenced from several places is read at the first and
  // shared by the others; each place still counts against the expansion budget.
  template <class T, class Read>
  Value sharedOrRead(SharedStorageTable<T>& cache, uint64_t index, Read read) {
    if (!isShared(index)) return Value(read());
    if (const std::shared_ptr<const T>* found = cache.find(index)) {
      spend((*found)->size());
      return storedValue(*found);
    }
    auto storage = std::make_shared<const T>(read());
    cache.insert(index, storage);
    return storedValue(std::move(storage));
  }

  static Value storedValue(SharedString s) { return Value::sharedString(std::move(s)); }
  static Value storedValue(SharedData d) { return Value::sharedData(std::move(d)); }

  [[gnu::noinline]] Value readScalar(uint64_t index, uint64_t pos) {
    const uint8_t marker = bytes_[pos];
    const uint8_t nibble = marker & 0x0F;
    uint64_t p = pos + 1;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return Value(false);
        if (marker == 0x09) return Value(true);
        malformed("unsupported object");
      case 0x1: {
        const Integer integer = readInteger(p, nibble);
        if (!integer.fitsInt64()) notes_.integerAboveInt64 = true;
        return Value(integer);
      }
      case 0x2:
        if (nibble == 2) {
          const auto bits = static_cast<uint32_t>(readUnsigned(p, 4));
          return Value::real(static_cast<double>(std::bit_cast<float>(bits)));
        }
        if (nibble == 3) return Value::real(std::bit_cast<double>(readUnsigned(p, 8)));
        malformed("bad real width");
      case 0x3:
        if (marker != 0x33) malformed("bad date");
        notes_.date = true;
        return Value::date(std::bit_cast<double>(readUnsigned(p, 8)));
      case 0x4:
        return sharedOrRead<Data>(sharedData_, index, [&] {
          const uint64_t count = readLength(p, marker);
          need(p, count);
          if (count > limits_.maxDataBytes) fail(Code::DataTooLong, "data too long");
          spend(count);
          const uint8_t* d = bytes_.data() + p;
          return Data(d, d + count);
        });
      case 0x5:
      case 0x6:
        return sharedOrRead<std::string>(sharedStrings_, index,
                                         [&] { return readString(pos, limits_.maxStringBytes, Code::StringTooLong); });
      case 0x8:
        if (nibble > 7) malformed("bad UID width");
        return Value(Uid{readUnsigned(p, nibble + 1)});
      default: malformed("unsupported object");
    }
  }

  Integer readInteger(uint64_t pos, uint8_t nibble) const {
    switch (nibble) {
      case 0:
      case 1:
      case 2: return Integer::fromSigned(static_cast<int64_t>(readUnsigned(pos, size_t{1} << nibble)));
      case 3: return Integer::fromSigned(static_cast<int64_t>(readUnsigned(pos, 8)));
      case 4: {
        // 16 bytes: only the unsigned 64-bit values and the sign extension of a signed one.
        const uint64_t high = readUnsigned(pos, 8);
        const uint64_t low = readUnsigned(pos, 8);
        if (high == 0) return Integer::fromUnsigned(low);
        if (high == ~uint64_t{0} && (low >> 63) == 1) return Integer::fromSigned(static_cast<int64_t>(low));
        malformed("integer out of range");
      }
      default: malformed("bad integer width");
    }
  }

  std::span<const uint8_t> bytes_;
  const ReadLimits& limits_;
  ReadNotes& notes_;
  const size_t maxDepth_;
  const size_t expansionBudget_;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  uint64_t objectCount_ = 0;
  uint64_t topObject_ = 0;
  uint64_t tableOffset_ = 0;
  CodecScratch<uint8_t, BinaryFlagsScratch> flagsScratch_;
  CodecScratch<SharedStorageTable<std::string>::Slot, SharedStringsScratch> sharedStringsScratch_;
  CodecScratch<SharedStorageTable<Data>::Slot, SharedDataScratch> sharedDataScratch_;
  // kOnPath, kOnCountingPath, kReferencedOnce, kReferencedTwice and kAsciiKey of every
  // object.
  std::vector<uint8_t>& flags_;
  size_t countingBudget_ = 0;
  // Strings and data the counting walk found referenced from more than one place.
  size_t sharedStringCount_ = 0;
  size_t sharedDataCount_ = 0;
  SharedStorageTable<std::string> sharedStrings_;
  SharedStorageTable<Data> sharedData_;
  size_t values_ = 0;
  size_t expanded_ = 0;
};

}  // namespace

Value readBinary(std::span<const uint8_t> bytes, const ReadLimits& limits) {
  ReadNotes notes;
  return readBinary(bytes, limits, notes);
}

Value readBinary(std::span<const uint8_t> bytes, const ReadLimits& limits, ReadNotes& notes) {
  if (bytes.empty()) throw PlistError(Code::Empty, "binary property list: no bytes");
  if (bytes.size() > limits.maxBytes) throw PlistError(Code::TooLarge, "binary property list: over the size limit");
  ReadNotes seen;
  Value root = BinaryReader(bytes, limits, seen).readRoot();
  notes = seen;
  return root;
}

}  // namespace tessaloom::plist
