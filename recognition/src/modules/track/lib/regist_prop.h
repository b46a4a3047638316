// Object property kinds (what a detection or a vehicle property is) with their names, and the
// algorithm manager's statistic formats. Built at load, read-only afterwards.
#pragma once

#include <string>
#include <vector>

namespace qvas {

// The code is the index of the kind's name in regist_prop_names.
enum RegistProp : int {
  car_plate = 0,
  car_head = 1,          // front of a vehicle
  car_tail = 2,          // rear of a vehicle
  car_chassis = 3,
  car_slide_window = 4,  // side window
  car_end_window = 5,    // front or rear window
  car_top = 6,
  car_body = 7,          // whole vehicle
  car_fake_plate_obj = 8,  // marks the plates inside it as not real
  ped_head = 9,
  ped_body = 10,
  non_vehicle = 11,      // non-motor vehicle
  traffic_cone = 12,
  shopping_cart = 13,
  shopping_basket = 14,
  bowei = 15,            // parking bay
  unknow_prop = 16,      // none of the others
};

constexpr int kRegistPropCount = 17;  // codes 0 to 16

// The 17 kind names in code order.
extern const std::vector<std::string> regist_prop_names;
// The statistic formats by statistic code 0 to 3.
extern const std::vector<std::string> VtyFmtLst;

// Name of a kind; "unknow_prop" for a code outside 0 to 16.
const std::string& RegistPropName(int code);

}  // namespace qvas
