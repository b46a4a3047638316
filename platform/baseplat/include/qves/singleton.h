// The process-wide instance of T, made on first use (thread-safe) and never destroyed, so it
// outlives every thread that may still use it at exit.
#pragma once

namespace qves {

template <class T>
class Singleton {
 public:
  static T* GetInstance() {
    static T* instance = new T();
    return instance;
  }
};

}  // namespace qves
