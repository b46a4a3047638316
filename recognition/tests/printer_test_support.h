// Helpers for tests of the library's debug printer.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace platesense_test {

// Polls `cond` every few milliseconds until it holds or `limit` passes.
inline bool WaitFor(const std::function<bool()>& cond,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace platesense_test
