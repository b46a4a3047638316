#include "perception/recognition/plate/CN/plate_rec_cn_impl.h"

#include <cstring>

#include "common/frame/frame.h"
#include "common/frame/frame_opr.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"
#include "perception/recognition/plate/plate_recog_base.h"

namespace qvas {

const char* const kCnRecogModel = "kmr_rec_optimizd_20230804_64x128_v120";
const char* const kCnRecogModelQuick = "kmr_rec_optimizd_20230803_64x128_v120";

namespace {

// Dense copy of an output with at least `want` floats; empty when the network gave fewer (a
// model with other output shapes must not make the decoder read past the tensor).
std::vector<float> DenseOutput(const qv_DST_BLOB_S& o, size_t want) {
  const size_t rows = size_t(o.num) * o.channels * o.height;
  const size_t w = o.width;
  if (o.u64VirAddr == 0 || o.type != QV_DST_BLOB_FLOAT || rows * w < want || o.stride < w * 4) return {};
  std::vector<float> out(rows * w);
  const auto* base = reinterpret_cast<const uint8_t*>(uintptr_t(o.u64VirAddr));
  for (size_t r = 0; r < rows; ++r) std::memcpy(&out[r * w], base + r * o.stride, w * 4);
  return out;
}

}  // namespace

bool plate_recog_atom_cn::init(const std::string& model_dir, KMR_REC_TYPE type) {
  rec_type = type;
  model_name = kCnRecogModel;
  if (!runner_pkg.Init(model_dir, model_name)) {
    ALG_ERROR("kmr_recog init failed");
    return false;
  }
  return true;
}

bool plate_recog_atom_cn::init(KMR_REC_TYPE type) {
  rec_type = type;
  model_name = kCnRecogModelQuick;
  if (!runner_pkg.Init(model_name)) {
    ALG_ERROR("kmr_recog init failed");
    return false;
  }
  return true;
}

bool plate_recog_atom_cn::predict(std::shared_ptr<Frame> plate, KmrPlateResult& result) {
  // A failed resize would leave the previous plate in the input: read nothing instead.
  if (!plate || !FrameOpr::AutoHwResize(plate, runner_pkg.frame(), false)) {
    ALG_WARN("PlateRecogCN resize failed");
    return false;
  }
  if (!runner_pkg.predict(false)) {  // the raw outputs: characters, then types
    ALG_WARN("recog_runner_ predict failed");
    return false;
  }
  const std::vector<float> chars =
      DenseOutput(runner_pkg.outputs()[0], size_t(PlateCN_2308::kCharClasses) * cn_decode::kSteps);
  const std::vector<float> types = DenseOutput(runner_pkg.outputs()[1], PlateCN_2308::kPlateTypes);
  if (chars.empty() || types.empty()) {
    ALG_WARN("recog_runner_ predict failed");
    return false;
  }
  TimeDurMs post;
  decoder.GetPlateStr(chars.data(), types.data());
  post.getLastDur(true, "kmr post process", LP_LEVEL_INFO);
  ALG_INFO("plate \"%s\", plate_chars.size()%d", decoder.plate.c_str(), static_cast<int>(decoder.chars.size()));
  CvtPlateLicense(decoder.chars, decoder.char_scores, result.license);
  int type_index = decoder.plate_type_idx;
  FixPlateType(result.license, type_index);
  decoder.plate_type_idx = type_index;
  CvtPlateColor(decoder.plate_color_idx, type_index, result.color);
  CvtPlateTypeCN(type_index, decoder.plate_layer_idx, decoder.plate_color_idx, result.plate_type, result.ext_type);
  result.confidence = result.license.confidence != 0 ? result.license.confidence
                                                     : static_cast<int32_t>(decoder.type_score * 100);
  return decoder.is_legal != 0;
}

}  // namespace qvas
