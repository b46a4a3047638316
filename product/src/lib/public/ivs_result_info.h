// Result records that travel between the daemons, and their packed form.
//
// A result crosses processes as the 552 raw bytes of IVS_RESULT_PARAM followed
// by a compact JSON text with the variable parts (plates, vehicle data, flags).
// The fixed records are copied byte for byte, so their layout is frozen (see
// the static_asserts at the end of this file); the target is 32-bit ARM, so
// nothing here may hold a pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include <json/value.h>

struct QV_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    QV_RECT() : left(0), top(0), right(0), bottom(0) {}
};

struct QV_TIMEVAL {
    uint32_t uTVSec;   // seconds since the epoch
    uint32_t uTVUSec;  // microseconds

    QV_TIMEVAL() : uTVSec(0), uTVUSec(0) {}
};

// Vehicle brand, type and model; all ones means unknown.
struct CarBrand {
    uint8_t brand;
    uint8_t type;
    uint16_t model;

    CarBrand() : brand(0xFF), type(0xFF), model(0xFFFF) {}
};

// Broken-down local time.
struct _QvBDTime {
    uint8_t sec;
    uint8_t min;
    uint8_t hour;
    uint8_t mday;
    uint8_t mon;    // 1..12
    uint8_t msec;   // low 8 bits of the millisecond count
    uint8_t pad0[2];
    int32_t year;   // full year, e.g. 2024
    uint8_t pad1[4];

    _QvBDTime();

    // Local broken-down time of `sec` (seconds since the epoch); msec is
    // usec / 1000 truncated to one byte. Always true.
    bool assign(std::time_t sec, uint32_t usec = 0);
    // The same for the current time of day.
    bool getLocaltime();
    // Milliseconds since the epoch of the local time held here; 0 when year,
    // month or day is 0.
    uint64_t timestamp() const;
};

// One plate result, 168 bytes.
struct TH_PlateResult {
    char license[16];        // plate text, NUL-terminated
    char color[8];           // plate colour name
    int32_t nColor;          // plate colour code
    int32_t nType;           // plate type code
    int32_t nConfidence;
    int32_t nBright;
    int32_t nDirection;
    QV_RECT rcLocation;      // plate rectangle
    int32_t nTimeUsed;       // recognition time, 0 when not measured
    QV_TIMEVAL tvPTS;        // time of the result
    int32_t trigType;
    uint8_t carBright;
    uint8_t carColor;        // vehicle colour code, 255 unknown
    uint8_t reserved0;
    uint8_t wcResult;        // white-list result
    uint32_t uId;            // result id
    _QvBDTime bdTime;        // local broken-down form of tvPTS
    uint8_t isEncrypt;
    uint8_t trueWidth;
    uint8_t distance;
    uint8_t isFake;
    QV_RECT struCarLocation; // vehicle rectangle
    CarBrand carBrand;
    uint8_t reserved2[20];
    uint8_t licenseExtType;
    uint8_t pad0[3];
    uint32_t triggerTimeMs;  // millisecond clock at the start of the trigger
    uint8_t ruleId;
    char reserved1[15];

    // All zero, the no-car text as license, vehicle colour and brand unknown.
    TH_PlateResult();

    void dumpInfo(const char* prefix) const;
};

// The fixed part of a result, 552 bytes.
struct IVS_RESULT_PARAM {
    TH_PlateResult plateResult;
    char imgPath[128];          // scene image
    char imgSDPath[128];        // scene image as stored on the SD card
    char imgFragmentPath[128];  // plate close-up image

    IVS_RESULT_PARAM();

    void dumpInfo(const char* prefix) const;
};

// One plate of a result (kept in memory only; travels as JSON).
struct SPlateInfo {
    std::string license;
    std::string image_path;
    int32_t image_size = 0;
    int32_t color = 0;        // plate colour code
    int32_t type = 0;         // plate type code
    QV_RECT pos;
    int32_t confidence = 0;   // not packed
    int32_t plate_width = 0;
    int32_t is_fake = 0;      // 1 fake, 0 real, -1 unknown; not packed
};

// Vehicle data of a result.
struct SCarInfo {
    int32_t direction = 0;
    int32_t color = 255;      // vehicle colour code, 255 unknown
    QV_RECT pos;              // vehicle body
    QV_RECT head_pos;         // vehicle head
    CarBrand brand;

    // The "car_prop" object.
    Json::Value pack() const;
    // Reads the vehicle data; false (nothing changed) when `v` is not an object.
    bool unpack(const Json::Value& v);
    void dumpInfo(const char* prefix) const;
};

// One recognition result.
struct SIvsResultInfo {
    IVS_RESULT_PARAM param;
    std::vector<SPlateInfo> plates;   // in reading order
    SCarInfo car_prop;
    int32_t clear_time = 0;
    int32_t open_gateway_flg = 0;

    // Appends the packed form (552 bytes, then compact JSON). Always true.
    bool pack(std::string& out) const;
    // The "plates" array, or its compact text appended to `out`.
    bool packplates(Json::Value& out) const;
    bool packplates(std::string& out) const;

    // Reads a packed result. Overwrites `param` (its text fields always end
    // in a NUL within their width), appends to `plates`: unpack into a fresh
    // record and drop it when this returns false.
    bool unpack(const char* data, std::size_t size);
    bool unpack(const std::string& packed);

    // Appends the plates of a JSON array (or of its text).
    bool unpackplates(const Json::Value& arr);
    bool unpackplates(const char* text, std::size_t len);

    // License texts of all plates joined by `sep` (one blank when null).
    std::string getAllPlate(const char* sep = " ") const;

    // Zeroes all bytes of a plate record.
    static void initObj(TH_PlateResult& r);

    void dumpInfo(const char* prefix) const;
};

// A result of one camera of a device group.
struct SGrupPlateInfo {
    SIvsResultInfo info;
    std::string devicename;
    int32_t state = 0;

    // u32 length n, the n bytes of the packed result, then compact JSON
    // {"devicename", "state"}.
    bool pack(std::string& out) const;
    bool unpack(const char* data, int size);
    void dumpInfo(const char* prefix) const;
};

// An entry result and an exit result travelling together.
struct SGroupPlateInforPair {
    SGrupPlateInfo enter;
    SGrupPlateInfo leave;

    // u32 L1, packed enter, u32 L2, packed leave.
    bool pack(std::string& out) const;
    bool unpack(const char* data, int size);
    void dumpInfo(const char* prefix) const;
};

// ---- frozen layouts -------------------------------------------------------
static_assert(sizeof(QV_RECT) == 16, "QV_RECT layout");
static_assert(sizeof(QV_TIMEVAL) == 8, "QV_TIMEVAL layout");
static_assert(sizeof(CarBrand) == 4 && offsetof(CarBrand, model) == 2, "CarBrand layout");
static_assert(sizeof(_QvBDTime) == 16, "_QvBDTime layout");
static_assert(offsetof(_QvBDTime, msec) == 5 && offsetof(_QvBDTime, year) == 8, "_QvBDTime layout");

static_assert(sizeof(TH_PlateResult) == 168, "TH_PlateResult must stay 168 bytes");
static_assert(offsetof(TH_PlateResult, color) == 16, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, nColor) == 24, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, nType) == 28, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, nConfidence) == 32, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, nBright) == 36, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, nDirection) == 40, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, rcLocation) == 44, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, nTimeUsed) == 60, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, tvPTS) == 64, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, trigType) == 72, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, carBright) == 76, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, carColor) == 77, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, wcResult) == 79, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, uId) == 80, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, bdTime) == 84, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, isEncrypt) == 100, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, isFake) == 103, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, struCarLocation) == 104, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, carBrand) == 120, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, reserved2) == 124, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, licenseExtType) == 144, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, triggerTimeMs) == 148, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, ruleId) == 152, "TH_PlateResult layout");
static_assert(offsetof(TH_PlateResult, reserved1) == 153, "TH_PlateResult layout");

static_assert(sizeof(IVS_RESULT_PARAM) == 552, "IVS_RESULT_PARAM must stay 552 bytes");
static_assert(offsetof(IVS_RESULT_PARAM, imgPath) == 168, "IVS_RESULT_PARAM layout");
static_assert(offsetof(IVS_RESULT_PARAM, imgSDPath) == 296, "IVS_RESULT_PARAM layout");
static_assert(offsetof(IVS_RESULT_PARAM, imgFragmentPath) == 424, "IVS_RESULT_PARAM layout");

// Copied with memcpy across processes.
static_assert(std::is_trivially_copyable<TH_PlateResult>::value, "TH_PlateResult is copied raw");
static_assert(std::is_trivially_copyable<IVS_RESULT_PARAM>::value, "IVS_RESULT_PARAM is copied raw");
static_assert(std::is_standard_layout<IVS_RESULT_PARAM>::value, "IVS_RESULT_PARAM is copied raw");

// The raw bytes are sent as they lie in memory; every peer is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed results are little-endian");
