#include "perception/recognition/plate/CN/plate_cn_vocab.h"

#define CN_COMMON_CHARS                                                                           \
  "京", "沪", "津", "渝", "鄂", "黑", "吉", "辽", "冀", "晋", "鲁", "苏", "浙", "皖", "闽", "赣",  \
      "豫", "湘", "粤", "川", "云", "甘", "青", "贵", "琼", "蒙", "新", "桂", "宁", "藏", "港",     \
      "澳", "陕", "应", "急", "民", "航", "警", "学", "使", "领", "挂", "A", "B", "C", "D", "E",   \
      "F", "G", "H", "J", "K", "L", "M", "N", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y",   \
      "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "机", "场", "民航", "电", "厂", "内", \
      "厂内", "场内", "渣"

#define CN_COMMON_TYPES                                                                          \
  "非车牌", "单层白色武警车牌", "单层白色警车车牌", "单层黑色香港进出中国大陆车牌",              \
      "单层黑色澳门进出中国大陆车牌", "单层绿色民航车牌", "单层黄色教练车牌", "单层白色应急车牌", \
      "单层白色军车牌", "单层黑色领馆车牌", "单层黑色使馆车牌", "单层绿色新能源小车牌",           \
      "单层绿色新能源大车牌", "单层蓝色普通车牌", "单层黄色普通车牌", "单层黑色黑牌小汽车",       \
      "双层黄色普通车牌", "双层白色武警车牌", "双层白色军车牌", "双层黄色挂车牌",                 \
      "单层白色香港车牌", "双层白色香港车牌", "单层黑色澳门车牌", "双层黑色澳门车牌",             \
      "单层绿色机场车牌", "单层白色非营运燃油车牌", "单层白色营运燃油车牌",                       \
      "单层白色政府机关燃油车牌", "单层白色非营运新能源车牌", "单层白色营运新能源车牌",           \
      "单层白色政府机关新能源车牌", "双层白色警车牌", "单层绿色电字车牌", "双层绿色农用车牌",     \
      "单层场/厂内绿色车牌", "单层场/厂内蓝色车牌", "单层场/厂内黄色车牌", "单层蓝色渣土车牌",   \
      "单层黄色渣土车牌", "单层白色临时车牌"

#define CN_COMMON_COLORS \
  0, 0, 0, 2, 2, 4, 1, 0, 0, 2, 2, 4, 4, 3, 1, 2, 1, 0, 0, 1, 0, 0, 2, 2, 4, 0, 0, 0, 0, 0, 0, 0, \
      4, 4, 4, 3, 1, 3, 1, 0
#define CN_COMMON_LAYERS \
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, \
      0, 1, 0, 0, 0, 0, 0, 0

namespace PlateCN_2308 {
const std::array<std::string, kCharClasses> plate_chars = {CN_COMMON_CHARS, "-"};
const std::array<std::string, kPlateTypes> plate_types = {CN_COMMON_TYPES};
const std::array<std::string, 5> plate_colors = {"白色", "黄色", "黑色", "蓝色", "绿色"};
const std::array<std::string, 2> plate_layers = {"单层", "双层"};
const std::array<int32_t, kPlateTypes> type_color_index = {CN_COMMON_COLORS};
const std::array<int32_t, kPlateTypes> type_layer_index = {CN_COMMON_LAYERS};
}  // namespace PlateCN_2308

namespace PlateCN_2309 {
const std::array<std::string, kCharClasses> plate_chars = {CN_COMMON_CHARS, "危", "险", "品", "-"};
const std::array<std::string, kPlateTypes> plate_types = {CN_COMMON_TYPES, "单层绿色BYD非标车牌"};
const std::array<std::string, 5> plate_colors = {"白色", "黄色", "黑色", "蓝色", "绿色"};
const std::array<std::string, 2> plate_layers = {"单层", "双层"};
const std::array<int32_t, kPlateTypes> type_color_index = {CN_COMMON_COLORS, 4};
const std::array<int32_t, kPlateTypes> type_layer_index = {CN_COMMON_LAYERS, 0};
}  // namespace PlateCN_2309
