/* Calls between families of the SDK that are built as separate modules. Each hook is defined
 * by the family named with it; callers declare it weak so the library still links while that
 * module is missing (a missing hook behaves as "no such port"/"not available"). */
#ifndef QVDEV_HOOKS_H
#define QVDEV_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Serial family: the descriptor of port `port` when the port exists (index below the count),
 * its capability mask has the fill-light bit (4) and its current function is 4; else -1.
 * Used by the LED family to talk to an external fill light. */
int qvdev_tty_extfill_fd(int port) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
