// Data bindings: a value that any thread may write and that tells its listeners when
// it changed. Listeners run on the writing thread, after the value is stored and
// without the binding's lock held; a widget's listener posts its redraw to the GUI
// thread instead of drawing there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

using DataListener = std::function<void()>;
using ListenerId = std::uint64_t;

namespace detail {

// The value, its lock and its listeners; shared by Float and String.
template <typename T>
class Bound {
 public:
  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Stores `value`; listeners hear of it only when it differs from the stored one.
  void Set(T value) {
    std::vector<std::shared_ptr<DataListener>> toCall;
    {
      std::lock_guard lock(mutex_);
      if (value_ == value) return;
      value_ = std::move(value);
      toCall = listeners();
    }
    for (const auto& listener : toCall) (*listener)();
  }

  // The listener is called once at once (so it can show the current value) and then after every change.
  ListenerId AddListener(DataListener listener) {
    auto shared = std::make_shared<DataListener>(std::move(listener));
    ListenerId id;
    {
      std::lock_guard lock(mutex_);
      id = ++lastId_;
      entries_.push_back({id, shared});
    }
    (*shared)();
    return id;
  }

  void RemoveListener(ListenerId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
  }

 protected:
  explicit Bound(T initial) : value_(std::move(initial)) {}

 private:
  struct Entry {
    ListenerId id;
    std::shared_ptr<DataListener> listener;
  };

  std::vector<std::shared_ptr<DataListener>> listeners() const {
    std::vector<std::shared_ptr<DataListener>> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.listener);
    return out;
  }

  mutable std::mutex mutex_;
  T value_;
  std::vector<Entry> entries_;
  ListenerId lastId_ = 0;
};

}  // namespace detail

// A bound floating-point number (starts at 0).
class Float : public detail::Bound<double> {
 public:
  Float() : Bound(0.0) {}
};

// A bound text (starts empty).
class String : public detail::Bound<std::string> {
 public:
  String() : Bound(std::string()) {}
};

std::shared_ptr<Float> NewFloat();
std::shared_ptr<String> NewString();

}  // namespace toolkit
