// Runs inside a camera sandbox: loads the switches from the product's own folders and writes the
// user's file, printing what it found as "key=value" lines.
#include <cstdio>
#include <cstring>
#include <string>

#include <json/value.h>

#include "json_helpers.h"
#include "qvboard/qvboard.h"
#include "sys_func.h"

int main() {
  const char* board = qvboard_dir();
  if (board == nullptr || qvboard_prepare(board) != 0) {
    std::printf("error=no simulated board\n");
    return 2;
  }
  qvboard_devinfo info;
  std::memset(&info, 0, sizeof(info));
  std::memcpy(info.oem, "XYZMKG2", 7);
  info.board_version = 0x301A;
  if (qvboard_devinfo_write(&info) != 0) return 2;

  qvr::CSysFunc* f = qvr::CSysFunc::Instance();
  std::printf("init=%d\n", f->init());
  std::printf("board=0x%X\n", f->board_version);
  std::printf("two_develop=%d\n", f->two_develop);
  std::printf("ptz=%d\n", f->ptz);
  std::printf("voice=%d\n", f->voice);
  std::printf("product_type=%s\n", f->product_type.c_str());

  SysFuncModule::SysFuncDao dao(f->board_version);
  Json::Value change;
  Json::String2Json("{\"sys_func\":{\"voice\":0}}", change);
  std::printf("saved=%d\n", dao.saveFromDefault(change) ? 1 : 0);
  Json::Value merged;
  dao.select(merged, false);
  std::printf("merged_voice=%d\n", merged["sys_func"]["voice"].asInt());
  std::printf("merged_ptz=%d\n", merged["sys_func"]["ptz"].asInt());
  return 0;
}
