#include "sys/base/alg_sys_mng.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <json/writer.h>

#include "common/frame/frame.h"
#include "common/frame/frame_opr.h"
#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_event_interface.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_kvdb.h"
#include "sys/base/alg_trigger_req.h"
#include "sys/base/dyn_object_factory.h"

namespace qvas {

// Registered here, beside the request dispatch, so that every program that has the manager has
// the request too (also when the library is linked statically).
QVAS_REGISTER_DYN_OBJECT(alg_req_map_, "trigger", ReqInterface, TriggerReq);

AlgSysMng* AlgSysMng::alg_sys_ = nullptr;
std::mutex AlgSysMng::sys_mtx_;

namespace {

const char* const kVtyFmtLst[] = {"enc err num :%d", "rt num :%d", "grab num :%s", "lost id :%s"};
constexpr size_t kVtyIntSize = 2048;
constexpr size_t kVtyTextSize = 1024;
std::atomic<int> g_release_wait_ms{kReleaseWaitMs};

std::string Compact(const Json::Value& v) {
  Json::FastWriter w;
  return w.write(v);
}

}  // namespace

AlgSysMng* AlgSysMng::instance() {
  if (!alg_sys_) alg_sys_ = new AlgSysMng();
  return alg_sys_;
}

void AlgSysMng::SetReleaseWaitMs(int ms) { g_release_wait_ms = ms; }

void AlgSysMng::DeleteInstance() {
  delete alg_sys_;
  alg_sys_ = nullptr;
}

AlgSysMng::AlgSysMng() : kvdb_(GetAlgKvdbClient()), nnie_(new HwNnie()) {}

AlgSysMng::~AlgSysMng() {
  UInit();
  exec_thr_.reset();
  res_thr_.reset();
  pic_thr_.reset();
  nnie_.reset();
}

int AlgSysMng::setAlgVersion() {
  FILE* f = fopen(AlgVersionPath().c_str(), "wb");
  if (!f) return 0;
  fwrite("null", 1, 4, f);
  return fclose(f);
}

bool AlgSysMng::init() {
  if (initd_) return true;
  setAlgVersion();
  rules_prm_.reset(new RulesPrm());
  rules_prm_->init();
  global_prm_.reset(new GlobalPrm());
  global_prm_->init();
  char name[32];
  exec_thr_.reset(new AlgExecMsgThr(kAlgThreadCpu));
  snprintf(name, sizeof(name), "%s_%d", "exec", kAlgThreadCpu);
  exec_thr_->setName(name);
  exec_thr_->start();
  res_thr_.reset(new AlgResultMsgThr(kAlgThreadCpu));
  snprintf(name, sizeof(name), "%s_%d", "resl", kAlgThreadCpu);
  res_thr_->setName(name);
  res_thr_->start();
  pic_thr_.reset(new AlgPicMsgThr(kAlgThreadCpu));
  snprintf(name, sizeof(name), "%s_%d", "pic", kAlgThreadCpu);
  pic_thr_->setName(name);
  pic_thr_->start();
  nnie_->startRun();
  nnie_->setNnieId(0);
  venc_.start();
  initd_ = true;
  return true;
}

void AlgSysMng::releaseStreamObj(const StreamAlgInterface::Ptr& obj, bool remove_prm) {
  obj->stopRun();
  // Other holders (queued messages, the encoder's slot, a caller that looked the object up)
  // finish with it first; its own parameter sets point back at it until it is released.
  venc_.setStreamAlg(obj->getAlgChn(), StreamAlgInterface::Ptr());
  auto others = [&] { return obj.use_count() - 2 - obj->selfHeldRefs(); };  // 2: slot and `obj`
  int waited = 0;
  while (others() > 0 && waited < g_release_wait_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kReleaseWaitStepMs));
    waited += kReleaseWaitStepMs;
  }
  ALG_WARN("releae alg ref %d", static_cast<int>(obj.use_count()));
  if (others() > 0) ALG_WARN("alg %d still held by %d after %d ms", obj->getAlgChn(), static_cast<int>(others()), waited);
  if (remove_prm) obj->removeAlgPrm();
  obj->releaseAlg();
  ALG_WARN("release end");
}

void AlgSysMng::releasePicObj(const PictureAlgInterface::Ptr& obj) {
  obj->stopRun();
  int waited = 0;
  while (obj.use_count() > 2 && waited < g_release_wait_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kReleaseWaitStepMs));
    waited += kReleaseWaitStepMs;
  }
  obj->releaseAlg();
}

void AlgSysMng::UInit() {
  if (exec_thr_) exec_thr_->stop();
  if (res_thr_) res_thr_->stop();
  if (pic_thr_) pic_thr_->stop();
  // Messages still queued hold algorithm objects: drop them with the threads.
  exec_thr_.reset();
  res_thr_.reset();
  pic_thr_.reset();
  venc_.stop();
  for (int i = 0; i < kAlgChnMax; ++i) {
    StreamAlgInterface::Ptr obj;
    {
      std::lock_guard<std::mutex> lock(sys_mtx_);
      obj = chn_algs_[i];
    }
    if (!obj) continue;
    releaseStreamObj(obj, true);
    std::lock_guard<std::mutex> lock(sys_mtx_);
    chn_algs_[i].reset();
  }
  std::map<std::string, PictureAlgInterface::Ptr> pics;
  {
    std::lock_guard<std::mutex> lock(sys_mtx_);
    pics.swap(pic_algs_);
  }
  for (auto& kv : pics) {
    PictureAlgInterface::Ptr obj = kv.second;
    kv.second.reset();
    releasePicObj(obj);
  }
  if (initd_) {
    RunnerInterface::DestroyDevice();
    FrameOpr::DestroyStaticResource();
    AlgEventInterface::DestroyStaticSource();
  }
  rules_prm_.reset();
  global_prm_.reset();
  initd_ = false;
}

bool AlgSysMng::checkStreamId(int chn) {
  if (chn >= 0 && chn < kAlgChnMax) return true;
  ALG_ERROR("check alg id err : chn %d", chn);
  return false;
}

StreamAlgInterface::Ptr AlgSysMng::findStreamAlgObj(int chn) {
  if (!checkStreamId(chn)) return StreamAlgInterface::Ptr();
  std::lock_guard<std::mutex> lock(sys_mtx_);
  return chn_algs_[chn];
}

StreamAlgInterface::Ptr AlgSysMng::createStreamAlgObj(const char* json) {
  if (!initd_) {
    ALG_ERROR("alg sys mng not init");
    return StreamAlgInterface::Ptr();
  }
  if (!json) {
    ALG_ERROR("parse init prm is null");
    return StreamAlgInterface::Ptr();
  }
  std::string type;
  int chn = -1;
  Json::Value body;
  Json::Value root = getJsonInfo(json, type, chn, body);
  if (type != "set_alg_init_prm" || chn == -1 || body.isNull()) {
    ALG_ERROR("parse init prm is err");
    return StreamAlgInterface::Ptr();
  }
  const std::string alg_type = JsonString(JsonMember(body, "alg_type"), "");
  StreamAlgInterface::Ptr obj = DynObjectFactory::CreateStreamAlgObject(alg_type);
  ALG_WARN("create alg %s %p", alg_type.c_str(), static_cast<void*>(obj.get()));
  if (!obj) {
    ALG_ERROR("alg create err");
    return obj;
  }
  if (!obj->initAlg(body)) {
    ALG_ERROR("alg init err");
    obj->releaseAlg();
    return StreamAlgInterface::Ptr();
  }
  obj->setRuleList(getRuleList(chn));
  if (!setStreamAlgObj(obj)) {
    // The channel keeps its algorithm; the new one is undone so the caller sees the refusal.
    obj->stopRun();
    obj->releaseAlg();
    return StreamAlgInterface::Ptr();
  }
  connectRuleEvent(obj);
  return obj;
}

bool AlgSysMng::setStreamAlgObj(const StreamAlgInterface::Ptr& obj) {
  if (!obj) {
    ALG_ERROR("set alg err : alg ptr is null");
    return false;
  }
  const int chn = obj->getAlgChn();
  if (!checkStreamId(chn)) return false;
  if (!obj->isInitd()) {
    ALG_ERROR("set alg err : chn %d has not initd", chn);
    return false;
  }
  std::lock_guard<std::mutex> lock(sys_mtx_);
  if (chn_algs_[chn]) {
    ALG_ERROR("should release alg not init alg");
    return false;
  }
  chn_algs_[chn] = obj;
  return true;
}

bool AlgSysMng::releaseStreamAlgObj(int chn, bool deinit) {
  if (chn < 0 || chn >= kAlgChnMax) return false;
  StreamAlgInterface::Ptr obj;
  {
    std::lock_guard<std::mutex> lock(sys_mtx_);
    obj = chn_algs_[chn];
  }
  if (!obj) return false;
  if (rules_prm_) rules_prm_->rule_change_sig_.disconnect(obj.get());
  releaseStreamObj(obj, !deinit);
  std::lock_guard<std::mutex> lock(sys_mtx_);
  if (chn_algs_[chn] == obj) chn_algs_[chn].reset();
  return true;
}

std::list<int> AlgSysMng::getRuleList(int chn) {
  return rules_prm_ ? rules_prm_->getRuleLst(chn) : std::list<int>();
}

void AlgSysMng::connectRuleEvent(const StreamAlgInterface::Ptr& obj) {
  if (rules_prm_ && obj) rules_prm_->rule_change_sig_.connect(obj.get(), &StreamAlgInterface::changeRuleList);
}

bool AlgSysMng::getHwId(int chn, int& a, int& b) {
  a = 1;
  b = 0;
  return checkStreamId(chn);
}

#define QVAS_SET_CB(setter, errtext)                                \
  if (!initd_) {                                                    \
    ALG_ERROR("alg sys mng not init");                              \
    return -1;                                                      \
  }                                                                 \
  StreamAlgInterface::Ptr obj = findStreamAlgObj(static_cast<int>(chn)); \
  if (!obj) {                                                       \
    ALG_ERROR(errtext, chn);                                        \
    return -1;                                                      \
  }                                                                 \
  obj->setter(cb, user);                                            \
  return 0

int AlgSysMng::setGrabCb(unsigned chn, QV_ALG_GrabCallback cb, void* user) {
  if (initd_ && !findStreamAlgObj(static_cast<int>(chn))) printf("set alg grab cb err\n");
  if (initd_ && findStreamAlgObj(static_cast<int>(chn))) printf("set alg grab cb succ\n");
  QVAS_SET_CB(setGrabCB, "set alg %d grab cb err");
}
int AlgSysMng::setRtCb(unsigned chn, QV_ALG_RtCallback cb, void* user) { QVAS_SET_CB(setRtCB, "set alg %d rt cb err"); }
int AlgSysMng::setOsdCb(unsigned chn, QV_ALG_OsdCallback cb, void* user) { QVAS_SET_CB(setOsdCB, "set alg %d rt cb err"); }
int AlgSysMng::setEncodeCb(unsigned chn, QV_ALG_EncodeCallback cb, void* user) {
  QVAS_SET_CB(setEncodeCB, "set alg %d encode cb err");
}
#undef QVAS_SET_CB

int AlgSysMng::setPicCb(QV_ALG_PicResultCallback cb, void* user) {
  if (!initd_) {
    ALG_ERROR("alg sys mng not init");
    return -1;
  }
  std::lock_guard<std::mutex> lock(sys_mtx_);
  for (auto& kv : pic_algs_) kv.second->setOneProcCB(cb, user);
  return 0;
}

void AlgSysMng::AlgWriteLog(int level, int module, int line, const char* file, const char* fmt, ...) {
  QV_ALG_LogCallback cb = log_cb_;
  if (!cb || !fmt) return;
  char buf[kAlgLogBufSize];
  memset(buf, 0, sizeof(buf));
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  _QV_LOG_LogInfo info;
  memset(&info, 0, sizeof(info));
  info.line = line;
  info.file = file;
  info.msg = buf;
  info.level = level;
  info.module = module;
  cb(&info);
}

Json::Value AlgSysMng::getJsonInfo(const char* text, std::string& type, int& alg_chn, Json::Value& body) {
  Json::Value root;
  if (!text || !JsonParseText(text, strlen(text), root, nullptr) || !root.isObject() ||
      !root.isMember("type")) {
    ALG_WARN("set alg prm : prm has err %s", text ? text : "");
    return Json::Value();
  }
  type = JsonString(JsonMember(root, "type"), "");
  body = JsonMember(root, "body");
  alg_chn = JsonInt(JsonMember(body, "alg_chn"), -1);
  return root;
}

Json::Value AlgSysMng::setAlgPrm(const char* text) {
  if (!initd_) {
    ALG_ERROR("alg sys mng not init");
    return Json::Value();
  }
  std::string type;
  int chn = -1;
  Json::Value body;
  getJsonInfo(text, type, chn, body);
  if (type.empty() || body.isNull()) {
    ALG_ERROR("set prm is err");
    return Json::Value();
  }
  bool ok = false;
  if (type == "set_alg_rules") {
    ALG_INFO("set_alg_rules into");
    ok = rules_prm_ && rules_prm_->setPrm(body);
  } else if (type == "set_alg_prm") {
    ALG_WARN("set body prm %s", Compact(body).c_str());
    StreamAlgInterface::Ptr obj = findStreamAlgObj(chn);
    if (obj && body.isObject()) {
      if (body.isMember("dynamic_prm")) {
        ALG_WARN("dyna prm %s", Compact(body["dynamic_prm"]).c_str());
        obj->setDynaAlgPrm(body["dynamic_prm"]);
      }
      ok = obj->setAlgPrm(body);
    }
  } else if (type == "set_alg_global_prm") {
    ok = global_prm_ && global_prm_->setPrm(body);
  }
  Json::Value answer(Json::objectValue);
  answer["type"] = type;
  answer["state"] = ok ? kAnswerOk : kAnswerFail;
  answer["error_msg"] = ok ? "" : "set alg prm err\n";
  return answer;
}

bool AlgSysMng::getAlgPrm(const char* text, Json::Value& answer) {
  printf("get alg prm %s\n", text ? text : "");
  if (!initd_) {
    ALG_ERROR("alg sys mng not init");
    return false;
  }
  std::string type;
  int chn = -1;
  Json::Value body;
  getJsonInfo(text, type, chn, body);
  if (type.empty()) {
    ALG_ERROR("get prm is err");
    return false;
  }
  answer = Json::Value(Json::objectValue);
  answer["type"] = type;
  Json::Value out;
  bool ok = false;
  if (type == "get_alg_prop") {
    StreamAlgInterface::Ptr obj = findStreamAlgObj(chn);
    if (obj) {
      out = Json::Value(Json::objectValue);
      ok = obj->getAlgProp(body, out);
    } else {
      const std::string alg_type = JsonString(JsonMember(body, "alg_type"), "");
      AlgPrmInterface::Ptr prop = alg_type.empty() ? AlgPrmInterface::Ptr() : DynObjectFactory::CreatePropObject(alg_type);
      if (prop && prop->init()) {
        out["prop"] = prop->getProp("");
        out["alg_type"] = alg_type;
        ok = true;
      }
    }
  } else if (type == "get_alg_prm") {
    StreamAlgInterface::Ptr obj = findStreamAlgObj(chn);
    ok = obj && obj->getAlgPrm(body, out);
  } else if (type == "get_alg_rules") {
    if (rules_prm_) out = rules_prm_->getPrm("");
    ALG_WARN("rule %s", Compact(out).c_str());
    ok = !out.isNull();
  } else if (type == "get_alg_global_prm") {
    if (global_prm_) out = global_prm_->getPrm("");
    ok = !out.isNull();
  } else if (type == "get_alg_global_prop") {
    if (global_prm_) out = global_prm_->getProp("");
    ok = !out.isNull();
  }
  answer["body"] = out;
  return ok;
}

bool AlgSysMng::streamRequest(const char* text, Json::Value& answer) {
  if (!initd_) {
    ALG_ERROR("alg sys mng not init");
    return false;
  }
  if (!text) return false;
  ALG_WARN("alg req %s", text);
  std::string type;
  int chn = -1;
  Json::Value body;
  getJsonInfo(text, type, chn, body);
  if (type.empty() || body.isNull()) {
    ALG_ERROR("req is err");
    return false;
  }
  const std::string req_type = JsonString(JsonMember(body, "req_type"), "");
  if (type != "request_alg" || req_type.empty()) {
    ALG_ERROR("json is not req %s", text);
    return false;
  }
  ReqInterface::Ptr req = DynObjectFactory::CreateReqObject(req_type);
  if (!req) {
    ALG_ERROR("req dont exist");
    return false;
  }
  answer = Json::Value(Json::objectValue);
  answer["type"] = "request_alg";
  Json::Value& out = answer["body"];
  out["req_type"] = req_type;
  out["alg_chn"] = JsonInt(JsonMember(body, "alg_chn"), -1);
  out["rule_chn"] = JsonInt(JsonMember(body, "rule_chn"), -1);
  return req->request(body, out);
}

int AlgSysMng::putAlgFrame(const QV_ALG_Frame* frame, unsigned count, bool bsync) {
  ALG_DEBUG("exec_thr_ msg_size:%d, res_thr_msg_size:%d, pic_thr_msg_size:%d", execQueueSize(),
            resultQueueSize(), pic_thr_ ? pic_thr_->getMsgListSize() : 0);
  if (!frame || !exec_thr_) return -1;
  StreamAlgInterface::Ptr obj = findStreamAlgObj(static_cast<int>(frame->algChn));
  if (!obj) return -1;
  std::shared_ptr<Frame> f = obj->putAlgFrame(frame, count, bsync);
  if (!f) {
    ALG_DEBUG("cur_frame skiped");
    return -1;
  }
  boost::shared_ptr<AlgExecMsgData> msg(new AlgExecMsgData(static_cast<int>(frame->algChn), bsync));
  msg->frame = f;
  msg->alg = obj;
  if (!exec_thr_->pushMsg(msg)) return -1;
  if (bsync) msg->sem.Wait();
  ALG_INFO("put alg frame %d %d %d %d %d %d %lld %lld %lld %lld %d %d", frame->algChn, frame->ruleChn,
           frame->seqId, frame->width, frame->height, frame->stride[0],
           static_cast<long long>(frame->framePhy[0]), static_cast<long long>(frame->virAddr[0]),
           static_cast<long long>(frame->timestamp), static_cast<long long>(frame->localTime), frame->imgType,
           static_cast<int>(count));
  return 0;
}

int AlgSysMng::putResult(const boost::shared_ptr<AlgResultMsgData>& msg) {
  if (res_thr_ && !res_thr_->pushMsg(msg)) return 0;
  return 1;
}

int AlgSysMng::putPicMsgData(const MsgDataInterface::Ptr& msg, const std::string& type) {
  if (!findPictureAlgObj(type) || !pic_thr_) {
    ALG_WARN("pic alg is not support %s", type.c_str());
    return 0;
  }
  return pic_thr_->pushMsg(msg) ? 1 : 0;
}

PictureAlgInterface::Ptr AlgSysMng::findPictureAlgObj(const std::string& type) {
  std::lock_guard<std::mutex> lock(sys_mtx_);
  auto it = pic_algs_.find(type);
  return it == pic_algs_.end() ? PictureAlgInterface::Ptr() : it->second;
}

PictureAlgInterface::Ptr AlgSysMng::createPicAlgObj(const std::string& type, const char* json) {
  if (!json) {
    ALG_ERROR("create pic alg err : init prm is null");
    return PictureAlgInterface::Ptr();
  }
  Json::Value prm;
  if (!JsonParseText(json, strlen(json), prm, nullptr)) return PictureAlgInterface::Ptr();
  PictureAlgInterface::Ptr obj = DynObjectFactory::CreatePicAlgObject(type);
  ALG_WARN("create alg %s %p", type.c_str(), static_cast<void*>(obj.get()));
  if (!obj) {
    ALG_ERROR("alg create err");
    return obj;
  }
  if (!obj->initAlg(prm)) {
    ALG_ERROR("alg init err");
    return PictureAlgInterface::Ptr();
  }
  setPictureAlgObj(obj);
  return obj;
}

bool AlgSysMng::setPictureAlgObj(const PictureAlgInterface::Ptr& obj) {
  if (!obj) {
    ALG_ERROR("set alg err : alg ptr is null");
    return false;
  }
  const std::string type = obj->type();
  if (type.empty()) {
    ALG_ERROR("set alg err : type is empty");
    return false;
  }
  std::lock_guard<std::mutex> lock(sys_mtx_);
  pic_algs_[type] = obj;
  return true;
}

bool AlgSysMng::releasePictureAlgObj(const std::string& type) {
  PictureAlgInterface::Ptr obj;
  {
    std::lock_guard<std::mutex> lock(sys_mtx_);
    auto it = pic_algs_.find(type);
    if (it == pic_algs_.end()) return true;
    obj = it->second;
    pic_algs_.erase(it);
  }
  // The map no longer holds it: wait for holders besides `obj`.
  obj->stopRun();
  int waited = 0;
  while (obj.use_count() > 1 && waited < g_release_wait_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kReleaseWaitStepMs));
    waited += kReleaseWaitStepMs;
  }
  obj->releaseAlg();
  return true;
}

int AlgSysMng::picProcess(const QV_ALG_Frame* frame, int, QV_ALG_PicResult* result, int*, size_t buf_size,
                          bool sync) {
  if (!initd_) {
    ALG_ERROR("alg sys mng not init");
    return -1;
  }
  Json::Value ext;
  if (!frame || !frame->extJson || !JsonParseText(frame->extJson, strlen(frame->extJson), ext, nullptr)) {
    ALG_ERROR("pic ext json parse err");
    return -1;
  }
  const std::string type = JsonString(JsonMember(ext, "type"), "");
  PictureAlgInterface::Ptr obj = findPictureAlgObj(type);
  if (!obj) {
    obj = DynObjectFactory::CreatePicAlgObject(type);
    if (!obj) return -1;
    obj->initAlg(JsonMember(JsonMember(ext, "body"), "param"));
    setPictureAlgObj(obj);
  }
  int ret = obj->request(frame, ext, result, buf_size, sync);
  ALG_INFO("pic request %d", ret);
  return ret;
}

void AlgSysMng::getGlobalImageResult(int id, int& resolution, int& quality) {
  int chn = id;
  if (global_prm_) global_prm_->getImageResult(chn, resolution, quality);
}

void AlgSysMng::setVtyData(VTY_TYPE type, int value) {
  auto text = std::make_shared<std::string>(kVtyIntSize, '\0');
  int n = snprintf(&(*text)[0], kVtyIntSize, kVtyFmtLst[type], value);
  text->resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), kVtyIntSize - 1));
  std::lock_guard<std::mutex> lock(vty_mtx_);
  vty_[type] = text;
}

void AlgSysMng::setVtyData(VTY_TYPE type, const std::string& value) {
  auto text = std::make_shared<std::string>(kVtyTextSize, '\0');
  int n = snprintf(&(*text)[0], kVtyTextSize, kVtyFmtLst[type], value.c_str());
  text->resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), kVtyTextSize - 1));
  ALG_INFO("fmt %s vty info %s", kVtyFmtLst[type], text->c_str());
  std::lock_guard<std::mutex> lock(vty_mtx_);
  vty_[type] = text;
}

std::string AlgSysMng::vtyText(VTY_TYPE type) {
  std::lock_guard<std::mutex> lock(vty_mtx_);
  auto it = vty_.find(type);
  return it == vty_.end() ? std::string() : *it->second;
}

}  // namespace qvas
