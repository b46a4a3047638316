// Prints, as one JSON line after the marker "HWINFO ", what the process-wide identity decodes:
// the device block, the version files and the product file of the working directory.
#include <cstdio>

#include <json/value.h>

#include "chwinfo.h"
#include "json_helpers.h"

int main()
{
  ChwInfo::Ptr hw = ChwInfo::Interface();
  Json::Value out;
  out["instance"] = bool(hw);
  if (hw) {
    out["valid"] = hw->IsValid();
    out["sn"] = hw->GetSN();
    out["mac"] = hw->GetMac();
    out["oem"] = hw->GetOem();
    out["batch"] = hw->GetBatchNum();
    out["hw_ver"] = hw->GetHWVer();
    out["sys_ver"] = hw->GetSYSVer();
    out["board_version"] = hw->GetBoardVersion();
    out["drv_ver"] = hw->GetDrvVer();
    out["app_ver"] = hw->GetAppVer();
    const char* oem_sn = hw->GetOemSn();
    out["oem_sn"] = oem_sn ? Json::Value(oem_sn) : Json::Value();
    Json::Value ability, ext;
    hw->ProductAbility(ability, hw->GetBoardVersion());
    hw->ProductExtern(ext, hw->GetBoardVersion());
    out["ability"] = ability;
    out["extern"] = ext;
  }
  out["hw_sn"] = hw_sn();
  out["hw_board_version"] = hw_board_version();
  printf("HWINFO %s", Json::toSimpleString(out).c_str());
  return hw && hw->IsValid() ? 0 : 1;
}
