// Software watchdog. Each entry must be fed within its time-out; a monitor thread checks the
// entries and, when one is overdue, writes an error line naming it and aborts the process (on
// the camera the hardware watchdog would then restart the device; on a PC the abort is what
// the launcher and the tests see).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Registers (or, for a name already registered, re-arms) an entry that must be fed every
// `timeout_s` seconds. Returns its id (>= 0), or -1 for a null/empty name or a time-out < 1.
// The entry counts as fed at registration.
int WatchDog_Register(const char* name, int timeout_s);
// Changes the time-out of an entry. 0, or -1 for an unknown id or a time-out < 1.
int WatchDog_SetTimeout(int id, int timeout_s);
// Feeds an entry. 0, or -1 for an unknown id.
int WatchDog_FeedDog(int id);
// Removes an entry (a task that ends stops being watched). 0, or -1 for an unknown id.
int WatchDog_Unregister(int id);

namespace qves {

// Called on the monitor thread, once per expiry, with the entry's name and how long it has
// gone unfed. The default handler logs at level 3 and aborts.
typedef std::function<void(const std::string& name, int64_t unfed_ms)> WatchDogExpiryHandler;
// For tests: replace the handler (an empty one restores the default) ...
void WatchDogSetExpiryHandler(WatchDogExpiryHandler handler);
// ... and shorten the second (default 1000 ms) used by every time-out and period.
void WatchDogSetTimeUnitMs(int ms);
int WatchDogTimeUnitMs();

// Calls `ping` from the monitor thread about every `period_s` seconds while the entry exists
// (used to post heartbeats into an event loop). Replaces an earlier ping of the entry.
int WatchDogSetPing(int id, int period_s, std::function<void()> ping);

}  // namespace qves
