#include "sensor_config.h"

#include <nlohmann/json.hpp>

namespace mi_sensor {
namespace {

using nlohmann::json;

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// An unsigned member within [lo, hi]; `def` when absent.
bool GetUint(const json& obj, const char* key, uint32_t lo, uint32_t hi, uint32_t def, uint32_t* out,
             std::string* error) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    *out = def;
    return true;
  }
  if (!it->is_number_integer() && !it->is_number_unsigned())
    return Fail(error, std::string("\"") + key + "\" is not an integer");
  long long v = it->get<long long>();
  if (v < static_cast<long long>(lo) || v > static_cast<long long>(hi))
    return Fail(error, std::string("\"") + key + "\" out of range");
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParsePort(const json& j, PortConfig* pc, std::string* error) {
  if (!j.is_object()) return Fail(error, "port is not an object");
  auto mod = j.find("module");
  if (mod == j.end() || !mod->is_string()) return Fail(error, "\"module\" missing");
  std::string m = mod->get<std::string>();
  uint32_t dev, chn, port;
  if (!GetUint(j, "device", 0, 15, 0, &dev, error) || !GetUint(j, "channel", 0, 15, 0, &chn, error) ||
      !GetUint(j, "port", 0, 4, 0, &port, error))
    return false;
  if (m == "vpe") {
    if (dev != 0) return Fail(error, "vpe ports are on device 0");
    pc->port = {E_MI_MODULE_ID_VPE, 0, chn, port};
  } else if (m == "ldc") {
    if (port != 0) return Fail(error, "ldc channels have port 0 only");
    pc->port = {E_MI_MODULE_ID_LDC, dev, chn, 0};
  } else {
    return Fail(error, "unknown module \"" + m + "\"");
  }
  auto size = j.find("size");
  if (size == j.end() || !size->is_object()) return Fail(error, "\"size\" missing");
  if (!GetUint(*size, "width", kMinSide, kMaxSide, 0, &pc->width, error) ||
      !GetUint(*size, "height", kMinSide, kMaxSide, 0, &pc->height, error))
    return false;
  if (pc->width == 0 || pc->height == 0) return Fail(error, "\"size\" needs width and height");
  if ((pc->width | pc->height) & 1) return Fail(error, "width and height must be even");
  if (!GetUint(j, "fps", 0, kMaxFps, 25, &pc->fps, error) ||
      !GetUint(j, "depth", 1, kMaxDepth, 3, &pc->depth, error))
    return false;
  auto src = j.find("source");
  if (src == j.end()) {
    pc->source = SourceKind::kPattern;
    return true;
  }
  if (!src->is_object()) return Fail(error, "\"source\" is not an object");
  auto type = src->find("type");
  if (type == src->end() || !type->is_string()) return Fail(error, "\"source\" needs a \"type\"");
  std::string t = type->get<std::string>();
  const char* path_key = "path";
  if (t == "pattern") {
    pc->source = SourceKind::kPattern;
    return true;
  } else if (t == "images") {
    pc->source = SourceKind::kImages;
  } else if (t == "nv12") {
    pc->source = SourceKind::kNv12File;
  } else if (t == "ffmpeg") {
    pc->source = SourceKind::kFfmpeg;
    path_key = "input";
  } else {
    return Fail(error, "unknown source type \"" + t + "\"");
  }
  auto p = src->find(path_key);
  if (p == src->end() || !p->is_string() || p->get<std::string>().empty())
    return Fail(error, std::string("source needs \"") + path_key + "\"");
  pc->path = p->get<std::string>();
  if (pc->path.size() > kMaxPathBytes || pc->path.find('\0') != std::string::npos)
    return Fail(error, "source path too long or not text");
  // ffmpeg reads options from arguments that start with '-'; an input is never one.
  if (pc->source == SourceKind::kFfmpeg && pc->path[0] == '-') return Fail(error, "ffmpeg input starts with '-'");
  return true;
}

}  // namespace

bool ParseSensorConfig(const std::string& text, std::vector<PortConfig>* ports, std::string* error) {
  ports->clear();
  if (text.size() > kMaxConfigBytes) return Fail(error, "file too large");
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return Fail(error, "not a JSON object");
  auto list = root.find("ports");
  if (list == root.end() || !list->is_array()) return Fail(error, "\"ports\" is not an array");
  if (list->size() > kMaxPorts) return Fail(error, "too many ports");
  std::vector<PortConfig> out;
  for (const json& j : *list) {
    PortConfig pc;
    if (!ParsePort(j, &pc, error)) return false;
    for (const PortConfig& o : out) {
      if (o.port.eModId == pc.port.eModId && o.port.u32DevId == pc.port.u32DevId &&
          o.port.u32ChnId == pc.port.u32ChnId && o.port.u32PortId == pc.port.u32PortId)
        return Fail(error, "port listed twice");
    }
    out.push_back(pc);
  }
  *ports = std::move(out);
  return true;
}

}  // namespace mi_sensor
