// Regions: a table of handles with their attributes.
#include "mi/mi_rgn.h"

#include <map>
#include <mutex>

#include "mi_internal.h"

using mi_internal::Format;

namespace {

struct Rgn {
  std::mutex mu;  // guards the table
  std::map<MI_RGN_HANDLE, MI_RGN_Attr_t> table;
};

Rgn& R() {
  static Rgn* r = new Rgn;
  return *r;
}

}  // namespace

extern "C" {

MI_S32 MI_RGN_Create(MI_RGN_HANDLE handle, MI_RGN_Attr_t* attr) {
  MI_CALL_BEGIN("MI_RGN_Create", Format("handle=%u", handle));
  if (handle >= MI_RGN_MAX_HANDLE || !attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  Rgn& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  if (!r.table.emplace(handle, *attr).second) return MI_CALL_END(MI_ERR_BUSY);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_RGN_Destroy(MI_RGN_HANDLE handle) {
  MI_CALL_BEGIN("MI_RGN_Destroy", Format("handle=%u", handle));
  Rgn& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  return MI_CALL_END(r.table.erase(handle) ? MI_SUCCESS : MI_ERR_UNEXIST);
}

MI_S32 MI_RGN_GetAttr(MI_RGN_HANDLE handle, MI_RGN_Attr_t* attr) {
  MI_CALL_BEGIN("MI_RGN_GetAttr", Format("handle=%u", handle));
  if (!attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  Rgn& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.table.find(handle);
  if (it == r.table.end()) return MI_CALL_END(MI_ERR_UNEXIST);
  *attr = it->second;
  return MI_CALL_END(MI_SUCCESS);
}

}  // extern "C"
