/* Thin I/O layer between the SDK families and the board.
 *
 * Every family reaches device nodes, kernel-provided files and helper programs through these
 * calls instead of open/ioctl/fopen/system directly. Two back ends:
 *   - real: the calls are the plain system calls on the given paths (what runs on the camera);
 *   - simulated: chosen when the environment variable QV_BOARD_SIM names a folder (the state
 *     folder of the simulated board, see platform/board). Emulated nodes are served by the
 *     simulated board; other /dev nodes (serial ports) are looked up under <folder>/dev/;
 *     kernel files under /proc are read from <folder>/proc/.
 * The choice is made per call from the environment, so a test may set QV_BOARD_SIM itself.
 * Descriptors are always real descriptors of the process (for an emulated node, one on
 * /dev/null that the layer remembers), so they can be closed, dup'ed and inherited normally.
 */
#ifndef QVDEV_IO_H
#define QVDEV_IO_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Path of the device-information source (real back end) and its read request. */
#define QVIO_DEVINFO_NODE "/dev/qv_devinfo"
/* Argument: QvHwInfoReadReq *; result: bytes delivered (>= 0) or -1/errno. */
#define QVIO_DEVINFO_READ 0xC0185101UL

/* 1 when the simulated board is in use; its state folder, or NULL. */
int qvio_sim_active(void);
const char *qvio_sim_dir(void);

/* open(2)-like: a descriptor or -1 with errno. mode is used with O_CREAT only. */
int qvio_open(const char *path, int flags, ...);
int qvio_close(int fd);
/* ioctl(2)-like: the request's result (>= 0), or -1 with errno set to the driver's code
 * (a driver refusing with -22 gives -1 and errno EINVAL, as the kernel does). */
int qvio_ioctl(int fd, unsigned long request, void *arg);
ssize_t qvio_read(int fd, void *buf, size_t len);
ssize_t qvio_write(int fd, const void *buf, size_t len);
/* mmap(2)/munmap(2) for descriptors from qvio_open("/dev/mem"). */
void *qvio_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
int qvio_munmap(void *addr, size_t len);

/* Where a kernel-provided file (e.g. "/proc/cmdline") lives for the back end in use: the path
 * itself, or its copy in the simulated board's folder. Writes into buf and returns buf. */
const char *qvio_path(const char *path, char *buf, size_t size);
/* fopen(3) on qvio_path(path). */
FILE *qvio_fopen(const char *path, const char *mode);

/* Replaces a settings file whole: the data goes to a temporary file in the same folder, is
 * flushed to disk and renamed over the path, so readers and a reboot see the old or the new
 * content, never a mix. 0, or -1 with errno (the file unchanged, no temporary left). */
int qvio_replace_file(const char *path, const void *data, size_t len, mode_t mode);

/* Runs argv[0] (searched on PATH) with the argument vector, no shell, and waits.
 * The raw wait status, or -1 when it could not be started or waited for. */
int qvio_run_argv(const char *const argv[]);
/* Runs argv[0] like qvio_run_argv and collects at most `size` - 1 bytes of its standard output
 * into out (NUL-terminated; the rest is read and dropped). The wait status, or -1. */
int qvio_capture_argv(const char *const argv[], char *out, size_t size);
/* Starts argv[0] (searched on PATH) in the background, no shell, without waiting for it (it is
 * not left a zombie of ours). 0 when started, -1 otherwise. */
int qvio_start_argv(const char *const argv[]);
/* Runs /bin/sh -c cmd and waits: the raw wait status, -1 on failure. */
int qvio_run_shell(const char *cmd);
/* 0 when a wait status from the two calls above says "exited with 0". */
int qvio_exit_ok(int status);

/* Waits `us` microseconds (usleep); tests may install a hook that records the wait instead
 * (NULL restores real waiting). */
void qvio_usleep(unsigned long us);
void qvio_set_sleep_hook(void (*hook)(unsigned long us));

/* mount(2) and umount2(2). With the simulated board nothing is mounted: the request is recorded
 * (mounts.log) and the board's /proc/mounts gains or loses the line, so the SDK's mount checks
 * see it; the fault point "umount" makes unmounting fail (EBUSY unless scripted otherwise).
 * 0, or -1 with errno. */
int qvio_mount(const char *source, const char *target, const char *fstype, unsigned long flags, const char *data);
int qvio_umount2(const char *target, int flags);

/* A wireless-extension request (struct iwreq *) on a socket: ioctl(2), or the simulated board's
 * Wi-Fi adapter. The request's result, or -1 with errno. */
int qvio_wext(int fd, unsigned long request, void *wrq);

/* Sets the system clock (real) or the simulated board's system-clock record (simulated). */
int qvio_settimeofday(const struct timeval *tv);

#ifdef __cplusplus
}
#endif

#endif
