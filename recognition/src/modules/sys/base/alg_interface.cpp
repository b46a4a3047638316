#include "sys/base/alg_interface.h"

#include <cstdio>
#include <cstring>

#include <json/writer.h>

#include "common/frame/frame_opr.h"
#include "common/frame/vb_frame_pool.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_msg_thr.h"
#include "sys/base/alg_sys_mng.h"
#include "sys/base/dyn_object_factory.h"
#include "sys/base/stream_prm.h"
#include "sys/hw/hw_venc.h"

namespace qvas {

std::string g_alg_version;

namespace {

std::mutex g_grab_cb_mtx;  // one grab callback at a time, all channels
std::mutex g_rt_cb_mtx;
std::mutex g_osd_cb_mtx;
std::mutex g_version_path_mtx;  // guards g_version_path
std::string g_version_path = kAlgVersionPath;

constexpr int kRuleChnAll = 65535;

}  // namespace

void SetAlgVersionPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_version_path_mtx);
  g_version_path = path;
}

const std::string& AlgVersionPath() {
  std::lock_guard<std::mutex> lock(g_version_path_mtx);
  return g_version_path;
}

std::string AlgBuildStamp(const char* date, const char* time) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char mon[4] = {0};
  int day = 0, year = 0, hour = 0;
  sscanf(date, "%3s %d %d", mon, &day, &year);
  sscanf(time, "%d", &hour);
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    if (strcmp(mon, kMonths[i]) == 0) month = i + 1;
  }
  if (month < 0) ALG_ERROR("Convert mounth_str failed");
  char buf[32];
  snprintf(buf, sizeof(buf), "%04d%02d%02d%02d", year, month, day, hour);
  return buf;
}

bool CopyAnswerText(const std::string& text, char* buf, size_t size) {
  if (!buf || size == 0) return false;
  if (text.size() + 1 > size) {
    buf[0] = '\0';
    ALG_ERROR("pic result %d does not fit buffer %d", static_cast<int>(text.size()), static_cast<int>(size));
    return false;
  }
  memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return true;
}

// ---- stream algorithm ----

StreamAlgInterface::StreamAlgInterface() : prm_map_cs_() {
  boost::shared_ptr<StreamDynamicPrm> dyna(new StreamDynamicPrm());
  dyna->init();
  dyna->initDynaPrm();
  dyna_prm_ = dyna;
}

StreamAlgInterface::~StreamAlgInterface() {
  ALG_WARN("alg_yuv_frame_pool_ cnt %d", static_cast<int>(alg_yuv_frame_pool_.use_count()));
}

bool StreamAlgInterface::initAlg(const Json::Value& prm) {
  boost::shared_ptr<InitAlgPrm> init_prm(new InitAlgPrm());
  if (!init_prm->init() || !init_prm->setPrm(prm)) return false;
  init_prm_ptr_ = init_prm;
  if (init_prm->model_path.empty()) {
    ALG_WARN("face detect init err : model dir is empty");
    return false;
  }
  setAlgVersion();
  initd_ = initAlgImpl();
  initDynaAlgPrm();
  return initd_;
}

void StreamAlgInterface::setAlgVersion() {
  alg_version_ = getAlgProductVersion() + AlgBuildStamp(__DATE__, __TIME__);
  g_alg_version = alg_version_;
  FILE* f = fopen(AlgVersionPath().c_str(), "wb");
  if (!f) return;
  fwrite(alg_version_.data(), 1, alg_version_.size(), f);
  fclose(f);
}

int StreamAlgInterface::releaseAlg() {
  {
    qves::CritScope lock(&prm_map_cs_);
    for (auto& kv : rule_prm_map_) kv.second->uninit();
    rule_prm_map_.clear();
  }
  dyna_prm_.reset();
  init_prm_ptr_.reset();
  return 1;
}

std::shared_ptr<Frame> StreamAlgInterface::putAlgFrame(const QV_ALG_Frame* rec, unsigned, bool sync) {
  if (!initd_) {
    ALG_ERROR("alg %d is stop, ignore pstAlgFrame", getAlgChn());
    return std::shared_ptr<Frame>();
  }
  if (!rec) {
    ALG_ERROR("pstAlgFrame is null");
    return std::shared_ptr<Frame>();
  }
  uint8_t* virs[3];
  for (int i = 0; i < 3; ++i) virs[i] = static_cast<uint8_t*>(QvAlgU64ToPtr(rec->virAddr[i]));
  std::shared_ptr<Frame> shell = Frame::InitShellHwFrame(rec->framePhy, virs, rec->width, rec->height,
                                                         rec->stride[0], FRAME_TYPE_YUV420SP, 0, 16, 0);
  if (!shell) return shell;
  shell->time_stamp_ = rec->timestamp;
  if (rec->extJson) JsonParseText(rec->extJson, strlen(rec->extJson), shell->ext_json_, nullptr);
  boost::shared_ptr<InitAlgPrm> init_prm = init_prm_ptr_;
  if (!init_prm || !init_prm->use_alg_frame_query) return std::shared_ptr<Frame>();
  if (sync) return shell;
  if (put_prm_.mode == 1 && put_prm_.interval > 0) {
    int n = put_prm_.count++;
    if (n % put_prm_.interval != 0) {
      ALG_INFO("skip frame %d", put_prm_.interval);
      return std::shared_ptr<Frame>();
    }
  }
  std::shared_ptr<Frame> out;
  if (alg_yuv_frame_pool_) out = alg_yuv_frame_pool_->PopFrame(rec->width, rec->height);
  ALG_DEBUG("has frame %d", out ? 0 : 1);
  if (!out) {
    ALG_DEBUG("alg pool is empty");
    return out;
  }
  out->time_stamp_ = rec->timestamp;
  if (!FrameOpr::HwCopy(shell, out)) return std::shared_ptr<Frame>();
  out->ext_json_ = shell->ext_json_;
  ALG_INFO("put alg time %lld", static_cast<long long>(rec->timestamp));
  return out;
}

void StreamAlgInterface::setGrabCB(QV_ALG_GrabCallback cb, void* user) {
  grab_cb_ = cb;
  grab_user_ = user;
}
void StreamAlgInterface::setRtCB(QV_ALG_RtCallback cb, void* user) {
  rt_cb_ = cb;
  rt_user_ = user;
}
void StreamAlgInterface::setOsdCB(QV_ALG_OsdCallback cb, void* user) {
  osd_cb_ = cb;
  osd_user_ = user;
}
void StreamAlgInterface::setEncodeCB(QV_ALG_EncodeCallback cb, void* user) {
  encode_cb_ = cb;
  encode_user_ = user;
}
void StreamAlgInterface::setReturnAlgFrameCB(ReturnFrameCallback cb, void* user) {
  return_cb_ = cb;
  return_user_ = user;
}

int StreamAlgInterface::GrabCounterIndex(uint32_t grab_type) {
  return grab_type < static_cast<uint32_t>(kGrabTypeCounters) ? static_cast<int>(grab_type)
                                                              : kGrabTypeCounters - 1;
}

int StreamAlgInterface::grabExecNum(uint32_t grab_type) const {
  std::lock_guard<std::mutex> lock(g_grab_cb_mtx);
  return grab_exec_num_[GrabCounterIndex(grab_type)];
}

void StreamAlgInterface::execGrabCB(QV_ALG_GrabResult* result) {
  std::lock_guard<std::mutex> lock(g_grab_cb_mtx);
  if (!grab_cb_ || !result) {
    ALG_WARN("alg grab is null");
    return;
  }
  const uint32_t t = result->bigImg[0].grabType;
  // Types beyond the counters share the last one: nothing outside the array is touched.
  int32_t& counter = grab_exec_num_[GrabCounterIndex(t)];
  const int n = counter++;
  char text[kGrabDebugTextSize];
  snprintf(text, sizeof(text), "type %d exec num %d cur ts %lu", static_cast<int>(t), n,
           static_cast<unsigned long>(result->time & 0xFFFFFFFFu));
  ALG_INFO("exec grab %s", text);
  AlgSysMng::instance()->setVtyData(AlgSysMng::VTY_GRAB_NUM, std::string(text));
  ALG_WARN("alg call grab");
  TimeDurMs lap;
  grab_cb_(result, 1, grab_user_);
  lap.getLastDur(true, "grab_cb", LP_LEVEL_INFO);
}

void StreamAlgInterface::execRtCB(QV_ALG_RtCbInfo* info) {
  std::lock_guard<std::mutex> lock(g_rt_cb_mtx);
  if (!rt_cb_) return;
  ALG_DEBUG("before rt_cb");
  TimeDurMs lap;
  rt_cb_(info, 1, rt_user_);
  lap.getLastDur(true, "rt_cb", LP_LEVEL_DEBUG);
}

void StreamAlgInterface::execOsdCB(QV_ALG_OsdCbInfo* info) {
  std::lock_guard<std::mutex> lock(g_osd_cb_mtx);
  if (!osd_cb_) return;
  ALG_INFO("before osd_cb");
  TimeDurMs lap;
  int ret = osd_cb_(info, 1, osd_user_);
  ALG_INFO("after osd_cb, ret = %d", ret);
  lap.getLastDur(true, "osd_cb", LP_LEVEL_INFO);
}

void StreamAlgInterface::execEncodeJpeg(const std::shared_ptr<Frame>& frame, unsigned quality,
                                        QV_ALG_WindowSize size, QV_ALG_JpegData& jpeg) {
  if (!frame) return;
  QV_ALG_Frame rec;
  memset(&rec, 0, sizeof(rec));
  rec.width = frame->width_;
  rec.height = frame->height_;
  for (int i = 0; i < 2; ++i) {
    rec.framePhy[i] = frame->phy_addr_[i];
    rec.virAddr[i] = QvAlgPtrToU64(frame->vir_addr_[i]);
    rec.stride[i] = frame->stride_[i];
  }
  rec.timestamp = frame->time_stamp_;
  rec.imgType = QV_ALG_IMG_TYPE_YUV420SP;
  QV_ALG_VENC_CropCfg crop;
  memset(&crop, 0, sizeof(crop));
  if (!encode_cb_) return;
  ALG_WARN("before encode_cb_ wh(%d,%d) timestamp:%llu", rec.width, rec.height,
           static_cast<unsigned long long>(rec.timestamp));
  TimeDurMs lap;
  int ret = encode_cb_(rec, crop, size, quality, jpeg, 100, encode_user_);
  char name[64];
  snprintf(name, sizeof(name), "encode_cb_%u_%u", rec.width, rec.height);
  lap.getLastDur(true, name, LP_LEVEL_INFO);
  ALG_WARN("after encode_cb_ wh(%d,%d) timestamp_%llu", rec.width, rec.height,
           static_cast<unsigned long long>(rec.timestamp));
  if (ret != 0) jpeg.size = 0;
}

bool StreamAlgInterface::drawOsd(const std::shared_ptr<Frame>& frame, const std::string&) {
  QV_ALG_RtCbInfo info;
  memset(&info, 0, sizeof(info));
  info.algChn = static_cast<uint32_t>(getAlgChn());
  info.encChnl = 1;
  if (frame) {
    for (int i = 0; i < 3; ++i) {
      info.virAddr[i] = QvAlgPtrToU64(frame->vir_addr_[i]);
      info.stride[i] = frame->stride_[i];
    }
    info.width = frame->width_;
    info.height = frame->height_;
    info.timestamp = frame->time_stamp_;
  }
  info.imgType = QV_ALG_IMG_TYPE_YUV420SP;
  execRtCB(&info);
  return true;
}

void StreamAlgInterface::sendLargeJpeg(const std::shared_ptr<Frame>& frame, const std::string& text) {
  large_jpeg_poster_.reset();
  if (!encode_large_frame_pool_) {
    ALG_ERROR("encode_large_frame_pool_ not inited!");
    return;
  }
  if (!frame) return;
  std::shared_ptr<Frame> dst = encode_large_frame_pool_->PopFrame(frame->width_, frame->height_);
  if (!dst) {
    ALG_WARN("pop frame error!!, timestamp:%llu", static_cast<unsigned long long>(frame->time_stamp_));
    return;
  }
  FrameOpr::AutoHwResize(frame, dst, false);
  dst->time_stamp_ = frame->time_stamp_;
  std::shared_ptr<JpegBuffer> jpeg = std::make_shared<JpegBuffer>();
  jpeg->time_stamp = frame->time_stamp_;
  HwVencData job;
  job.osd_first = true;
  job.osd.algChn = 0;
  job.osd.ruleChn = static_cast<uint32_t>(getAlgChn());
  job.osd.encChnl = QV_ALG_ENC_CHN_NONE;
  for (int i = 0; i < 2; ++i) {
    job.osd.virAddr[i] = QvAlgPtrToU64(dst->vir_addr_[i]);
    job.osd.framePhy[i] = dst->phy_addr_[i];
    job.osd.stride[i] = dst->stride_[i];
  }
  job.osd.width = dst->width_;
  job.osd.height = dst->height_;
  job.osd.timestamp = dst->time_stamp_;
  job.osd.imgType = QV_ALG_IMG_TYPE_YUV420SP;
  job.frame = dst;
  job.jpeg = jpeg;
  job.text = text;
  job.alg_chn = getAlgChn();
  AlgSysMng::instance()->getHwVenc().setStreamAlg(getAlgChn(), shared_from_this());
  large_jpeg_poster_ = std::make_shared<HwVencPoster>(job);
}

bool StreamAlgInterface::initVbPool(int count, FRAME_TYPE_E type) {
  boost::shared_ptr<InitAlgPrm> init_prm = init_prm_ptr_;
  if (init_prm && init_prm->use_alg_frame_query && init_prm->getCustomInfo()) {
    AlgPrmCustomInfo::Ptr ci = init_prm->getCustomInfo();
    alg_yuv_frame_pool_ = VBFramePool::InitFramePool(ci->width, ci->height, type, count);
  }
  return true;
}

int StreamAlgInterface::getAlgChn() {
  boost::shared_ptr<InitAlgPrm> init_prm = init_prm_ptr_;
  if (!init_prm || !init_prm->getCustomInfo()) return -1;
  return init_prm->getCustomInfo()->alg_chn;
}

bool StreamAlgInterface::setAlgPrm(Json::Value& body) {
  std::lock_guard<std::mutex> lock(mtx_);
  if (!body.isObject()) return false;
  const int rule = JsonInt(JsonMember(body, "rule_chn"), kRuleChnAll);
  qves::CritScope map_lock(&prm_map_cs_);
  if (rule == kRuleChnAll) {
    for (auto& kv : rule_prm_map_) {
      body["rule_chn"] = kv.first;
      if (!kv.second->setPrm(body)) {
        ALG_WARN("rule %d not bind alg", kRuleChnAll);
        return false;
      }
    }
    return true;
  }
  auto it = rule_prm_map_.find(rule);
  if (it == rule_prm_map_.end()) {
    ALG_WARN("rule %d not bind alg", rule);
    return false;
  }
  return it->second->setPrm(body);
}

bool StreamAlgInterface::getAlgPrm(const Json::Value& req, Json::Value& answer) {
  answer = Json::Value();
  const int rule = JsonInt(JsonMember(req, "rule_chn"), -1);
  const std::string type = JsonString(JsonMember(req, "alg_prm_type"), "");
  std::lock_guard<std::mutex> lock(mtx_);
  AlgPrmInterface::Ptr prm = findAlgPrm(rule);
  if (prm) answer = prm->getPrm(type);
  return !answer.isNull();
}

bool StreamAlgInterface::getAlgProp(const Json::Value& req, Json::Value& answer) {
  const int rule = JsonInt(JsonMember(req, "rule_chn"), -1);
  std::lock_guard<std::mutex> lock(mtx_);
  AlgPrmInterface::Ptr prm = findAlgPrm(rule);
  if (!prm) return true;
  const std::string type = JsonString(JsonMember(req, "alg_prop_type"), "");
  if (!answer.isObject()) answer = Json::Value(Json::objectValue);
  if (!type.empty()) {
    answer["prop"][type] = prm->getProp(type);
  } else {
    answer["prop"] = prm->getProp("");
  }
  answer["alg_chn"] = getAlgChn();
  answer["rule_chn"] = rule;
  answer["alg_prop_type"] = type;
  return true;
}

bool StreamAlgInterface::setDynaAlgPrm(const Json::Value& prm) {
  {
    std::lock_guard<std::mutex> lock(mtx_);
    if (dyna_prm_) dyna_prm_->setPrm(prm);
  }
  const bool gray = isColorGray();
  qves::CritScope map_lock(&prm_map_cs_);
  for (auto& kv : rule_prm_map_) {
    StreamPrm::Ptr sp = boost::dynamic_pointer_cast<StreamPrm>(kv.second);
    if (sp) sp->setColorGray(gray);
  }
  return true;
}

bool StreamAlgInterface::getDynaAlgPrm(Json::Value& answer) {
  answer = Json::Value();
  if (dyna_prm_) answer = dyna_prm_->getPrm("");
  return !answer.isNull();
}

bool StreamAlgInterface::isColorGray() {
  boost::shared_ptr<StreamDynamicPrm> d = boost::dynamic_pointer_cast<StreamDynamicPrm>(dyna_prm_);
  return d ? d->isColorGray() : false;
}

AlgPrmInterface::Ptr StreamAlgInterface::findAlgPrm(int rule_chn) {
  qves::CritScope lock(&prm_map_cs_);
  auto it = rule_prm_map_.find(rule_chn);
  return it == rule_prm_map_.end() ? AlgPrmInterface::Ptr() : it->second;
}

bool StreamAlgInterface::insertAlgPrm(int rule_chn, const AlgPrmInterface::Ptr& prm) {
  qves::CritScope lock(&prm_map_cs_);
  rule_prm_map_.insert(std::make_pair(rule_chn, prm));
  return true;
}

void StreamAlgInterface::removeAlgPrm() {
  qves::CritScope lock(&prm_map_cs_);
  for (auto& kv : rule_prm_map_) kv.second->remove();
}

AlgPrmInterface::Ptr StreamAlgInterface::createAlgPrm(const AlgPrmCustomInfo::Ptr& info) {
  if (!info) {
    ALG_WARN("createAlgPrm failed. custom_info is nullptr.");
    return AlgPrmInterface::Ptr();
  }
  AlgPrmInterface::Ptr prm = DynObjectFactory::CreatePrmObject(type());
  if (!prm) return prm;
  StreamPrm::Ptr sp = boost::dynamic_pointer_cast<StreamPrm>(prm);
  if (sp) {
    sp->setCustomInfo(info);
    sp->init();
  }
  return prm;
}

void StreamAlgInterface::setRuleList(const std::list<int>& rules) {
  ALG_INFO("alg chn %d rule %d", getAlgChn(), static_cast<int>(rules.size()));
  std::lock_guard<std::mutex> lock(mtx_);
  qves::CritScope map_lock(&prm_map_cs_);
  rule_list_ = rules;
  for (auto it = rule_prm_map_.begin(); it != rule_prm_map_.end();) {
    bool keep = false;
    for (int r : rules) keep = keep || r == it->first;
    if (keep) {
      ++it;
    } else {
      it->second->remove();
      it = rule_prm_map_.erase(it);
    }
  }
  for (int r : rules) {
    if (rule_prm_map_.count(r)) continue;
    boost::shared_ptr<InitAlgPrm> init_prm = init_prm_ptr_;
    if (!init_prm || !init_prm->getCustomInfo()) {
      ALG_WARN("init_prm_ptr_ is nullptr! get custom_info failed");
      continue;
    }
    AlgPrmCustomInfo::Ptr src = init_prm->getCustomInfo();
    AlgPrmCustomInfo::Ptr info(new AlgPrmCustomInfo());
    info->width = src->width;
    info->height = src->height;
    info->rule_enable = src->rule_enable;
    info->alg_chn = src->alg_chn;
    info->rule_chn = r;
    AlgPrmInterface::Ptr prm = createAlgPrm(info);
    if (!prm) {
      ALG_WARN("create alg prm err");
      continue;
    }
    prm->init();
    rule_prm_map_.insert(std::make_pair(r, prm));
    StreamPrm::Ptr sp = boost::dynamic_pointer_cast<StreamPrm>(prm);
    if (sp) sp->setSteramAlg(shared_from_this());
  }
}

void StreamAlgInterface::changeRuleList(int alg_chn, std::list<int>& rules) {
  ALG_INFO("changeRuleList into");
  if (alg_chn == getAlgChn()) setRuleList(rules);
}

std::list<int> StreamAlgInterface::getRuleList() {
  std::lock_guard<std::mutex> lock(mtx_);
  return rule_list_;
}

int StreamAlgInterface::trigger(int trigger_type) {
  qves::CritScope lock(&prm_map_cs_);
  for (auto& kv : rule_prm_map_) {
    StreamPrm::Ptr sp = boost::dynamic_pointer_cast<StreamPrm>(kv.second);
    if (sp) sp->trigger(trigger_type);
  }
  return 0;
}

AlgPrmInterface::Ptr StreamAlgInterface::findDynaPrm(const std::string&) {
  std::lock_guard<std::mutex> lock(mtx_);
  return AlgPrmInterface::Ptr();
}

bool StreamAlgInterface::initAlgRulePrm() {
  std::list<int> rules = getRuleList();
  for (size_t i = 0; i < rules.size(); ++i) std::lock_guard<std::mutex> lock(mtx_);
  return true;
}

void StreamAlgInterface::deinitNnie(int nn_type) {
  HwNnieData::HW_NNIE_CFG cfg;
  cfg.type = nn_type;
  boost::shared_ptr<InitAlgPrm> init_prm = init_prm_ptr_;
  if (init_prm && init_prm->getCustomInfo()) {
    cfg.img_width = init_prm->getCustomInfo()->width;
    cfg.img_height = init_prm->getCustomInfo()->height;
  }
  AlgSysMng::instance()->getHwNnie().deinit(cfg);
}

long StreamAlgInterface::selfHeldRefs() {
  qves::CritScope lock(&prm_map_cs_);
  long n = 0;
  for (auto& kv : rule_prm_map_) {
    if (boost::dynamic_pointer_cast<StreamPrm>(kv.second)) ++n;
  }
  return n;
}

// ---- picture algorithm ----

bool PictureAlgInterface::initAlg(const Json::Value& prm) {
  boost::shared_ptr<InitAlgPrm> init_prm(new InitAlgPrm());
  if (!init_prm->init()) return false;
  init_prm->setPrm(prm);
  const Json::Value& th = JsonMember(prm, "target_h");
  const Json::Value& tw = JsonMember(prm, "target_w");
  if (!th.isNull() && !tw.isNull() && init_prm->getCustomInfo()) {
    init_prm->getCustomInfo()->height = JsonInt(th, init_prm->getCustomInfo()->height);
    init_prm->getCustomInfo()->width = JsonInt(tw, init_prm->getCustomInfo()->width);
  }
  init_prm_ptr_ = init_prm;
  if (init_prm->model_path.empty()) ALG_WARN("pic alg init err : model dir is empty");
  return initAlgImpl();
}

void PictureAlgInterface::setOneProcCB(QV_ALG_PicResultCallback cb, void* user) {
  one_proc_cb_ = cb;
  one_proc_user_ = user;
}

int PictureAlgInterface::request(const QV_ALG_Frame* frame, const Json::Value& prm, QV_ALG_PicResult* result,
                                 size_t buf_size, bool sync) {
  MsgDataInterface::Ptr msg = requestImpl(frame, prm, sync);
  boost::shared_ptr<AlgPicMsgData> pic = boost::dynamic_pointer_cast<AlgPicMsgData>(msg);
  if (!pic) return -1;
  if (!sync) return 0;
  if (!result || !result->jsonBuf) return 0;
  Json::FastWriter writer;
  const std::string text = writer.write(pic->json);
  if (!CopyAnswerText(text, result->jsonBuf, buf_size)) return -1;
  ALG_WARN("pic result %d %s", static_cast<int>(text.size()), text.c_str());
  return 0;
}

}  // namespace qvas
