// Builds host model images in tests: a header from a few fields, packed as the format says.
#ifndef MI_IPU_TESTING_IMAGE_BUILDER_H_
#define MI_IPU_TESTING_IMAGE_BUILDER_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mi_ipu_testing {

struct OutDef {
  std::string name;
  std::vector<int> shape;  // NCHW
  std::string format = "f32";
  int row_pad = 0;
};

inline std::string HeaderJson(const std::string& backend, int h, int w,
                              const std::vector<OutDef>& outs, size_t payload, int frames = 0,
                              const std::string& input_name = "data") {
  std::string j = "{\"backend\":\"" + backend + "\",\"input\":{\"name\":\"" + input_name +
                  "\",\"shape\":[1," + std::to_string(h) + "," + std::to_string(w) +
                  ",3],\"format\":\"nv12\"},\"outputs\":[";
  for (size_t i = 0; i < outs.size(); ++i) {
    j += (i ? "," : "") + std::string("{\"name\":\"") + outs[i].name + "\",\"shape\":[";
    for (size_t k = 0; k < outs[i].shape.size(); ++k)
      j += (k ? "," : "") + std::to_string(outs[i].shape[k]);
    j += "],\"format\":\"" + outs[i].format + "\",\"row_pad\":" + std::to_string(outs[i].row_pad) +
         "}";
  }
  j += "],\"payload_size\":" + std::to_string(payload);
  if (frames) j += ",\"replay_frames\":" + std::to_string(frames);
  return j + "}";
}

inline std::vector<uint8_t> PackImage(const std::string& header, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> img = {'Q', 'V', 'I', 'P', 'U', 'I', 'M', '1'};
  const uint32_t n = uint32_t(header.size());
  for (int i = 0; i < 4; ++i) img.push_back(uint8_t(n >> (8 * i)));
  img.insert(img.end(), header.begin(), header.end());
  img.insert(img.end(), payload.begin(), payload.end());
  return img;
}

// A replay image: frames[f][o] holds the dense values of output o in frame f.
inline std::vector<uint8_t> ReplayImage(int h, int w, const std::vector<OutDef>& outs,
                                        const std::vector<std::vector<std::vector<float>>>& frames,
                                        const std::string& input_name = "data") {
  std::vector<uint8_t> payload;
  for (const auto& frame : frames)
    for (const auto& t : frame) {
      const size_t at = payload.size();
      payload.resize(at + t.size() * 4);
      std::memcpy(payload.data() + at, t.data(), t.size() * 4);
    }
  return PackImage(HeaderJson("replay", h, w, outs, payload.size(), int(frames.size()), input_name),
                   payload);
}

// Read callback over a byte vector, counting what the device asks for.
struct ImageSource {
  std::vector<uint8_t> bytes;
  size_t bytes_read = 0;
  int calls = 0;
  bool fail = false;
  static int Read(void* dst, int offset, int size, char* ctx) {
    auto* s = reinterpret_cast<ImageSource*>(ctx);
    s->calls++;
    if (s->fail || offset < 0 || size < 0 || size_t(offset) + size_t(size) > s->bytes.size())
      return -1;
    std::memcpy(dst, s->bytes.data() + offset, size_t(size));
    s->bytes_read += size_t(size);
    return 0;
  }
  char* ctx() { return reinterpret_cast<char*>(this); }
};

}  // namespace mi_ipu_testing

#endif  // MI_IPU_TESTING_IMAGE_BUILDER_H_
