// JPEG pictures reach the software decoder from the network video source: any bytes must be
// decoded into the decoder's buffer or refused, never read or written out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "mi/mi_test.h"
#include "qv_jpeg/qv_jpeg.h"

namespace {

SAL::QVSoftJpeg* Codec() {
  static SAL::QVSoftJpeg* codec = [] {
    // A media-memory domain of this process, removed at exit.
    setenv("MI_SHM_DOMAIN", ("fuzz" + std::to_string(getpid())).c_str(), 1);
    atexit([] { mi_test::DestroyDomain(); });
    auto* c = new SAL::QVSoftJpeg;
    if (c->InitDec(0, {320, 240}, SAL::QV_PIXEL_FORMAT_NV12, nullptr) != 0) std::abort();
    return c;
  }();
  return codec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SAL::QVJpeg::QVJpegData jpeg;
  jpeg.data.assign(data, data + size);
  jpeg.size = static_cast<uint32_t>(size);
  if (Codec()->Decode(&jpeg, 0, 0) == 0) {
    SAL::QVVideoFrameInfo f;
    if (Codec()->GetDecodeFrame(&f, 0) != 0 || f.width > 320 || f.height > 240) std::abort();
    Codec()->ReleaseDecodeFrame(&f);
  }
  return 0;
}
