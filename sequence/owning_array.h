// The general list of the sequence workspace: an ordered vector of elements
// that are each allocated on their own and owned by the list.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace sequence {

template <typename T>
class OwningArray {
 public:
  OwningArray() = default;
  OwningArray(const OwningArray&) = delete;
  OwningArray& operator=(const OwningArray&) = delete;
  ~OwningArray() { Clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // Callers pass a position below Count().
  T* At(int i) const { return items_[static_cast<size_t>(i)].get(); }
  T* Last() const { return items_.empty() ? nullptr : items_.back().get(); }

  // Allocates one value-initialised element (a class of the family with its
  // arguments), appends it and returns it.
  template <typename U = T, typename... Args>
  U* AddNew(Args&&... args) {
    auto element = std::make_unique<U>(std::forward<Args>(args)...);
    U* raw = element.get();
    items_.push_back(std::move(element));
    return raw;
  }
  T* Append(std::unique_ptr<T> element) {
    items_.push_back(std::move(element));
    return items_.back().get();
  }
  // Frees element i and closes the gap.
  void RemoveAt(int i) {
    std::unique_ptr<T> gone = DetachAt(i);
    gone.reset();
  }
  // Takes element i out without destroying it; the caller owns it then.
  std::unique_ptr<T> DetachAt(int i) {
    std::unique_ptr<T> element = std::move(items_[static_cast<size_t>(i)]);
    items_.erase(items_.begin() + i);
    return element;
  }
  // Position by identity, -1 when absent.
  int IndexOf(const T* element) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == element) return static_cast<int>(i);
    return -1;
  }
  void Swap(int i, int j) { std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]); }
  // Frees every element, first to last, and empties the list. The list is
  // already empty while the elements are destroyed, so that a destructor that
  // looks at the list never meets a half-destroyed element.
  void Clear() {
    std::vector<std::unique_ptr<T>> gone = std::move(items_);
    items_.clear();
    for (auto& element : gone) element.reset();
  }

  // Iteration gives the elements' pointers.
  class Iterator {
   public:
    using Base = typename std::vector<std::unique_ptr<T>>::const_iterator;
    explicit Iterator(Base at) : at_(at) {}
    T* operator*() const { return at_->get(); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const = default;

   private:
    Base at_;
  };
  Iterator begin() const { return Iterator(items_.begin()); }
  Iterator end() const { return Iterator(items_.end()); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace sequence
