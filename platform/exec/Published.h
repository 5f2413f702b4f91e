// A value others can observe. Subscribers hear of every assignment, equal values included,
// just before it takes effect: they get the new value while get() still answers the old
// one. Used on the main executor only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tessaloom::exec {

template <typename T>
class Published {
  struct Entry;
  using Entries = std::vector<std::shared_ptr<Entry>>;

 public:
  using Subscriber = std::function<void(const T&)>;

  // Ends its subscription when destroyed or reset; harmless once the Published is gone.
  class [[nodiscard]] Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
        owner_ = std::move(other.owner_);
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() noexcept {
      if (auto entries = owner_.lock()) {
        if (auto entry = entry_.lock()) {
          entry->active = false;
          std::erase(*entries, entry);
        }
      }
      entry_.reset();
      owner_.reset();
    }

   private:
    friend class Published;
    Subscription(std::weak_ptr<Entry> entry, std::weak_ptr<Entries> owner)
        : entry_(std::move(entry)), owner_(std::move(owner)) {}
    std::weak_ptr<Entry> entry_;
    std::weak_ptr<Entries> owner_;
  };

  Published() = default;
  explicit Published(T initial) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const noexcept { return value_; }

  // Tells every subscriber (in the order they subscribed) about `value`, then stores it. A
  // subscriber that unsubscribes another during the round keeps it from being called.
  void set(T value) {
    const Entries round = *entries_;
    for (const auto& entry : round) {
      if (entry->active) entry->subscriber(value);
    }
    value_ = std::move(value);
  }

  // Calls `subscriber` at once with the current value, then on every assignment.
  // Observing changes nothing of the value, so a read-only view can subscribe too.
  Subscription subscribe(Subscriber subscriber) const {
    auto entry = std::make_shared<Entry>(Entry{std::move(subscriber), true});
    entry->subscriber(value_);
    entries_->push_back(entry);
    return Subscription(entry, entries_);
  }

 private:
  struct Entry {
    Subscriber subscriber;
    bool active;
  };

  T value_{};
  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace tessaloom::exec
