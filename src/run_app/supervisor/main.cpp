// supervisor: the first program of the camera software.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app_monitor.h"
#include "qves/log.h"
#include "qves/dp_hub.h"
#include "qves/process.h"
#include "qves/xfile.h"
#include "supervisor.h"

namespace {

// The launch-list service: a private bus hub on port 10300 and the client that answers on it.
// Runs in a child process started before the launch, so that a launch stuck waiting for a
// program does not keep the list from being read and repaired. `launch_done` reaches its end
// when the launcher process is gone; the page cache is dropped then, as after a boot.
int ServeLaunchList(int launch_done) {
  boost::shared_ptr<qves::DpHub> hub(new qves::DpHub(qves::EventService::Ptr()));
  if (!hub) {
    printf("dp hub create failed\n");
    return 0;
  }
  qves::SocketAddress addr("0.0.0.0", 10300);  // the hub keeps the bus on loopback
  if (!hub->Start(addr)) {
    printf("dp hub start failed\n");
    return 0;
  }
  supervisor::AppMonitor monitor(supervisor::kUserLaunchList);
  if (monitor.InitDpClient(qves::SocketAddress("127.0.0.1", 10300)) < 0) printf("InitDpClient failed\n");
  fflush(stdout);

  char byte;
  for (ssize_t n = 1; launch_done >= 0 && n != 0;) {
    n = read(launch_done, &byte, 1);
    if (n < 0 && errno != EINTR) break;
  }
  vsystem("echo 3 > /proc/sys/vm/drop_caches");
  for (;;) sleep(1);
}

}  // namespace

int main(int argc, char* argv[]) {
  Log_ClientInit(backtrace_init());
  app::App::DebugPrint(argc, argv);

  int keep_output = 1;
  int opt;
  while ((opt = qv_getopt(argc, argv, "d:")) != -1) {
    if (opt == 'd') keep_output = atoi(optarg);
  }

  // Nothing else writes the launch list while supervisor starts: what a killed writer left
  // behind is garbage.
  if (int n = qves::XFile::remove_stale_temps(supervisor::kUserLaunchList))
    printf("removed %d stale temporary files of %s\n", n, supervisor::kUserLaunchList);

  supervisor::Supervisor launcher;
  if (launcher.LoadConfigFile() < 0) {
    printf("LoadConfigFile failed\n");
    return -1;
  }

  // The service process is forked before any thread exists. It holds the read end of
  // `launch`; the write end closes when the launcher leaves (never inherited by programs).
  int launch[2] = {-1, -1};
  if (pipe2(launch, O_CLOEXEC) != 0) launch[0] = launch[1] = -1;
  fflush(stdout);
  fflush(stderr);
  pid_t service = fork();
  if (service == 0) {
    if (launch[1] >= 0) close(launch[1]);
    return ServeLaunchList(launch[0]);
  }
  if (launch[0] >= 0) close(launch[0]);
  if (service < 0) printf("fork failed, %s: no launch-list service\n", strerror(errno));

  if (launcher.RunReadPipe() < 0) {
    printf("RunReadPipe failed\n");
    return -1;
  }
  if (launcher.RunApps(keep_output != 0) < 0) {
    printf("RunApps failed\n");
    return -1;
  }
  fflush(stdout);
  fflush(stderr);
  // The reader thread may sit in a read of the FIFO: leave without joining it.
  _exit(0);
}
