// supervisor: the first program of the camera software.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app_monitor.h"
#include "qves/log.h"
#include "qves/dp_hub.h"
#include "qves/process.h"
#include "supervisor.h"

int main(int argc, char* argv[]) {
  Log_ClientInit(backtrace_init());
  app::App::DebugPrint(argc, argv);

  int keep_output = 1;
  int opt;
  while ((opt = qv_getopt(argc, argv, "d:")) != -1) {
    if (opt == 'd') keep_output = atoi(optarg);
  }

  supervisor::Supervisor launcher;
  if (launcher.LoadConfigFile() < 0) {
    printf("LoadConfigFile failed\n");
    return -1;
  }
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
  // The parent's reader thread may sit in a read of the FIFO: leave without joining it.
  if (fork() != 0) _exit(0);

  // The child keeps the launch-list service.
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

  vsystem("echo 3 > /proc/sys/vm/drop_caches");
  for (;;) sleep(1);
}
