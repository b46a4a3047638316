// Writes SEI records the way the analyzer does, in a camera sandbox: once before the media
// daemon has made the queue (refused, nothing created), then after making it as the daemon
// would. Prints what happened for the test that reads the segment.
#include <cstdio>
#include <cstring>

#include "cache/cowmr_queue.h"
#include "qv_venc/qv_venc.h"

int main() {
  const uint8_t data[] = "plate:AB123;x=10";
  const uint16_t len = static_cast<uint16_t>(strlen(reinterpret_cast<const char*>(data)));
  int before = SAL::InsertSEIData(0, 1000, "osd", 3, data, len);
  printf("BEFORE %d\n", before);
  cache::CowmrQueue daemon;
  if (!daemon.InitForWrite(SAL::QVVenc::kSeiQueueName, SAL::QVVenc::kSeiQueueDataSize)) {
    printf("CREATE failed\n");
    return 1;
  }
  const uint64_t pts = 1234567890123ULL;
  int after = SAL::InsertSEIData(0, pts, "plate_overlay1", 14, data, len);
  printf("AFTER %d\nPTS %llu\n", after, static_cast<unsigned long long>(pts));
  return 0;
}
