// Property-list values with exact kinds.
//
// Booleans, integers, reals, dates and UIDs are kept apart: true, 1 and 1.0 are three
// different values, and so are -1 and 2^64-1. Dictionaries keep their keys in file
// order. Equality is structural and exact (reals and dates compare by their bits, so
// 0.0 and -0.0 differ and a NaN equals the same NaN).
//
// Text and byte strings are immutable once in a Value and held in shared storage: copies
// of a Value, and the values a reader makes for one object referenced from several
// places, share one buffer instead of copying it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tessaloom::plist {

class Value;

// A whole number as a property list can hold it: any signed 64-bit value, plus the
// unsigned values above INT64_MAX that binary property lists store in 16 bytes.
struct Integer {
  // When `isUnsigned` is true the number is `static_cast<uint64_t>(bits)` and is
  // above INT64_MAX; otherwise it is `bits` read as a signed value.
  int64_t bits = 0;
  bool isUnsigned = false;

  static Integer fromSigned(int64_t v) { return Integer{v, false}; }
  static Integer fromUnsigned(uint64_t v);  // normalised: small values are signed

  bool fitsInt64() const { return !isUnsigned; }
  std::optional<int64_t> asInt64() const;
  std::optional<uint64_t> asUint64() const;  // none for negative numbers
  bool isNegative() const { return !isUnsigned && bits < 0; }
  // Decimal text, minus sign when negative, no leading zeros.
  std::string decimal() const;

  bool operator==(const Integer&) const = default;
};

// A floating-point number. Equality compares the bits.
struct Real {
  double value = 0;
  bool operator==(const Real& other) const;
};

// An absolute time: seconds since 2001-01-01T00:00:00Z. Equality compares the bits.
struct Date {
  double secondsSince2001 = 0;
  bool operator==(const Date& other) const;
};

// A keyed-archive object reference (binary property lists only).
struct Uid {
  uint64_t value = 0;
  bool operator==(const Uid&) const = default;
};

using Data = std::vector<uint8_t>;
using Array = std::vector<Value>;
using SharedString = std::shared_ptr<const std::string>;
using SharedData = std::shared_ptr<const Data>;

// Text-keyed dictionary that keeps its entries in the order they were added.
// Adding a key that is already present replaces its value in place (the entry keeps
// its first position), which is how property-list readers treat repeated keys.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);
  Dictionary(const Dictionary& other);
  Dictionary(Dictionary&& other) noexcept = default;
  Dictionary& operator=(const Dictionary& other);
  Dictionary& operator=(Dictionary&& other) noexcept = default;
  ~Dictionary();

  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;

  const Value* find(std::string_view key) const;
  // The same, looking first at the entry at `position`: cheap when another dictionary
  // with the same keys in the same order tells where the key is likely to be.
  const Value* find(std::string_view key, size_t position) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, Value value);
  // The value of `key`, to fill in place: when the key is absent, a new last entry that
  // holds false; otherwise the present entry's value (the entry keeps its position). For
  // readers, which build each value where it will stay. The reference is good until the
  // dictionary next changes, or grows beyond what reserve() made room for.
  Value& slot(std::string key);

  // Room for `count` entries in all, for a caller that knows how many are coming.
  void reserve(size_t count);
  // The value of the entry at `position` in entries(), to change in place. The keys and
  // their order stay as they are.
  Value& valueAt(size_t position);

  bool operator==(const Dictionary& other) const;  // same entries in the same order

 private:
  // Positions of the entries by their keys' hashes: open addressing with linear probing
  // over a power-of-two number of slots, each an entry's position plus one (0: empty).
  // The keys themselves stay in the entries.
  struct Index {
    std::vector<uint32_t> slots;
  };

  size_t position(std::string_view key) const;  // entries_.size() when absent
  void rebuildIndex();

  std::vector<Entry> entries_;
  // Kept once the dictionary is large enough for a scan to cost more. Held apart so that
  // the many small dictionaries stay small.
  std::unique_ptr<Index> index_;
};

enum class Kind { Boolean, Integer, Real, String, Data, Date, Array, Dictionary, Uid };

class Value {
 public:
  Value() : v_(false) {}
  Value(bool b) : v_(b) {}
  Value(Integer i) : v_(i) {}
  Value(Real r) : v_(r) {}
  Value(std::string s) : v_(Shared<std::string>{std::make_shared<const std::string>(std::move(s))}) {}
  Value(const char* s) : v_(Shared<std::string>{std::make_shared<const std::string>(s)}) {}
  Value(Data d) : v_(Shared<Data>{std::make_shared<const Data>(std::move(d))}) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}
  Value(Uid u) : v_(u) {}
  // Deliberately no constructors from int or double: say Integer or Real.
  Value(int) = delete;
  Value(double) = delete;

  static Value integer(int64_t v) { return Value(Integer::fromSigned(v)); }
  static Value unsignedInteger(uint64_t v) { return Value(Integer::fromUnsigned(v)); }
  static Value real(double v) { return Value(Real{v}); }
  static Value date(double secondsSince2001) { return Value(Date{secondsSince2001}); }
  // Text or bytes in storage that other values may share; null storage stands for empty
  // text or bytes.
  static Value sharedString(SharedString storage) {
    return storage ? Value(Shared<std::string>{std::move(storage)}) : Value(std::string());
  }
  static Value sharedData(SharedData storage) {
    return storage ? Value(Shared<Data>{std::move(storage)}) : Value(Data());
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }

  bool isBoolean() const { return kind() == Kind::Boolean; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isReal() const { return kind() == Kind::Real; }
  bool isString() const { return kind() == Kind::String; }
  bool isData() const { return kind() == Kind::Data; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }
  bool isUid() const { return kind() == Kind::Uid; }

  // Each accessor returns nullptr when the value is of another kind.
  const bool* asBoolean() const { return std::get_if<bool>(&v_); }
  const Integer* asInteger() const { return std::get_if<Integer>(&v_); }
  const Real* asReal() const { return std::get_if<Real>(&v_); }
  const std::string* asString() const { return shared<std::string>(); }
  const Data* asData() const { return shared<Data>(); }
  // The shared storage of text or bytes; null when the value is of another kind.
  SharedString stringStorage() const { return storage<std::string>(); }
  SharedData dataStorage() const { return storage<Data>(); }
  const Date* asDate() const { return std::get_if<Date>(&v_); }
  const Array* asArray() const { return std::get_if<Array>(&v_); }
  const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&v_); }
  const Uid* asUid() const { return std::get_if<Uid>(&v_); }

  Array* asArray() { return std::get_if<Array>(&v_); }
  Dictionary* asDictionary() { return std::get_if<Dictionary>(&v_); }

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  // Immutable text or bytes behind a shared pointer that is never null; equal when the
  // contents are.
  template <class T>
  struct Shared {
    std::shared_ptr<const T> storage;
    bool operator==(const Shared& other) const { return storage == other.storage || *storage == *other.storage; }
  };

  explicit Value(Shared<std::string> s) : v_(std::move(s)) {}
  explicit Value(Shared<Data> d) : v_(std::move(d)) {}

  template <class T>
  const T* shared() const {
    const auto* s = std::get_if<Shared<T>>(&v_);
    return s ? s->storage.get() : nullptr;
  }
  template <class T>
  std::shared_ptr<const T> storage() const {
    const auto* s = std::get_if<Shared<T>>(&v_);
    return s ? s->storage : nullptr;
  }

  // The order of the alternatives matches `Kind`.
  std::variant<bool, Integer, Real, Shared<std::string>, Shared<Data>, Date, Array, Dictionary, Uid> v_;
};

// Defined here, where Value is complete.
inline size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const { return entries_.end(); }
inline Value& Dictionary::valueAt(size_t position) { return entries_.at(position).second; }

const char* kindName(Kind kind);

}  // namespace tessaloom::plist
