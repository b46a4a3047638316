#include "track/lib/regist_prop.h"

namespace qvas {

const std::vector<std::string> regist_prop_names = {
    "car_plate", "car_head",  "car_tail", "car_chassis",   "car_slide_window", "car_end_window",
    "car_top",   "car_body",  "car_fake_plate_obj", "ped_head", "ped_body", "non_vehicle",
    "traffic_cone", "shopping_cart", "shopping_basket", "bowei", "unknow_prop"};

const std::vector<std::string> VtyFmtLst = {"enc err num :%d", "rt num :%d", "grab num :%s", "lost id :%s"};

const std::string& RegistPropName(int code) {
  if (code < 0 || code >= kRegistPropCount) return regist_prop_names[unknow_prop];
  return regist_prop_names[size_t(code)];
}

}  // namespace qvas
