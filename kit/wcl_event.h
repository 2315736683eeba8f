// The kit's events: per event a list of (object, handler) pairs. Hooking
// puts a pair in front; unhooking removes the pair matching both object and
// handler; raising calls every pair, front first.
#pragma once

#include <algorithm>
#include <list>
#include <memory>

namespace wcl {

template <typename... Args>
class CwclEvent {
 public:
  template <typename T>
  void Hook(T* object, void (T::*handler)(Args...)) {
    entries_.push_front(std::make_shared<Entry<T>>(object, handler));
  }

  template <typename T>
  void Unhook(T* object, void (T::*handler)(Args...)) {
    Entry<T> probe(object, handler);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->Same(probe); });
    if (it != entries_.end()) entries_.erase(it);
  }

  bool Empty() const { return entries_.empty(); }
  std::size_t Count() const { return entries_.size(); }

  void Raise(Args... args) const {
    // A handler may unhook itself or others: run over a snapshot.
    const auto snapshot = entries_;
    for (const auto& e : snapshot) e->Call(args...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Call(Args... args) const = 0;
    virtual bool SameAs(const void* object, const void* type_tag, const Base& other) const = 0;
    bool Same(const Base& other) const { return other.SameAs(Object(), Tag(), *this); }
    virtual const void* Object() const = 0;
    virtual const void* Tag() const = 0;
  };

  template <typename T>
  struct Entry final : Base {
    Entry(T* o, void (T::*h)(Args...)) : object(o), handler(h) {}
    void Call(Args... args) const override { (object->*handler)(args...); }
    static const void* TypeTag() {
      static const char tag = 0;
      return &tag;
    }
    const void* Object() const override { return object; }
    const void* Tag() const override { return TypeTag(); }
    bool SameAs(const void* o, const void* tag, const Base& other) const override {
      return tag == TypeTag() && o == object && static_cast<const Entry&>(other).handler == handler;
    }
    T* object;
    void (T::*handler)(Args...);
  };

  std::list<std::shared_ptr<Base>> entries_;
};

}  // namespace wcl
