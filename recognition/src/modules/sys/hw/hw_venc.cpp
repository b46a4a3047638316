#include "sys/hw/hw_venc.h"

#include <cstdio>
#include <cstring>

#include <json/value.h>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"
#include "sys/base/alg_interface.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_msg_thr.h"
#include "sys/base/alg_sys_mng.h"

namespace qvas {

JpegBuffer::JpegBuffer() : ready_(qves::SignalEvent::CreateSignalEvent(false, false)) {
  ALG_DEBUG("CharArrayInfo %p %d %p %d %d", static_cast<void*>(this), len, static_cast<void*>(data), capacity, 0);
}

bool JpegBuffer::waitData(int ms) { return ready_->Wait(ms) == 0; }

void JpegBuffer::signal() { ready_->Set(); }

std::string JpegHistoryText(const std::string& text) {
  Json::Value v;
  if (!JsonParseText(text.data(), text.size(), v, nullptr)) return std::string();
  const Json::Value& props = JsonMember(v, "plate_prop");
  std::string out;
  if (!props.isArray()) return out;
  for (Json::ArrayIndex i = 0; i < props.size(); ++i) {
    const Json::Value& h = JsonMember(props[i], "history");
    if (!h.isNull()) out += h.toStyledString();
  }
  return out;
}

bool FillJpegBuffer(JpegBuffer& out, const char* jpeg, uint32_t n, const std::string& text) {
  if (text.empty()) {
    if (!out.initBuffer(static_cast<int>(n))) return false;
    return out.setData(jpeg, static_cast<int>(n), 0);
  }
  const std::string history = JpegHistoryText(text);
  const size_t l = history.size() + 1;
  if (l > 0xFFFFu) return false;  // the trailer's length field has 16 bits
  const size_t total = n + kJpegTrailerSize + l;
  if (total > 0x7FFFFFFFu) return false;
  std::string bytes(jpeg, n);
  const uint8_t trailer[kJpegTrailerSize] = {
      static_cast<uint8_t>(kJpegTrailerMagic), static_cast<uint8_t>(kJpegTrailerMagic >> 8),
      static_cast<uint8_t>(kJpegTrailerMagic >> 16), static_cast<uint8_t>(kJpegTrailerMagic >> 24),
      static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), 0, 0};
  bytes.append(reinterpret_cast<const char*>(trailer), kJpegTrailerSize);
  bytes.append(history);
  bytes.push_back('\0');
  if (!out.initBuffer(static_cast<int>(total))) return false;
  return out.setData(bytes.data(), static_cast<int>(total), 0);
}

HwVenc::~HwVenc() { stop(); }

void HwVenc::start() {
  if (osd_running_ || encode_running_) return;
  osd_running_ = true;
  encode_running_ = true;
  encode_thr_ = std::thread(&HwVenc::encodeRun, this);
  osd_thr_ = std::thread(&HwVenc::osdRun, this);
  std::lock_guard<std::mutex> lock(alg_mtx_);
  stream_algs_.clear();
  last_chn_ = -1;
}

void HwVenc::stop() {
  const bool was = osd_running_ || encode_running_ || encode_thr_.joinable() || osd_thr_.joinable();
  osd_running_ = false;
  encode_running_ = false;
  if (was) std::this_thread::sleep_for(std::chrono::milliseconds(kVencStopSleepMs));
  if (encode_thr_.joinable()) encode_thr_.join();
  if (osd_thr_.joinable()) osd_thr_.join();
  {
    std::lock_guard<std::mutex> lock(osd_mtx_);
    osd_queue_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(encode_mtx_);
    encode_queue_.clear();
  }
  std::lock_guard<std::mutex> lock(alg_mtx_);
  stream_algs_.clear();
  last_chn_ = -1;
}

void HwVenc::sendVenc(const HwVencData& job) {
  if (job.osd_first) {
    std::lock_guard<std::mutex> lock(osd_mtx_);
    osd_queue_.push_back(job);
  } else {
    std::lock_guard<std::mutex> lock(encode_mtx_);
    encode_queue_.push_back(job);
  }
}

void HwVenc::setStreamAlg(int alg_chn, const boost::shared_ptr<StreamAlgInterface>& alg) {
  std::lock_guard<std::mutex> lock(alg_mtx_);
  if (alg) {
    stream_algs_[alg_chn] = alg;
    last_chn_ = alg_chn;
  } else {
    stream_algs_.erase(alg_chn);
    if (last_chn_ == alg_chn) last_chn_ = -1;
  }
}

boost::shared_ptr<StreamAlgInterface> HwVenc::streamAlg(int alg_chn) {
  std::lock_guard<std::mutex> lock(alg_mtx_);
  auto it = stream_algs_.find(alg_chn < 0 ? last_chn_ : alg_chn);
  return it == stream_algs_.end() ? boost::shared_ptr<StreamAlgInterface>() : it->second;
}

size_t HwVenc::osdQueueSize() {
  std::lock_guard<std::mutex> lock(osd_mtx_);
  return osd_queue_.size();
}

size_t HwVenc::encodeQueueSize() {
  std::lock_guard<std::mutex> lock(encode_mtx_);
  return encode_queue_.size();
}

void HwVenc::osdRun() {
  char name[16];
  snprintf(name, sizeof(name), "OsdRun_%d", kAlgThreadCpu);
  bind_self_thread_cpu(kAlgThreadCpu);
  pthread_setname_np(pthread_self(), name);
  bool idle = false;
  while (osd_running_) {
    if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(kVencIdleMs));
    HwVencData job;
    {
      std::lock_guard<std::mutex> lock(osd_mtx_);
      idle = osd_queue_.empty();
      if (!idle) {
        job = osd_queue_.front();
        osd_queue_.pop_front();
      }
    }
    if (idle) {
      ALG_DEBUG("osd_thr running");
      continue;
    }
    ALG_INFO("osd_thr osd_queue_size: %u, encode_queue_size: %u", static_cast<unsigned>(osdQueueSize()),
             static_cast<unsigned>(encodeQueueSize()));
    boost::shared_ptr<StreamAlgInterface> alg = streamAlg(job.alg_chn);
    if (alg && alg->hasOsdCb()) {
      QV_ALG_OsdCbInfo osd = job.osd;
      if (!osd.extJson && !job.text.empty()) {
        osd.extJson = const_cast<char*>(job.text.c_str());
        ALG_WARN("run osd");
      }
      alg->execOsdCB(&osd);
    } else {
      ALG_WARN("on  osd run, stream_alg is nullptr or stream_alg not has osd_cb");
    }
    if (encode_running_) {
      std::lock_guard<std::mutex> lock(encode_mtx_);
      encode_queue_.push_back(job);
    } else {
      ALG_WARN("encode_thr_ not running");
    }
  }
}

void HwVenc::encodeRun() {
  char name[16];
  snprintf(name, sizeof(name), "EncodeRun_%d", kAlgThreadCpu);
  bind_self_thread_cpu(kAlgThreadCpu);
  pthread_setname_np(pthread_self(), name);
  bool idle = false;
  while (encode_running_) {
    if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(kVencIdleMs));
    HwVencData job;
    {
      std::lock_guard<std::mutex> lock(encode_mtx_);
      idle = encode_queue_.empty();
      if (!idle) {
        job = encode_queue_.front();
        encode_queue_.pop_front();
      }
    }
    if (idle) {
      ALG_DEBUG("encode_thr running");
      continue;
    }
    ALG_INFO("encode_thr osd_queue_size: %u, encode_queue_size: %u", static_cast<unsigned>(osdQueueSize()),
             static_cast<unsigned>(encodeQueueSize()));
    boost::shared_ptr<StreamAlgInterface> alg = streamAlg(job.alg_chn);
    if (!job.frame || !alg) {
      ALG_WARN("on  encode run, stream_alg is nullptr or stream_alg not has osd_cb");
      continue;
    }
    ALG_WARN("encode %llu wh(%d,%d)", static_cast<unsigned long long>(job.frame->time_stamp_),
             job.frame->width_, job.frame->height_);
    ALG_WARN("encode (w,h):(%d,%d) quality %d", job.out_width, job.out_height, job.quality);
    if (!job.text.empty()) printf("%s\n", job.text.c_str());
    if (!job.jpeg) continue;
    job.jpeg->initBuffer(0);
    TimeDurMs lap;
    QV_ALG_JpegData data;
    memset(&data, 0, sizeof(data));
    QV_ALG_WindowSize size{static_cast<uint16_t>(job.out_width), static_cast<uint16_t>(job.out_height)};
    alg->execEncodeJpeg(job.frame, static_cast<unsigned>(job.quality), size, data);
    if (data.data && data.size > 0 && FillJpegBuffer(*job.jpeg, data.data, data.size, job.text)) {
      job.jpeg->signal();
      lap.getLastDur(true, "after encode save image", LP_LEVEL_INFO);
    } else {
      job.jpeg->initBuffer(0);
      job.jpeg->signal();
      ALG_KEY("encode failed");
    }
  }
}

HwVencPoster::HwVencPoster(const HwVencData& job) : job_(job), jpeg_(job.jpeg) {}

bool HwVencPoster::post() {
  std::lock_guard<std::recursive_mutex> lock(mtx_);
  if (posted_) return true;
  AlgSysMng::instance()->getHwVenc().sendVenc(job_);
  job_ = HwVencData();
  posted_ = true;
  return true;
}

bool HwVencPoster::getJpegPtr(std::shared_ptr<JpegBuffer>& out) {
  std::lock_guard<std::recursive_mutex> lock(mtx_);
  post();
  out = jpeg_;
  return true;
}

}  // namespace qvas
