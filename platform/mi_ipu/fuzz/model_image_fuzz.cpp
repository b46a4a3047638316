// Model images arrive by cloud upgrade: the parser must never crash, and an image it accepts
// must describe buffers whose sizes add up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mi_ipu/model_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mi_ipu::ModelHeader h;
  std::string err;
  if (!mi_ipu::ParseModelImage(data, size, &h, &err)) return 0;
  if (h.ImageBytes() > size || h.outputs.empty()) std::abort();
  for (const mi_ipu::OutputSpec& o : h.outputs)
    if (o.BufferBytes() < o.Rows() * o.StrideBytes() || o.Elements() > mi_ipu::kMaxOutputElements)
      std::abort();
  return 0;
}
