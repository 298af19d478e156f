// A view over an indexed COM list: the count is read once when the view is made, then the
// elements are read by index from 0 to count - 1. A failed count counts as 0 and a failed
// element read yields a value-initialised element (0, 0.0 or null); both are written to
// the event log when it is enabled. An optional filter leaves elements out.
#pragma once

#include <functional>
#include <iterator>
#include <memory>

#include <ole/comptr.h>

#include <Qzbase/EventLog.h>

namespace ovra::com_util {

inline void LogFailedRead() {
  if (EventLog::IsEnabled()) EventLog::Write(3, L"Editing HRESULT encountered in COMReadImpl.", false);
}

template <class T>
class IndexAdaptor {
 public:
  using Getter = std::function<HRESULT(LONG index, T* element)>;
  using Filter = std::function<bool(const T& element)>;

  // `count` is the result of the list's count read and `counted` what it gave.
  IndexAdaptor(HRESULT count, LONG counted, Getter getter, Filter filter = nullptr)
      : count_(SUCCEEDED(count) && counted > 0 ? counted : 0), getter_(std::move(getter)), filter_(std::move(filter)) {
    if (FAILED(count)) LogFailedRead();
  }
  // Over a list with get_Count(LONG*) and an element method of the list.
  template <class List, class Method>
  static IndexAdaptor Of(List* list, Method element, Filter filter = nullptr) {
    LONG counted = 0;
    const HRESULT hr = list ? list->get_Count(&counted) : S_OK;
    ComPtr<List> held(list);
    return IndexAdaptor(hr, counted, [held, element](LONG i, T* out) { return (held.get()->*element)(i, Out(out)); },
                        std::move(filter));
  }

  LONG Count() const { return count_; }

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    iterator(const IndexAdaptor* view, LONG index) : view_(view), index_(index) { Load(); }
    const T& operator*() const { return current_; }
    iterator& operator++() {
      ++index_;
      Load();
      return *this;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }
    bool operator!=(const iterator& other) const { return index_ != other.index_; }

   private:
    void Load() {
      for (; index_ < view_->count_; ++index_) {
        current_ = T{};
        if (FAILED(view_->getter_(index_, std::addressof(current_)))) {
          LogFailedRead();
          current_ = T{};
        }
        if (!view_->filter_ || view_->filter_(current_)) return;
      }
    }
    const IndexAdaptor* view_;
    LONG index_;
    T current_{};
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, count_); }

 private:
  template <class U>
  static U* Out(U* out) {
    return out;
  }
  template <class I>
  static I** Out(ComPtr<I>* out) {
    *out = nullptr;
    return out->GetAddressOf();
  }

  LONG count_;
  Getter getter_;
  Filter filter_;
};

}  // namespace ovra::com_util
