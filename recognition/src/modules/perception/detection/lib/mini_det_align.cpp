#include "perception/detection/lib/mini_det_align.h"

#include "common/frame/frame.h"
#include "common/frame/frame_opr.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"

namespace qvas {

bool det_align_mini_yolox::predict(std::shared_ptr<Frame> frame, int frn, const cv::Rect& region) {
  if (!inited_) {
    ALG_ERROR("ZbmPlateDetect not inited!");
    return false;
  }
  results_.clear();
  if (region.width < 0 || region.height < 0 || !frame) return false;
  TimeDurMs timer;
  if (!FrameOpr::AutoHwResize(frame, detect_runner_.frame(), region, false)) {
    ALG_ERROR("ZbmPlateDetect AutoHwResize failed");
    return false;
  }
  timer.getLastDur(true, "detector AutoHwResize");
  if (!detect_runner_.predict(true)) {
    ALG_ERROR("detect_runner_ predict failed");
    return false;
  }
  const Records rec = OutputRecords(0);
  ALG_WARN("detect_out_cnt %d", rec.count);
  RowRules rules;
  rules.region = true;
  rules.area = region;
  rules.count_kinds = true;
  std::map<int, int> counts;
  RowsToNodes(rec, *frame, frn, rules, &counts);
  ALG_WARN("%s", CountText(counts).c_str());
  return true;
}

}  // namespace qvas
