#include "sys/interface/qv_alg_api.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <json/value.h>
#include <json/writer.h>

#include "common/timing/debug_log_printer.h"
#include "qves/log.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_sys_mng.h"
#include "sys/common/alg_mod_log.h"

using qvas::AlgSysMng;

namespace {

std::string g_set_answer;  // text of the last QV_ALG_STREAM_SetPrm answer
std::string g_get_answer;  // text of the last QV_ALG_STREAM_GetPrm answer

std::string Styled(const Json::Value& v) {
  Json::StyledWriter w;
  return w.write(v);
}

}  // namespace

extern "C" {

int QV_ALG_GlobleInit(const char* json) {
  ALG_KEY("QV_ALG_GlobleInit %s", json ? json : "");
  AlgSysMng::instance()->init();
  return 0;
}

int QV_ALG_Globle_SetWriteLogCB(QV_ALG_LogCallback cb) {
  ALG_KEY("QV_ALG_Globle_SetWriteLogCB");
  AlgSysMng::instance()->SetAlgWriteLogCb(cb);
  return 0;
}

int QV_ALG_STREAM_Init(const char* json) {
  ALG_KEY("QV_ALG_STREAM_Init %s", json ? json : "");
  if (!json) {
    ALG_ERROR("init alg err : prm is null");
    return -1;
  }
  qvas::StreamAlgInterface::Ptr obj = AlgSysMng::instance()->createStreamAlgObj(json);
  ALG_KEY("init alg %p", static_cast<void*>(obj.get()));
  return obj ? 0 : -1;
}

const char* QV_ALG_STREAM_SetPrm(const char* json, bool* must_free) {
  ALG_KEY("set prm %s", json ? json : "");
  if (!json || !must_free) {
    ALG_ERROR("set alg prm err : prm is null");
    return nullptr;
  }
  *must_free = false;
  g_set_answer = Styled(AlgSysMng::instance()->setAlgPrm(json));
  ALG_WARN("get alg prm response %s", g_set_answer.c_str());
  return g_set_answer.c_str();
}

const char* QV_ALG_STREAM_GetPrm(const char* json, bool* must_free) {
  ALG_KEY("get alg prm %s", json ? json : "");
  if (!json || !must_free) {
    ALG_WARN("set alg prm err : prm is null");
    return nullptr;
  }
  *must_free = false;
  Json::Value answer;
  if (!AlgSysMng::instance()->getAlgPrm(json, answer)) return nullptr;
  g_get_answer = Styled(answer);
  return g_get_answer.c_str();
}

char* QV_ALG_STREAM_Request(const char* json, bool* must_free, int) {
  if (!json) return nullptr;
  Json::Value answer;
  const bool ok = AlgSysMng::instance()->streamRequest(json, answer);
  if (must_free) *must_free = true;
  if (!ok || answer.isNull() || answer.empty()) return nullptr;
  const std::string text = Json::FastWriter().write(answer);
  char* out = static_cast<char*>(malloc(text.size() + 1));
  if (!out) return nullptr;
  memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

int QV_ALG_STREAM_PutAlgFrame(const QV_ALG_Frame* frame, unsigned count, bool bsync) {
  ALG_INFO("put alg frame bsync:%d", bsync ? 1 : 0);
  if (!frame) {
    ALG_WARN("put alg err : frame is null");
    return -1;
  }
  return AlgSysMng::instance()->putAlgFrame(frame, count, bsync);
}

int QV_ALG_STREAM_SetGrabCB(unsigned chn, QV_ALG_GrabCallback cb, void* user) {
  if (!cb) {
    ALG_WARN("set cb err");
    return -1;
  }
  return AlgSysMng::instance()->setGrabCb(chn, cb, user);
}

int QV_ALG_STREAM_SetRtCB(unsigned chn, QV_ALG_RtCallback cb, void* user) {
  if (!cb || !user) {
    ALG_WARN("set cb err");
    return -1;
  }
  return AlgSysMng::instance()->setRtCb(chn, cb, user);
}

int QV_ALG_STREAM_SetOsdCB(unsigned chn, QV_ALG_OsdCallback cb, void* user) {
  if (!cb || !user) {
    ALG_WARN("set cb err");
    return -1;
  }
  return AlgSysMng::instance()->setOsdCb(chn, cb, user);
}

int QV_ALG_STREAM_SetEncodeCB(unsigned chn, QV_ALG_EncodeCallback cb, void* user) {
  if (!cb || !user) {
    ALG_WARN("set encode err");
    return -1;
  }
  return AlgSysMng::instance()->setEncodeCb(chn, cb, user);
}

int QV_ALG_STREAM_SetCallbackForReturnAlgFrame(QV_ALG_ReturnFrameCallback, void*) { return 0; }

int QV_ALG_STREAM_SetRequestCB(QV_ALG_RequestCallback, void*) {
  ALG_KEY("QV_ALG_STREAM_SetRequestCB not implemented");
  return -1;
}

int QV_ALG_STREAM_Release(const char* json) {
  ALG_WARN("release json %s", json ? json : "");
  Json::Value root;
  if (!json || !qvas::JsonParseText(json, strlen(json), root, nullptr)) {
    ALG_WARN("relase alg err : prm is err");
    return -1;
  }
  const Json::Value& body = qvas::JsonMember(root, "body");
  const int chn = qvas::JsonInt(qvas::JsonMember(body, "alg_chn"), -1);
  const bool deinit = qvas::JsonBool(qvas::JsonMember(body, "deinit"), true);
  return AlgSysMng::instance()->releaseStreamAlgObj(chn, deinit) ? 0 : -1;
}

int QV_ALG_PIC_Process(const QV_ALG_Frame* frames, int count, QV_ALG_PicResult* results, int* rets, bool sync) {
  if (!frames || count < 1 || (!results && sync) || !rets) {
    ALG_TRACE(3, "pic process : enter prm is err");
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    if (!frames[i].extJson) {
      ALG_ERROR("pic frame %d ext json is empty", i);
      continue;
    }
    ALG_WARN("frames %d extJson %s sync %d", i, frames[i].extJson, sync ? 1 : 0);
    AlgSysMng::instance()->picProcess(&frames[i], 1, results ? &results[i] : nullptr, &rets[i],
                                      QV_ALG_PIC_JSON_BUF_SIZE, sync);
  }
  ALG_INFO("QV_ALG_PIC_Process end");
  return 0;
}

int QV_ALG_PIC_SetOneProcCB(QV_ALG_PicResultCallback cb, void* user) {
  return AlgSysMng::instance()->setPicCb(cb, user);
}

int QV_ALG_GlobleRelease(void*) {
  ALG_KEY("QV_ALG_GlobleRelease.");
  AlgSysMng::instance()->UInit();
  AlgSysMng::DeleteInstance();
  qvas::UInitDebugLogPrinter();
  Log_Deinit();
  return 0;
}

}  // extern "C"
