// Copy-on-write holders for the large parts of layouts.
//
// A Layout is copied into undo history, drafts and snapshots all over the system. Its
// big parts sit behind shared immutable storage, so a copy shares them and only what a
// caller changes is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom::model {

template <class T>
class Shared {
 public:
  Shared() : p_(std::make_shared<T>()) {}
  Shared(T value) : p_(std::make_shared<T>(std::move(value))) {}
  template <class U>
  Shared(std::initializer_list<U> list) : p_(std::make_shared<T>(list.begin(), list.end())) {}

  const T& get() const { return *p_; }
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  operator const T&() const { return *p_; }

  // The value to change in place; copied first when another holder shares it.
  T& edit() {
    if (p_.use_count() != 1) p_ = std::make_shared<T>(*p_);
    // Every stored object was created non-const by make_shared<T>.
    return const_cast<T&>(*p_);
  }

  auto begin() const { return p_->begin(); }
  auto end() const { return p_->end(); }
  auto size() const { return p_->size(); }
  bool empty() const { return p_->empty(); }
  template <class K>
  decltype(auto) operator[](const K& k) const {
    return (*p_)[k];
  }

  bool sharesStorageWith(const Shared& other) const { return p_ == other.p_; }
  bool operator==(const Shared& other) const { return p_ == other.p_ || *p_ == *other.p_; }

 private:
  std::shared_ptr<const T> p_;
};

// Arbitrary bytes kept unchanged, shared between copies.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::vector<uint8_t> bytes)
      : p_(bytes.empty() ? nullptr : std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}
  Bytes(std::span<const uint8_t> bytes) : Bytes(std::vector<uint8_t>(bytes.begin(), bytes.end())) {}
  static Bytes fromString(std::string_view s) { return Bytes(std::vector<uint8_t>(s.begin(), s.end())); }

  const uint8_t* data() const { return p_ ? p_->data() : nullptr; }
  size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return size() == 0; }
  std::span<const uint8_t> span() const { return {data(), size()}; }
  operator std::span<const uint8_t>() const { return span(); }
  const std::vector<uint8_t>& vector() const;
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }

  bool operator==(const Bytes& other) const {
    return p_ == other.p_ || (size() == other.size() && view() == other.view());
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> p_;
};

inline const std::vector<uint8_t>& Bytes::vector() const {
  static const std::vector<uint8_t> kEmpty;
  return p_ ? *p_ : kEmpty;
}

}  // namespace tessaloom::model
