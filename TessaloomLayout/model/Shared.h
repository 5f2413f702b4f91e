// Copy-on-write holders for the large parts of layouts.
//
// A Layout is copied into undo history, drafts and snapshots all over the system. Its
// big parts sit behind shared immutable storage, so a copy shares them and only what a
// caller changes is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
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

// A list whose elements are shared one by one: a copy shares the list, and changing one
// element copies the list of element references and that element only, so a copy that
// differs in one element costs what that element holds. Reads look like those of a
// `Shared<std::vector<T>>` (get(), `*`, `->`, indexing and iteration all give `const T&`);
// `edit()` gives a handle whose accesses copy what is shared first.
template <class T>
class SharedList {
  using Slot = std::shared_ptr<const T>;
  using Slots = std::vector<Slot>;

  // Iterates slots, giving each element through `Access`.
  template <class SlotIterator, class Reference, class Access>
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::remove_reference_t<Reference>*;
    using reference = Reference;

    Iterator() = default;
    explicit Iterator(SlotIterator it) : it_(it) {}
    SlotIterator base() const { return it_; }

    reference operator*() const { return Access{}(*it_); }
    pointer operator->() const { return &Access{}(*it_); }
    reference operator[](difference_type n) const { return Access{}(it_[n]); }
    Iterator& operator++() { return ++it_, *this; }
    Iterator operator++(int) { return Iterator(it_++); }
    Iterator& operator--() { return --it_, *this; }
    Iterator operator--(int) { return Iterator(it_--); }
    Iterator& operator+=(difference_type n) { return it_ += n, *this; }
    Iterator& operator-=(difference_type n) { return it_ -= n, *this; }
    friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
    friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
    friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.it_ - b.it_; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.it_ == b.it_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.it_ <=> b.it_; }

   private:
    SlotIterator it_{};
  };

  struct Read {
    const T& operator()(const Slot& slot) const { return *slot; }
  };
  // The element to change in place; copied first when another list shares it.
  struct Own {
    T& operator()(Slot& slot) const {
      if (slot.use_count() != 1) slot = std::make_shared<T>(*slot);
      // Every stored element was created non-const by make_shared<T>.
      return const_cast<T&>(*slot);
    }
  };

 public:
  using value_type = T;
  using size_type = size_t;
  using const_iterator = Iterator<typename Slots::const_iterator, const T&, Read>;
  using iterator = const_iterator;

  SharedList() = default;
  SharedList(std::vector<T> values) {
    Slots slots;
    slots.reserve(values.size());
    for (T& value : values) slots.push_back(std::make_shared<T>(std::move(value)));
    slots_ = std::move(slots);
  }
  SharedList(std::initializer_list<T> list) : SharedList(std::vector<T>(list)) {}

  // Reads: the list itself, as the elements' `const T&`.
  const SharedList& get() const { return *this; }
  const SharedList& operator*() const { return *this; }
  const SharedList* operator->() const { return this; }

  const_iterator begin() const { return const_iterator(slots_->begin()); }
  const_iterator end() const { return const_iterator(slots_->end()); }
  size_t size() const { return slots_->size(); }
  bool empty() const { return slots_->empty(); }
  const T& operator[](size_t i) const { return *(*slots_)[i]; }
  const T& at(size_t i) const { return *slots_->at(i); }
  const T& front() const { return *slots_->front(); }
  const T& back() const { return *slots_->back(); }

  // Changes through the handle copy the list of element references, and then the
  // element reached, when they are shared. The handle refers into this list.
  class Editing {
   public:
    using value_type = T;
    using iterator = Iterator<typename Slots::iterator, T&, Own>;

    iterator begin() { return iterator(slots_->begin()); }
    iterator end() { return iterator(slots_->end()); }
    size_t size() const { return slots_->size(); }
    bool empty() const { return slots_->empty(); }
    T& operator[](size_t i) { return Own{}((*slots_)[i]); }
    T& at(size_t i) { return Own{}(slots_->at(i)); }
    T& front() { return Own{}(slots_->front()); }
    T& back() { return Own{}(slots_->back()); }

    void push_back(T value) { slots_->push_back(std::make_shared<T>(std::move(value))); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
      slots_->push_back(std::make_shared<T>(std::forward<Args>(args)...));
      return const_cast<T&>(*slots_->back());
    }
    iterator insert(iterator position, T value) {
      return iterator(slots_->insert(position.base(), std::make_shared<T>(std::move(value))));
    }
    iterator erase(iterator position) { return iterator(slots_->erase(position.base())); }
    iterator erase(iterator first, iterator last) { return iterator(slots_->erase(first.base(), last.base())); }
    void pop_back() { slots_->pop_back(); }
    void clear() { slots_->clear(); }
    void reserve(size_t n) { slots_->reserve(n); }

   private:
    friend class SharedList;
    explicit Editing(Slots& slots) : slots_(&slots) {}
    Slots* slots_;
  };
  Editing edit() { return Editing(slots_.edit()); }

  bool sharesStorageWith(const SharedList& other) const { return slots_.sharesStorageWith(other.slots_); }
  bool operator==(const SharedList& other) const {
    if (slots_.sharesStorageWith(other.slots_)) return true;
    if (size() != other.size()) return false;
    for (size_t i = 0; i < size(); ++i) {
      const Slot& a = (*slots_)[i];
      const Slot& b = (*other.slots_)[i];
      if (a != b && !(*a == *b)) return false;
    }
    return true;
  }

 private:
  Shared<Slots> slots_;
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
