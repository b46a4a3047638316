#include "dao/ez_encoding.h"

#include "dao/kvdb_plate_encoding_cfg_dao.h"
#include "qves/log.h"
#include "qves/text_encoding.h"

#define EZ_LOG(level, ...) __sys_log("MOD_BUS", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace qvr {

bool EzEncoding::isEncoding2Utf8() {
  common::entity::KvdbPlateEncodingCfg cfg;
  common::dao::KvdbPlateEncodingCfgDao dao;
  if (!dao.select(cfg)) cfg.encodingType = 0;
  return cfg.encodingType == 1;
}

std::string EzEncoding::getUtf8Str(const std::string& text) {
  if (qves::IsUtf8String(text)) return text;
  std::string out;
  if (!qves::Gb2312ToUtf8(out, text)) {
    EZ_LOG(4, "getUtf8Str: %zu bytes are neither UTF-8 nor GB2312, kept as they are.",
           text.size());
    return text;
  }
  return out;
}

std::string EzEncoding::getGbkStr(const std::string& text) {
  if (!qves::IsUtf8String(text)) return text;
  std::string out;
  if (!qves::Utf8ToGb2312(out, text)) {
    EZ_LOG(4, "getGbkStr: %zu bytes have no GB2312 form, kept as they are.", text.size());
    return text;
  }
  return out;
}

std::string EzEncoding::getEncodingStr(const std::string& text, int utf8) {
  return utf8 != 0 ? getUtf8Str(text) : getGbkStr(text);
}

}  // namespace qvr
