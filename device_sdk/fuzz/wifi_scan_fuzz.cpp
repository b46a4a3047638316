// Scan event streams as a wireless driver hands them over, for both pointer-event forms.
#include "QvDeviceSDK_Wifi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int32_t freqs[2][2] = {{24120000, 0x00010001}, {24370000, 0x00060001}};
    static QvWifiScanEntry out[16];
    for (int version : {16, 22}) {
        qv_wifi_parse_scan(data, size, version, freqs, 2, out, 16);
    }
    return 0;
}
