// A process-wide pool of reusable objects per type, under a spin lock, so that per-frame nodes are
// recycled instead of allocated.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

template <typename T>
class ObjectPool {
 public:
  static ObjectPool& Instance() {
    static ObjectPool* pool = new ObjectPool;  // lives until the process ends: nodes may outlive callers
    return *pool;
  }

  // `initial` objects made now; a dry free list grows by `step`, up to `max_count` objects in all
  // (0: no limit).
  void Init(int initial, int step, int max_count) {
    lock();
    for (T* o : free_) delete o;
    free_.clear();
    for (int i = 0; i < initial; ++i) free_.push_back(new T);
    step_ = step;
    max_count_ = max_count;
    inited_ = true;
    unlock();
  }
  void UInit() {
    lock();
    if (!used_.empty()) printf("ERROR ObjectPool<T>::used_pool_ must be empty!\n");
    for (T* o : free_) delete o;
    free_.clear();
    used_.clear();
    inited_ = false;
    unlock();
  }
  // An object, or null when the pool is not set up, or is dry and may not (or cannot) grow.
  T* GetObject(bool grow) {
    lock();
    T* o = nullptr;
    if (inited_) {
      if (free_.empty() && grow) {
        int n = step_;
        const int total = int(free_.size() + used_.size());
        if (max_count_ > 0 && total + n > max_count_) n = max_count_ - total;
        for (int i = 0; i < n; ++i) free_.push_back(new T);
      }
      if (!free_.empty()) {
        o = free_.back();
        free_.pop_back();
        used_.push_back(o);
      }
    }
    unlock();
    return o;
  }
  std::shared_ptr<T> GetObjectPtr(bool grow) {
    T* o = GetObject(grow);
    if (!o) return nullptr;
    return std::shared_ptr<T>(o, [](T* p) { ObjectPool<T>::Instance().ReleaseObject(p); });
  }
  void ReleaseObject(T* o) {
    lock();
    for (size_t i = 0; i < used_.size(); ++i)
      if (used_[i] == o) {
        used_.erase(used_.begin() + long(i));
        free_.push_back(o);
        break;
      }
    unlock();
  }
  int FreeCount() {
    lock();
    const int n = int(free_.size());
    unlock();
    return n;
  }
  int UsedCount() {
    lock();
    const int n = int(used_.size());
    unlock();
    return n;
  }

  void lock() {
    int expected = 0;
    while (!flag_.compare_exchange_weak(expected, 1)) expected = 0;
  }
  void unlock() { flag_.store(0); }

 private:
  ObjectPool() = default;
  std::atomic<int> flag_{0};
  std::vector<T*> free_;
  std::vector<T*> used_;
  int step_ = 0;
  int max_count_ = 0;
  bool inited_ = false;
};
