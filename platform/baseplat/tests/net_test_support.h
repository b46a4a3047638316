// Helpers of the socket tests: an event service on the test's own thread and a pump.
#pragma once

#include <chrono>
#include <string>

#include "qves/event_service.h"
#include "qves/mem_buffer.h"

namespace nettest {

// Dispatches the service's events until `pred` holds; false after `ms` without it.
template <class Pred>
bool PumpUntil(const qves::EventService::Ptr& s, Pred pred, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    s->ProcessMessages(5);
  }
  return true;
}

// Dispatches for `ms` (to show that something does NOT happen).
inline void PumpFor(const qves::EventService::Ptr& s, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) s->ProcessMessages(5);
}

inline std::string Text(const boost::shared_ptr<qves::MemBuffer>& b) {
  return b ? b->ToString() : std::string();
}

// Deterministic test bytes.
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace nettest
