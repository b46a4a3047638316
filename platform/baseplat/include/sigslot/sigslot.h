// Signals and slots, single-threaded: a signal and the objects connected to it are used from one
// thread. An object derived from has_slots is disconnected from every signal when it is destroyed,
// and a signal disconnects itself from its slots when it is destroyed. Slots may connect or
// disconnect (themselves or others) while the signal is being emitted.
#pragma once

#include <algorithm>
#include <functional>
#include <type_traits>
#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace sigslot {

struct single_threaded {};

class has_slots;

class signal_anchor {
 public:
  virtual ~signal_anchor() = default;
  virtual void slot_disconnect(has_slots* slot) = 0;
};

class has_slots {
 public:
  has_slots() = default;
  has_slots(const has_slots&) : senders_() {}
  has_slots& operator=(const has_slots&) { return *this; }
  virtual ~has_slots() { disconnect_all(); }

  void signal_connect(signal_anchor* sender) { senders_.insert(sender); }
  void signal_disconnect(signal_anchor* sender) { senders_.erase(sender); }
  void disconnect_all() {
    std::set<signal_anchor*> senders;
    senders.swap(senders_);
    for (signal_anchor* s : senders) s->slot_disconnect(this);
  }

 private:
  std::set<signal_anchor*> senders_;
};

template <class... Args>
class signal : public signal_anchor {
 public:
  signal() = default;
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;
  ~signal() override { disconnect_all(); }

  template <class T>
  void connect(T* obj, void (T::*method)(Args...)) {
    static_assert(std::is_base_of<has_slots, T>::value, "slot objects derive from has_slots");
    auto c = std::make_shared<Connection>();
    c->object = obj;
    c->call = [obj, method](Args... args) { (obj->*method)(args...); };
    connections_.push_back(c);
    obj->signal_connect(this);
  }

  template <class T>
  void disconnect(T* obj) {
    slot_disconnect(obj);
    obj->signal_disconnect(this);
  }

  void disconnect_all() {
    std::list<std::shared_ptr<Connection>> conns;
    conns.swap(connections_);
    for (auto& c : conns) {
      c->alive = false;
      // The slot may still be connected through another connection of this signal.
      c->object->signal_disconnect(this);
    }
  }

  bool is_empty() const { return connections_.empty(); }

  void slot_disconnect(has_slots* slot) override {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->object == slot) {
        (*it)->alive = false;
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void emit(Args... args) {
    // Copy first: a slot may change the list, or destroy an object connected later in it.
    std::vector<std::shared_ptr<Connection>> conns(connections_.begin(), connections_.end());
    for (auto& c : conns) {
      if (c->alive) c->call(args...);
    }
  }
  void operator()(Args... args) { emit(args...); }

 private:
  struct Connection {
    has_slots* object = nullptr;
    std::function<void(Args...)> call;
    bool alive = true;
  };
  std::list<std::shared_ptr<Connection>> connections_;
};

template <class P = single_threaded>
using signal0 = signal<>;
template <class A1, class P = single_threaded>
using signal1 = signal<A1>;
template <class A1, class A2, class P = single_threaded>
using signal2 = signal<A1, A2>;
template <class A1, class A2, class A3, class P = single_threaded>
using signal3 = signal<A1, A2, A3>;
template <class A1, class A2, class A3, class A4, class P = single_threaded>
using signal4 = signal<A1, A2, A3, A4>;

}  // namespace sigslot
