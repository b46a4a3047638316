// dp_hub: brings up the message bus and the configuration store that every daemon needs.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "qves/log.h"
#include "cache/kvdb.h"
#include "qves/dp_hub.h"
#include "qves/process.h"

#define HUB_ASSERT(cond, ret)                                                                     \
  do {                                                                                            \
    if (cond) {                                                                                   \
      __sys_log("MOD_EB", 3, "dp_hub_main", "main", __LINE__,                                     \
                "ASSERT (" #cond ") is true, then return " #ret);                                 \
      return ret;                                                                                 \
    }                                                                                             \
  } while (0)

int main(int argc, char* argv[]) {
  printf("dp hub compile %s %s\n", __DATE__, __TIME__);
  bool bret = Log_ClientInit(backtrace_init()) != 0;
  HUB_ASSERT((false == bret), -2);
  app::App::DebugPrint(argc, argv);

  int opt;
  while ((opt = qv_getopt(argc, argv, "p:w:h")) != -1) {
    if (opt == 'p') {
      int level = atoi(optarg);
      printf("%s[%d] log output level %d\n", "main", 61, level);
      Log_DbgAllSetLevel(level);
    }
  }

  boost::shared_ptr<qves::DpHub> dp_hub(new qves::DpHub(qves::EventService::Ptr()));
  HUB_ASSERT((NULL == dp_hub), -6);
  bret = dp_hub->Start(qves::SocketAddress("0.0.0.0", 6101));
  HUB_ASSERT((false == bret), -7);
  printf("dp hub: message bus serving on port 6101\n");
  fflush(stdout);

  qves::EventService::Ptr mq_srv = qves::EventService::CreateCurrentEventService("kvdb_server");
  HUB_ASSERT((NULL == mq_srv), -5);
  boost::shared_ptr<cache::KvdbServer> kvdb(new cache::KvdbServer(mq_srv));
  kvdb->Start();

  app::App::AppRunFinish();
  for (;;) mq_srv->Run();
}
