// SNTP answers as they come off the network, checked against the request this process sent.
#include "QvDeviceSDK_Eth.h"
#include "QvDeviceSDK_EthPriv.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = (ntp_send_init(), true);
    (void)once;
    int64_t secs = 0;
    qv_sntp_check_answer(data, size, qv_ntp_request(), &secs);
    // The same answer once more, with its origin made to match.
    if (size >= 48 && size < 4096) {
        unsigned char copy[4096];
        memcpy(copy, data, size);
        memcpy(copy + 24, qv_ntp_request() + 40, 8);
        qv_sntp_check_answer(copy, size, qv_ntp_request(), &secs);
    }
    return 0;
}
