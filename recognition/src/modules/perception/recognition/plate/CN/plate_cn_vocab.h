// Class lists of the Chinese plate recognition networks: a list position is the network's class
// number, so no entry may move.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace PlateCN_2308 {
constexpr int kCharClasses = 86;   // the last is the separator "-"
constexpr int kPlateTypes = 40;
extern const std::array<std::string, kCharClasses> plate_chars;
extern const std::array<std::string, kPlateTypes> plate_types;
extern const std::array<std::string, 5> plate_colors;   // 白色 黄色 黑色 蓝色 绿色
extern const std::array<std::string, 2> plate_layers;   // 单层 双层
extern const std::array<int32_t, kPlateTypes> type_color_index;
extern const std::array<int32_t, kPlateTypes> type_layer_index;
}  // namespace PlateCN_2308

namespace PlateCN_2309 {
constexpr int kCharClasses = 89;   // adds 危 险 品 before the separator
constexpr int kPlateTypes = 41;    // adds the BYD non-standard green plate
constexpr int kColorClasses = 5;
extern const std::array<std::string, kCharClasses> plate_chars;
extern const std::array<std::string, kPlateTypes> plate_types;
extern const std::array<std::string, 5> plate_colors;
extern const std::array<std::string, 2> plate_layers;
extern const std::array<int32_t, kPlateTypes> type_color_index;
extern const std::array<int32_t, kPlateTypes> type_layer_index;
}  // namespace PlateCN_2309
