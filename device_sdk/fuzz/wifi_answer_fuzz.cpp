// wpa_supplicant answers and /proc/net/dev text as the Wi-Fi family reads them.
#include "QvDeviceSDK_Wifi.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    qv_wifi_status_of(text.data(), text.size());
    long long rx = 0;
    qv_wifi_rx_packets(text.c_str(), &rx);
    return 0;
}
