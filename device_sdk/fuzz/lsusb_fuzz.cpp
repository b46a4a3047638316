// lsusb output as the 4G and Wi-Fi families read it.
#include "QvDeviceSDK_4G.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    qv_usb_ids_match(text.c_str(), Table_4G);
    char id[32];
    usb_id_of_line(text.c_str(), id, sizeof id);
    return 0;
}
