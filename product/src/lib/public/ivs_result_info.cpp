#include "ivs_result_info.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <sys/time.h>

#include "json_helpers.h"
#include "proto_factory.h"
#include "records_log.h"

namespace {

constexpr std::size_t kLenWord = sizeof(uint32_t);

const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

// Text of a fixed-width field that may lack its NUL (it came off the wire).
std::string fieldText(const char* s, std::size_t width) {
    return std::string(s, strnlen(s, width));
}

int32_t intOr(const Json::Value& v, int32_t dflt) { return v.isInt() ? v.asInt() : dflt; }

std::string strOr(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

// Unsigned member that must also fit `maxValue`; anything else is `dflt`.
uint32_t uintOr(const Json::Value& v, uint32_t maxValue, uint32_t dflt) {
    if (!v.isUInt()) {
        return dflt;
    }
    uint32_t u = v.asUInt();
    return u <= maxValue ? u : dflt;
}

Json::Value rectToJson(const QV_RECT& r) {
    Json::Value v(Json::objectValue);
    v["left"] = r.left;
    v["top"] = r.top;
    v["right"] = r.right;
    v["bottom"] = r.bottom;
    return v;
}

void rectFromJson(const Json::Value& v, QV_RECT& r) {
    r.left = intOr(v["left"], 0);
    r.top = intOr(v["top"], 0);
    r.right = intOr(v["right"], 0);
    r.bottom = intOr(v["bottom"], 0);
}

void appendU32(std::string& out, uint32_t v) {
    char b[kLenWord];
    std::memcpy(b, &v, kLenWord);  // little-endian host, asserted in the header
    out.append(b, kLenWord);
}

uint32_t readU32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, kLenWord);
    return v;
}

// The text fields come from another process; every consumer reads them as
// C strings, so each one ends inside its width whatever the sender wrote.
void terminateTexts(IVS_RESULT_PARAM& p) {
    TH_PlateResult& r = p.plateResult;
    r.license[sizeof(r.license) - 1] = '\0';
    r.color[sizeof(r.color) - 1] = '\0';
    r.reserved1[sizeof(r.reserved1) - 1] = '\0';
    p.imgPath[sizeof(p.imgPath) - 1] = '\0';
    p.imgSDPath[sizeof(p.imgSDPath) - 1] = '\0';
    p.imgFragmentPath[sizeof(p.imgFragmentPath) - 1] = '\0';
}

void dumpRect(const std::string& prefix, const QV_RECT& r) {
    QVR_LOGD("%stop=%d, bottom=%d, left=%d, right=%d", prefix.c_str(), r.top, r.bottom, r.left,
             r.right);
}

}  // namespace

// ---- _QvBDTime ---------------------------------------------------------------

_QvBDTime::_QvBDTime() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

bool _QvBDTime::assign(std::time_t s, uint32_t usec) {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    struct tm t;
    if (localtime_r(&s, &t) == nullptr) {
        return true;  // nothing representable: leave the zero record
    }
    sec = static_cast<uint8_t>(t.tm_sec);
    min = static_cast<uint8_t>(t.tm_min);
    hour = static_cast<uint8_t>(t.tm_hour);
    mday = static_cast<uint8_t>(t.tm_mday);
    mon = static_cast<uint8_t>(t.tm_mon + 1);
    year = t.tm_year + 1900;
    msec = static_cast<uint8_t>((usec / 1000) & 0xFF);
    return true;
}

bool _QvBDTime::getLocaltime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return assign(tv.tv_sec, static_cast<uint32_t>(tv.tv_usec));
}

uint64_t _QvBDTime::timestamp() const {
    if (year == 0 || mon == 0 || mday == 0) {
        return 0;
    }
    struct tm t;
    std::memset(&t, 0, sizeof(t));
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_isdst = -1;
    std::time_t s = mktime(&t);
    if (s < 0) {
        return 0;
    }
    return static_cast<uint64_t>(s) * 1000u + msec;
}

// ---- TH_PlateResult / IVS_RESULT_PARAM ----------------------------------------------

TH_PlateResult::TH_PlateResult() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    std::string noCar = qvr::CProtoFactory::instance().getLicenseNoCar();
    std::memcpy(license, noCar.data(), std::min(noCar.size(), sizeof(license) - 1));
    carColor = 255;
    carBrand = CarBrand();
}

void TH_PlateResult::dumpInfo(const char* prefix) const {
    const std::string p = orEmpty(prefix);
    const char* pc = p.c_str();
    QVR_LOGD("%slicense=%s, color=%s, nColor=%d, nType=%d, nConfidence=%d, nBright=%d, "
             "nDirection=%d, reserved1=%s",
             pc, fieldText(license, sizeof(license)).c_str(), fieldText(color, sizeof(color)).c_str(),
             nColor, nType, nConfidence, nBright, nDirection,
             fieldText(reserved1, sizeof(reserved1)).c_str());
    dumpRect(p + "rcLocation: ", rcLocation);
    QVR_LOGD("%strigType=%d, carBright=%u, carColor=%u, wcResult=%u, uId=%u, isEncrypt=%u", pc,
             trigType, carBright, carColor, wcResult, uId, isEncrypt);
    QVR_LOGD("%strueWidth=%u, distance=%u, isFake=%u, tvPTS.uTVSec=%u, tvPTS.uTVUSec=%u", pc,
             trueWidth, distance, isFake, tvPTS.uTVSec, tvPTS.uTVUSec);
    dumpRect(p + "struCarLocation: ", struCarLocation);
    QVR_LOGD("%sbrand=%u, type=%u, model=%u", pc, carBrand.brand, carBrand.type, carBrand.model);
    QVR_LOGD("%snTimeUsed=%d, licenseExtType=%u, triggerTimeMs=%u, ruleId=%u", pc, nTimeUsed,
             licenseExtType, triggerTimeMs, ruleId);
}

IVS_RESULT_PARAM::IVS_RESULT_PARAM() {
    std::memset(imgPath, 0, sizeof(imgPath));
    std::memset(imgSDPath, 0, sizeof(imgSDPath));
    std::memset(imgFragmentPath, 0, sizeof(imgFragmentPath));
}

void IVS_RESULT_PARAM::dumpInfo(const char* prefix) const {
    const char* pc = orEmpty(prefix);
    plateResult.dumpInfo(pc);
    QVR_LOGD("%simgPath=%s", pc, fieldText(imgPath, sizeof(imgPath)).c_str());
    QVR_LOGD("%simgSDPath=%s", pc, fieldText(imgSDPath, sizeof(imgSDPath)).c_str());
    QVR_LOGD("%simgFragmentPath=%s", pc, fieldText(imgFragmentPath, sizeof(imgFragmentPath)).c_str());
}

// ---- SCarInfo ------------------------------------------------------------------

Json::Value SCarInfo::pack() const {
    Json::Value v(Json::objectValue);
    v["direction"] = direction;
    v["color"] = color;
    v["pos"] = rectToJson(pos);
    v["head_pos"] = rectToJson(head_pos);
    Json::Value b(Json::objectValue);
    b["brand"] = static_cast<int>(brand.brand);
    b["type"] = static_cast<int>(brand.type);
    b["model"] = static_cast<int>(brand.model);
    v["brand"] = b;
    return v;
}

bool SCarInfo::unpack(const Json::Value& v) {
    if (!v.isObject()) {
        return false;
    }
    direction = intOr(v["direction"], 0);
    color = intOr(v["color"], 255);
    if (v["pos"].isObject()) {
        rectFromJson(v["pos"], pos);
    }
    if (v["head_pos"].isObject()) {
        rectFromJson(v["head_pos"], head_pos);
    }
    const Json::Value& b = v["brand"];
    if (b.isObject()) {
        brand.type = static_cast<uint8_t>(uintOr(b["type"], 0xFF, 0xFF));
        brand.model = static_cast<uint16_t>(uintOr(b["model"], 0xFFFF, 0xFFFF));
        brand.brand = static_cast<uint8_t>(uintOr(b["brand"], 0xFF, 0xFF));
    }
    return true;
}

void SCarInfo::dumpInfo(const char* prefix) const {
    const std::string p = orEmpty(prefix);
    QVR_LOGD("%sdirection=%d, color=%d", p.c_str(), direction, color);
    dumpRect(p + "pos: ", pos);
    dumpRect(p + "head_pos: ", head_pos);
    QVR_LOGD("%sbrand=%u, type=%u, model=%u", p.c_str(), brand.brand, brand.type, brand.model);
}

// ---- SIvsResultInfo --------------------------------------------------------------------

bool SIvsResultInfo::packplates(Json::Value& out) const {
    out = Json::Value(Json::arrayValue);
    for (const SPlateInfo& pl : plates) {
        Json::Value v(Json::objectValue);
        v["color"] = pl.color;
        v["type"] = pl.type;
        v["license"] = pl.license;
        v["image_path"] = pl.image_path;
        v["image_size"] = pl.image_size;
        v["plate_width"] = pl.plate_width;
        v["pos"] = rectToJson(pl.pos);
        out.append(v);
    }
    return true;
}

bool SIvsResultInfo::packplates(std::string& out) const {
    Json::Value arr;
    packplates(arr);
    out += Json::toSimpleString(arr);
    return true;
}

bool SIvsResultInfo::pack(std::string& out) const {
    out.append(reinterpret_cast<const char*>(&param), sizeof(param));
    Json::Value root(Json::objectValue);
    packplates(root["plates"]);
    root["open_gateway_flg"] = open_gateway_flg;
    root["clear_time"] = clear_time;
    root["car_prop"] = car_prop.pack();
    out += Json::toSimpleString(root);
    return true;
}

bool SIvsResultInfo::unpack(const std::string& packed) { return unpack(packed.data(), packed.size()); }

bool SIvsResultInfo::unpack(const char* data, std::size_t size) {
    QVR_LOGD("dataSize=%u", static_cast<unsigned>(size));
    if (data == nullptr || size < sizeof(param)) {
        QVR_LOGE("packed.length() is %d, sizeof(this->param) is %d",
                 data == nullptr ? 0 : static_cast<int>(size), static_cast<int>(sizeof(param)));
        return false;
    }
    std::memcpy(static_cast<void*>(&param), data, sizeof(param));
    terminateTexts(param);

    const char* text = data + sizeof(param);
    const std::size_t len = size - sizeof(param);
    Json::Value root;
    if (!Json::String2Json(text, len, root) || !root.isObject()) {
        QVR_LOGE("String2Json failed, len=%d, ptr=%p, %s", static_cast<int>(len),
                 static_cast<const void*>(text), std::string(text, len).c_str());
        return false;
    }
    const Json::Value& obj = root;
    if (!unpackplates(obj["plates"])) {
        QVR_LOGE("unpack plates failed, %s", std::string(text, len).c_str());
        return false;
    }
    open_gateway_flg = intOr(obj["open_gateway_flg"], 0);
    clear_time = intOr(obj["clear_time"], 0);
    if (!car_prop.unpack(obj["car_prop"])) {
        QVR_LOGE("carPorp failed, %s", Json::toSimpleString(obj).c_str());
        return false;
    }
    return true;
}

bool SIvsResultInfo::unpackplates(const Json::Value& arr) {
    if (!arr.isArray()) {
        QVR_LOGE("plates is not json array, plates=%s", arr.toStyledString().c_str());
        return false;
    }
    try {
        for (Json::ArrayIndex i = 0; i < arr.size(); ++i) {
            const Json::Value& e = arr[i];
            SPlateInfo pl;
            if (e.isNull()) {
                plates.push_back(pl);
                continue;
            }
            if (!e.isObject()) {
                QVR_LOGE("Failed to unpack SIvsResultInfo: %s", "plate entry is not an object");
                return false;
            }
            pl.color = intOr(e["color"], 0);
            pl.type = intOr(e["type"], 0);
            pl.image_size = intOr(e["image_size"], 0);
            pl.plate_width = intOr(e["plate_width"], 0);
            pl.license = strOr(e["license"]);
            pl.image_path = strOr(e["image_path"]);
            const Json::Value& pos = e["pos"];
            if (pos.isObject()) {
                rectFromJson(pos, pl.pos);
            } else if (!pos.isNull()) {
                QVR_LOGE("Failed to unpack SIvsResultInfo: %s", "plate pos is not an object");
                return false;
            }
            plates.push_back(pl);
        }
    } catch (const std::exception& ex) {
        QVR_LOGE("Failed to unpack SIvsResultInfo: %s", ex.what());
        return false;
    }
    return true;
}

bool SIvsResultInfo::unpackplates(const char* text, std::size_t len) {
    if (text == nullptr) {
        QVR_LOGE("ASSERT (!packed) is true, then return false");
        return false;
    }
    Json::Value arr;
    if (!Json::String2Json(text, len, arr)) {
        QVR_LOGE("plates is not json array, plates=%s", std::string(text, len).c_str());
        return false;
    }
    return unpackplates(arr);
}

std::string SIvsResultInfo::getAllPlate(const char* sep) const {
    const char* s = sep != nullptr ? sep : " ";
    std::string all;
    for (std::size_t i = 0; i < plates.size(); ++i) {
        if (i != 0) {
            all += s;
        }
        all += plates[i].license;
    }
    return all;
}

void SIvsResultInfo::initObj(TH_PlateResult& r) { std::memset(static_cast<void*>(&r), 0, sizeof(r)); }

void SIvsResultInfo::dumpInfo(const char* prefix) const {
    const char* pc = orEmpty(prefix);
    param.dumpInfo(pc);
    car_prop.dumpInfo(pc);
    QVR_LOGD("%sclearTime=%d, openGateway=%d", pc, clear_time, open_gateway_flg);
    for (std::size_t i = 0; i < plates.size(); ++i) {
        const SPlateInfo& pl = plates[i];
        QVR_LOGD("%splate[%u]: license=%s, width=%d, color=%d, type=%d, top=%d, bottom=%d, "
                 "left=%d, right=%d, image_path=%s, image_size=%d",
                 pc, static_cast<unsigned>(i), pl.license.c_str(), pl.plate_width, pl.color, pl.type,
                 pl.pos.top, pl.pos.bottom, pl.pos.left, pl.pos.right, pl.image_path.c_str(),
                 pl.image_size);
    }
}

// ---- SGrupPlateInfo ----------------------------------------------------------------

bool SGrupPlateInfo::pack(std::string& out) const {
    std::string inner;
    const bool ok = info.pack(inner);
    appendU32(out, static_cast<uint32_t>(inner.size()));
    out += inner;
    Json::Value ext(Json::objectValue);
    ext["devicename"] = devicename;
    ext["state"] = state;
    out += Json::toSimpleString(ext);
    QVR_LOGD("irp size =%d,packed size=%d", static_cast<int>(inner.size()), static_cast<int>(out.size()));
    return ok;
}

bool SGrupPlateInfo::unpack(const char* data, int size) {
    // The length word itself must be there before it is read.
    if (data == nullptr || size < static_cast<int>(kLenWord)) {
        QVR_LOGE("packedSize is %d", size);
        return false;
    }
    const uint32_t n = readU32(data);
    QVR_LOGD("irpstrlen:%d, packedSize=%d", static_cast<int>(n), size);
    // Compare against what is left after the length word: 4 + n could wrap.
    const std::size_t avail = static_cast<std::size_t>(size) - kLenWord;
    if (n > avail) {
        QVR_LOGE("packed.length() is %d ,which is less than irpstrlen is %d", size,
                 static_cast<int>(n));
        return false;
    }
    if (!info.unpack(data + kLenWord, n)) {
        return false;
    }
    const char* ext = data + kLenWord + n;
    const std::size_t extLen = avail - n;
    Json::Value v;
    // Members are read below, so only an object will do.
    if (!Json::String2Json(ext, extLen, v) || !v.isObject()) {
        QVR_LOGE("packed_extends is not json array, packed_extends=%s", std::string(ext, extLen).c_str());
        return false;
    }
    const Json::Value& obj = v;
    state = intOr(obj["state"], 0);
    devicename = strOr(obj["devicename"]);
    return true;
}

void SGrupPlateInfo::dumpInfo(const char* prefix) const {
    const char* pc = orEmpty(prefix);
    QVR_LOGD("%sstate=%d, devName=%s", pc, state, devicename.c_str());
    info.dumpInfo(pc);
}

// ---- SGroupPlateInforPair ---------------------------------------------------------------

bool SGroupPlateInforPair::pack(std::string& out) const {
    std::size_t total = 0;
    for (const SGrupPlateInfo* g : {&enter, &leave}) {
        std::string s;
        if (!g->pack(s)) {
            return false;
        }
        appendU32(out, static_cast<uint32_t>(s.size()));
        out += s;
        total += kLenWord + s.size();
        QVR_LOGD("str size =%d", static_cast<int>(s.size()));
    }
    QVR_LOGD("packed size=%d", static_cast<int>(total));
    return true;
}

bool SGroupPlateInforPair::unpack(const char* data, int size) {
    if (data == nullptr || size < static_cast<int>(kLenWord)) {
        QVR_LOGE("packedSize is %d", size);
        return false;
    }
    const std::size_t total = static_cast<std::size_t>(size);

    const uint32_t l1 = readU32(data);
    QVR_LOGD("enterstrlen:%d", static_cast<int>(l1));
    if (l1 > total - kLenWord) {
        QVR_LOGE("packed.length() is %d ,which is less than enterstrlen is %d", size,
                 static_cast<int>(l1));
        return false;
    }
    if (!enter.unpack(data + kLenWord, static_cast<int>(l1))) {
        return false;
    }

    const std::size_t off = kLenWord + l1;  // start of the second length word
    if (total - off < kLenWord) {
        QVR_LOGE("packed.length() is %d, no room for leavestrlen after %u bytes", size,
                 static_cast<unsigned>(off));
        return false;
    }
    const uint32_t l2 = readU32(data + off);
    QVR_LOGD("leavestrlen:%d", static_cast<int>(l2));
    if (l2 > total - off - kLenWord) {
        QVR_LOGE("packed.length() is %d ,which is less than leavestrlen is %d", size,
                 static_cast<int>(l2));
        return false;
    }
    return leave.unpack(data + off + kLenWord, static_cast<int>(l2));
}

void SGroupPlateInforPair::dumpInfo(const char* prefix) const {
    enter.dumpInfo(prefix);
    leave.dumpInfo(prefix);
}
