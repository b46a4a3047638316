// Kernel command lines as the flash family reads them: both partition layouts, every flash type.
#include "QvDeviceSDK_Flash.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string line(reinterpret_cast<const char *>(data), size);
    qv_flash_layout_of(line.c_str());
    int32_t numbers[QV_LAYOUT1_PARTS];
    if (qv_flash_parse_layout1(line.c_str(), numbers) == 0) {
        for (int i = 0; i < QV_LAYOUT1_PARTS; ++i) qv_flash_layout1_index(numbers, i);
    }
    QvPartTable table;
    for (int type : {-1, 0, 2}) qv_flash_parse_layout2(line.c_str(), type, &table);
    return 0;
}
