// The Chinese recognition atom: runs the plate recognition network on an aligned plate frame and
// turns its outputs, through the decoder, into a plate result.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modules/perception/base/lib/qvnn_runner_pk/qvnn_runner_pk.h"
#include "perception/recognition/plate/CN/plate_cn_decoder.h"
#include "perception/recognition/plate/plate_result.h"

namespace qvas {

class Frame;

// Plate families (0 Chinese, 11 Chinese with dangerous-goods marks; others per country).
enum KMR_REC_TYPE : int32_t {
  KMR_REC_CN = 0,
  KMR_REC_CN_DANGER = 11,
};

// Network names of the Chinese recognition atom: from a model folder, and without one.
extern const char* const kCnRecogModel;       // "kmr_rec_optimizd_20230804_64x128_v120"
extern const char* const kCnRecogModelQuick;  // "kmr_rec_optimizd_20230803_64x128_v120"

class plate_reocg_atom_base {
 public:
  virtual ~plate_reocg_atom_base() = default;
  virtual bool init(const std::string& model_dir, KMR_REC_TYPE type) = 0;
  // Initialisation without a folder; the base has none.
  virtual bool init(KMR_REC_TYPE) { return false; }
  // Reads the plate frame into result; true when the reading is legal.
  virtual bool predict(std::shared_ptr<Frame> plate, KmrPlateResult& result) = 0;
  virtual std::string getModelName() { return model_name; }

  QvnnRunnerPkg runner_pkg;
  KMR_REC_TYPE rec_type = KMR_REC_CN;
  std::string model_name;
  uint8_t flip = 0;
};

class plate_recog_atom_cn : public plate_reocg_atom_base {
 public:
  bool init(const std::string& model_dir, KMR_REC_TYPE type) override;
  bool init(KMR_REC_TYPE type) override;
  bool predict(std::shared_ptr<Frame> plate, KmrPlateResult& result) override;

  PlateCN_2308::PlateRecognition<float> decoder;
};

}  // namespace qvas
