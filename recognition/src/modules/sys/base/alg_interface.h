// Algorithm objects: a stream algorithm owns one algorithm channel (frames in, grab/real-time/
// OSD/encode callbacks out, one parameter set per rule channel); a picture algorithm answers
// single-image requests. Both are made by name through DynObjectFactory and held by
// boost::shared_ptr.
#pragma once

#include <array>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "common/frame/frame.h"
#include "qves/thread.h"
#include "sigslot/sigslot.h"
#include "sys/base/alg_prm_interface.h"
#include "sys/interface/qv_alg_def.h"

namespace qvas {

class VBFramePool;
class HwVencPoster;
class MsgDataInterface;
class AlgPicMsgData;

// Grab types that have a counter of their own; larger types share the last counter.
constexpr int kGrabTypeCounters = 114;
// Size of the "type %d exec num %d cur ts %lu" debug text.
constexpr size_t kGrabDebugTextSize = 64;
// Version file of the algorithm; tests point it elsewhere.
constexpr const char kAlgVersionPath[] = "/tmp/alg_ver";

// The version text of the last stream algorithm that initialised.
extern std::string g_alg_version;
// Where setAlgVersion writes the version (kAlgVersionPath unless a test changed it).
void SetAlgVersionPath(const std::string& path);
const std::string& AlgVersionPath();
// Version stamp "%04d%02d%02d%02d" from a compiler date ("Oct 20 2023") and time ("05:04:53");
// an unknown month gives -1.
std::string AlgBuildStamp(const char* date, const char* time);

class AlgInterface : public sigslot::has_slots {
 public:
  virtual ~AlgInterface() = default;
  virtual std::string type() = 0;
  virtual bool initAlg(const Json::Value& prm) = 0;
  virtual void setAlgVersion() = 0;
  virtual int releaseAlg() = 0;
  virtual int getAlgType() = 0;

  bool isInitd() const { return initd_; }
  void stopRun() { initd_ = false; }

 protected:
  std::atomic<bool> initd_{false};
  boost::shared_ptr<InitAlgPrm> init_prm_ptr_;
  std::mutex mtx_;  // the object lock; taken before prm_map_cs_
};

class StreamAlgInterface : public AlgInterface,
                           public boost::enable_shared_from_this<StreamAlgInterface> {
 public:
  typedef boost::shared_ptr<StreamAlgInterface> Ptr;
  typedef void (*ReturnFrameCallback)(void*, void*);

  struct PUT_ALG_FRAME_PRM {
    int32_t mode = 0;       // 1: keep one frame in every `interval`; other: keep every frame
    int32_t interval = 7;
    int32_t count = 0;      // frames seen in mode 1
  };

  StreamAlgInterface();
  ~StreamAlgInterface() override;

  bool initAlg(const Json::Value& prm) override;
  void setAlgVersion() override;
  int releaseAlg() override;
  int getAlgType() override { return 0; }
  virtual std::shared_ptr<Frame> putAlgFrame(const QV_ALG_Frame* frame, unsigned count, bool sync);
  virtual void execAlgProc(const std::shared_ptr<Frame>& frame, bool sync) = 0;
  virtual bool dealAlgResult(const boost::shared_ptr<MsgDataInterface>& msg) = 0;
  virtual bool initAlgImpl() = 0;
  virtual void initDynaAlgPrm() = 0;
  virtual std::string getAlgProductVersion() = 0;

  void setGrabCB(QV_ALG_GrabCallback cb, void* user);
  void setRtCB(QV_ALG_RtCallback cb, void* user);
  void setOsdCB(QV_ALG_OsdCallback cb, void* user);
  void setEncodeCB(QV_ALG_EncodeCallback cb, void* user);
  void setReturnAlgFrameCB(ReturnFrameCallback cb, void* user);
  bool hasOsdCb() const { return osd_cb_ != nullptr; }

  void execGrabCB(QV_ALG_GrabResult* result);
  void execRtCB(QV_ALG_RtCbInfo* info);
  void execOsdCB(QV_ALG_OsdCbInfo* info);
  void execEncodeJpeg(const std::shared_ptr<Frame>& frame, unsigned quality, QV_ALG_WindowSize size,
                      QV_ALG_JpegData& jpeg);
  bool drawOsd(const std::shared_ptr<Frame>& frame, const std::string& text);
  void sendLargeJpeg(const std::shared_ptr<Frame>& frame, const std::string& text);

  void setPutAlgFrameMode(const PUT_ALG_FRAME_PRM& prm) { put_prm_ = prm; }
  bool initVbPool(int count, FRAME_TYPE_E type);
  int getAlgChn();

  bool setAlgPrm(Json::Value& body);
  bool getAlgPrm(const Json::Value& req, Json::Value& answer);
  bool getAlgProp(const Json::Value& req, Json::Value& answer);
  bool setDynaAlgPrm(const Json::Value& prm);
  bool getDynaAlgPrm(Json::Value& answer);
  bool isColorGray();

  AlgPrmInterface::Ptr findAlgPrm(int rule_chn);
  bool insertAlgPrm(int rule_chn, const AlgPrmInterface::Ptr& prm);
  void removeAlgPrm();
  AlgPrmInterface::Ptr createAlgPrm(const AlgPrmCustomInfo::Ptr& info);
  void setRuleList(const std::list<int>& rules);
  void changeRuleList(int alg_chn, std::list<int>& rules);
  std::list<int> getRuleList();
  int trigger(int trigger_type);
  AlgPrmInterface::Ptr findDynaPrm(const std::string& name);
  bool initAlgRulePrm();
  void deinitNnie(int nn_type);

  // References to this object held by its own rule-channel parameter sets (they point back at
  // it until releaseAlg); the manager subtracts them when it waits for other holders.
  long selfHeldRefs();
  // Grab counter of `grab_type` (the shared last counter for larger types).
  int grabExecNum(uint32_t grab_type) const;
  const std::string& algVersion() const { return alg_version_; }

 protected:
  static int GrabCounterIndex(uint32_t grab_type);

  QV_ALG_OsdCallback osd_cb_ = nullptr;
  void* osd_user_ = nullptr;
  QV_ALG_RtCallback rt_cb_ = nullptr;
  void* rt_user_ = nullptr;
  QV_ALG_GrabCallback grab_cb_ = nullptr;
  void* grab_user_ = nullptr;
  QV_ALG_EncodeCallback encode_cb_ = nullptr;
  void* encode_user_ = nullptr;
  ReturnFrameCallback return_cb_ = nullptr;
  void* return_user_ = nullptr;

  qves::CriticalSection prm_map_cs_;  // recursive; guards rule_prm_map_
  std::map<int, AlgPrmInterface::Ptr> rule_prm_map_;
  std::list<int> rule_list_;
  boost::shared_ptr<VBFramePool> alg_yuv_frame_pool_;
  boost::shared_ptr<VBFramePool> encode_large_frame_pool_;
  std::shared_ptr<HwVencPoster> large_jpeg_poster_;
  std::shared_ptr<void> unused_poster_;
  PUT_ALG_FRAME_PRM put_prm_;
  AlgPrmInterface::Ptr dyna_prm_;
  std::array<int32_t, kGrabTypeCounters> grab_exec_num_{};
  std::string alg_version_;
};

class PictureAlgInterface : public AlgInterface {
 public:
  typedef boost::shared_ptr<PictureAlgInterface> Ptr;

  bool initAlg(const Json::Value& prm) override;
  int getAlgType() override { return 1; }
  virtual void execAlgProc(const boost::shared_ptr<MsgDataInterface>& msg) = 0;
  virtual bool initAlgImpl() = 0;
  virtual boost::shared_ptr<MsgDataInterface> requestImpl(const QV_ALG_Frame* frame, const Json::Value& prm,
                                                          bool sync) = 0;

  void setOneProcCB(QV_ALG_PicResultCallback cb, void* user);
  // Runs a request; with `sync` the answer JSON goes into result->jsonBuf, which holds
  // `buf_size` bytes. 0, or -1 when no answer message came or the answer does not fit.
  int request(const QV_ALG_Frame* frame, const Json::Value& prm, QV_ALG_PicResult* result, size_t buf_size,
              bool sync);

 protected:
  QV_ALG_PicResultCallback one_proc_cb_ = nullptr;
  void* one_proc_user_ = nullptr;
};

// Copies `text` and its terminating zero into `buf` of `size` bytes. False (buf holds "" when
// size > 0) when it does not fit: an answer is never cut or written past the buffer.
bool CopyAnswerText(const std::string& text, char* buf, size_t size);

}  // namespace qvas
