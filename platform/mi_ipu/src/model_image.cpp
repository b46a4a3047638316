#include "mi_ipu/model_image.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace mi_ipu {

namespace {

constexpr size_t kMaxOutputs = MI_IPU_MAX_OUTPUT_TENSOR_CNT;
constexpr size_t kMaxNameBytes = MI_IPU_MAX_TENSOR_NAME_LEN - 1;
constexpr size_t kMaxOutputDims = 4;

bool Fail(std::string* err, const std::string& why) {
  if (err) *err = why;
  return false;
}

// A JSON integer in [lo, hi]; jsoncpp's isUInt64 also accepts whole doubles, which we refuse.
bool ReadUInt(const Json::Value& v, uint64_t lo, uint64_t hi, uint64_t* out) {
  if (!v.isIntegral() || !v.isUInt64()) return false;
  const uint64_t x = v.asUInt64();
  if (x < lo || x > hi) return false;
  *out = x;
  return true;
}

bool ReadName(const Json::Value& v, std::string* out) {
  if (!v.isString()) return false;
  std::string s = v.asString();
  if (s.empty() || s.size() > kMaxNameBytes || s.find('\0') != std::string::npos) return false;
  *out = std::move(s);
  return true;
}

}  // namespace

uint64_t OutputSpec::Elements() const {
  uint64_t n = 1;
  for (uint32_t d : shape) n *= d;
  return n;
}
uint32_t OutputSpec::ElementBytes() const { return format == MI_IPU_FORMAT_U8 ? 1 : 4; }
uint32_t OutputSpec::StrideBytes() const {
  return (shape.back() + row_pad) * ElementBytes();
}
uint64_t OutputSpec::Rows() const { return Elements() / shape.back(); }
uint64_t OutputSpec::BufferBytes() const {
  const uint64_t raw = Rows() * StrideBytes();
  return (raw + kBufferAlign - 1) / kBufferAlign * kBufferAlign;
}

bool ParseImagePrefix(const uint8_t* data, size_t size, uint32_t* header_bytes, std::string* err) {
  if (size < kPrefixBytes) return Fail(err, "image shorter than its prefix");
  if (std::memcmp(data, kImageMagic, sizeof kImageMagic) != 0) return Fail(err, "bad magic");
  const uint32_t n = uint32_t(data[8]) | uint32_t(data[9]) << 8 | uint32_t(data[10]) << 16 |
                     uint32_t(data[11]) << 24;
  if (n == 0 || n > kMaxHeaderBytes) return Fail(err, "header length out of range");
  *header_bytes = n;
  return true;
}

bool ParseModelHeader(const uint8_t* data, size_t size, ModelHeader* out, std::string* err) {
  if (size == 0 || size > kMaxHeaderBytes) return Fail(err, "header length out of range");
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string perr;
  const char* begin = reinterpret_cast<const char*>(data);
  // jsoncpp throws past its nesting limit instead of failing the parse.
  bool parsed = false;
  try {
    parsed = reader->parse(begin, begin + size, &root, &perr);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) return Fail(err, "header is not JSON");
  if (!root.isObject()) return Fail(err, "header is not an object");

  ModelHeader h;
  h.header_bytes = uint32_t(size);
  const Json::Value& backend = root["backend"];
  if (!backend.isString()) return Fail(err, "backend missing");
  if (backend.asString() == "onnx") {
    h.backend = Backend::kOnnx;
  } else if (backend.asString() == "replay") {
    h.backend = Backend::kReplay;
  } else if (backend.asString() == "echo") {
    h.backend = Backend::kEcho;
  } else {
    return Fail(err, "unknown backend");
  }

  const Json::Value& in = root["input"];
  if (!in.isObject()) return Fail(err, "input missing");
  if (!ReadName(in["name"], &h.input_name)) return Fail(err, "input name invalid");
  if (!in["format"].isString() || in["format"].asString() != "nv12")
    return Fail(err, "input format must be nv12");
  const Json::Value& ishape = in["shape"];
  if (!ishape.isArray() || ishape.size() != 4) return Fail(err, "input shape must be [1,H,W,3]");
  uint64_t n = 0, ih = 0, iw = 0, ic = 0;
  if (!ReadUInt(ishape[0], 1, 1, &n) || !ReadUInt(ishape[1], 2, kMaxInputSide, &ih) ||
      !ReadUInt(ishape[2], 2, kMaxInputSide, &iw) || !ReadUInt(ishape[3], 3, 3, &ic) ||
      ih % 2 != 0 || iw % 2 != 0)
    return Fail(err, "input shape must be [1,H,W,3] with even H and W");
  h.input_height = uint32_t(ih);
  h.input_width = uint32_t(iw);

  const Json::Value& outs = root["outputs"];
  if (!outs.isArray() || outs.empty() || outs.size() > kMaxOutputs)
    return Fail(err, "outputs must list 1 to 61 tensors");
  uint64_t replay_frame_bytes = 0;
  for (Json::ArrayIndex i = 0; i < outs.size(); ++i) {
    const Json::Value& o = outs[i];
    if (!o.isObject()) return Fail(err, "output entry is not an object");
    OutputSpec desc;
    if (!ReadName(o["name"], &desc.name)) return Fail(err, "output name invalid");
    for (const OutputSpec& prev : h.outputs)
      if (prev.name == desc.name) return Fail(err, "duplicate output name");
    const Json::Value& s = o["shape"];
    if (!s.isArray() || s.empty() || s.size() > kMaxOutputDims)
      return Fail(err, "output shape must have 1 to 4 dimensions");
    uint64_t elements = 1;
    for (const Json::Value& d : s) {
      uint64_t x = 0;
      if (!ReadUInt(d, 1, kMaxOutputElements, &x)) return Fail(err, "output dimension invalid");
      elements *= x;
      if (elements > kMaxOutputElements) return Fail(err, "output too large");
      desc.shape.push_back(uint32_t(x));
    }
    const Json::Value& f = o["format"];
    if (!f.isString()) return Fail(err, "output format missing");
    if (f.asString() == "f32") {
      desc.format = MI_IPU_FORMAT_FP32;
    } else if (f.asString() == "u8") {
      desc.format = MI_IPU_FORMAT_U8;
    } else {
      return Fail(err, "output format must be f32 or u8");
    }
    uint64_t pad = 0;
    if (o.isMember("row_pad") && !ReadUInt(o["row_pad"], 0, kMaxRowPad, &pad))
      return Fail(err, "row_pad invalid");
    desc.row_pad = uint32_t(pad);
    replay_frame_bytes += elements * 4;
    h.outputs.push_back(std::move(desc));
  }

  if (!ReadUInt(root["payload_size"], 0, kMaxPayloadBytes, &h.payload_size))
    return Fail(err, "payload_size invalid");
  switch (h.backend) {
    case Backend::kOnnx:
      if (h.payload_size == 0) return Fail(err, "onnx image without payload");
      break;
    case Backend::kReplay: {
      uint64_t frames = 0;
      if (!ReadUInt(root["replay_frames"], 1, kMaxReplayFrames, &frames))
        return Fail(err, "replay_frames invalid");
      h.replay_frames = uint32_t(frames);
      if (h.payload_size != frames * replay_frame_bytes)
        return Fail(err, "replay payload size does not match the outputs");
      break;
    }
    case Backend::kEcho:
      if (h.payload_size != 0) return Fail(err, "echo image carries no payload");
      if (h.outputs[0].Elements() != uint64_t(h.input_width) * h.input_height)
        return Fail(err, "echo output 0 must hold H x W elements");
      break;
  }
  *out = std::move(h);
  return true;
}

bool ParseModelImage(const uint8_t* data, size_t size, ModelHeader* out, std::string* err) {
  uint32_t hb = 0;
  if (!ParseImagePrefix(data, size, &hb, err)) return false;
  if (size - kPrefixBytes < hb) return Fail(err, "image shorter than its header");
  ModelHeader h;
  if (!ParseModelHeader(data + kPrefixBytes, hb, &h, err)) return false;
  if (size - h.HeaderEnd() < h.payload_size) return Fail(err, "image shorter than its payload");
  *out = std::move(h);
  return true;
}

}  // namespace mi_ipu
