// The plate-text encoding setting: {"encodingType": n} under "alg_plate_encoding_parm" in the
// store "kvdb"; 1 means UTF-8, anything else GBK.
#pragma once

#include <cstdint>

namespace qvr {
class DBHelper;
}

namespace common {
namespace entity {

struct KvdbPlateEncodingCfg {
  int32_t encodingType = 0;
};

}  // namespace entity

namespace dao {

class KvdbPlateEncodingCfgDao {
 public:
  static const char* const kKey;  // "alg_plate_encoding_parm"

  // Reads and writes through the process-wide helper of "kvdb".
  KvdbPlateEncodingCfgDao();
  // Reads and writes through `helper` (not owned).
  explicit KvdbPlateEncodingCfgDao(qvr::DBHelper* helper);

  // Non-zero on success.
  int save(const entity::KvdbPlateEncodingCfg& cfg);
  // Non-zero on success; encodingType is 0 when the stored object lacks it.
  int select(entity::KvdbPlateEncodingCfg& cfg);

 private:
  qvr::DBHelper* helper_;
};

}  // namespace dao
}  // namespace common
