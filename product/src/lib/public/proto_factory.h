// Display names of the result codes (plate type, plate colour, vehicle colour)
// in Chinese or English, the license texts for "no vehicle" and "no plate",
// and process-wide sequence numbers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qvr {

class CProtoFactory {
public:
    static CProtoFactory& instance();

    // Next sequence number; wraps from 0xFFFFFFFF to 1, never returns 0.
    uint32_t generateSeq();

    std::string getPlateTypeName(int code) const;   // Chinese in both languages
    std::string getPlateColorName(int code) const;
    std::string getCarColorName(int code) const;

    std::string getLicenseNoCar() const;    // no vehicle seen
    std::string getLicenseNoPlate() const;  // a vehicle without a plate

    // true selects English, false Chinese.
    void setLanguage(bool english);
    bool isChinese() const { return chinese_.load(std::memory_order_relaxed); }

private:
    friend struct ProtoFactoryTestAccess;  // tests reach the counter

    CProtoFactory();
    CProtoFactory(const CProtoFactory&) = delete;
    CProtoFactory& operator=(const CProtoFactory&) = delete;

    std::atomic<uint32_t> seq_{0};
    std::atomic<bool> chinese_{true};
};

}  // namespace qvr
