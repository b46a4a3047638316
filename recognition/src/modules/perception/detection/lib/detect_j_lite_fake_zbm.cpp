#include "perception/detection/lib/detect_j_lite_fake_zbm.h"

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"
#include "common/geometry/geometry.h"

namespace qvas {

bool detect_j_lite_fake::PredictAntifake(const std::shared_ptr<Frame>& frame, int frn, bool antifake,
                                         bool fake_objects) {
  results_.clear();
  TimeDurMs timer;
  if (!inited_) {
    ALG_ERROR("ZbmPlateDetect not inited!");
    return false;
  }
  if (!RunNetwork(frame)) return false;
  const Records rec = OutputRecords(0);
  ALG_WARN("detect_out_cnt %d", rec.count);
  timer.getLastDur();
  RowRules rules;
  rules.antifake = antifake;
  rules.count_kinds = true;
  std::map<int, int> counts;
  RowsToNodes(rec, *frame, frn, rules, &counts);
  timer.getLastDur(true, "after_process");
  const std::string text = CountText(counts);
  if (fake_objects) {
    for (const auto& f : results_) {
      if (f->type != car_fake_plate_obj) continue;
      for (const auto& p : results_)
        if (p->type == car_plate && RectAInRectB(p->pos, f->pos)) p->is_real = 0;
    }
    std::vector<std::shared_ptr<PBase>> kept;
    for (auto& n : results_)
      if (n->type != car_fake_plate_obj) kept.push_back(n);
    results_.swap(kept);
  }
  ALG_WARN("%s", text.c_str());
  return true;
}

bool detect_j_lite_fake::predict(std::shared_ptr<Frame> frame, int frn) {
  return PredictAntifake(frame, frn, true, false);
}

}  // namespace qvas
