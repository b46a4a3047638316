// The library's process-wide manager: channel table of stream algorithms, picture algorithms,
// rules and global parameter sets, the three worker threads, the neural-processor and JPEG
// objects, and the dispatch of the host's JSON commands.
#pragma once

#include <array>
#include <cstdarg>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "cache/kvdb.h"
#include "sys/base/alg_interface.h"
#include "sys/base/alg_msg_thr.h"
#include "sys/hw/hw_nnie.h"
#include "sys/hw/hw_venc.h"
#include "sys/interface/qv_alg_def.h"

namespace qvas {

// Algorithm channels 0..kAlgChnMax-1.
constexpr int kAlgChnMax = 128;
// Message buffer of a host log record.
constexpr size_t kAlgLogBufSize = 2048;
// Processor of the worker threads.
constexpr int kAlgThreadCpu = 1;
// Longest wait for the other holders of an algorithm object before it is released.
constexpr int kReleaseWaitMs = 2000;
constexpr int kReleaseWaitStepMs = 10;
// Set-answer states.
constexpr int kAnswerOk = 200;
constexpr int kAnswerFail = 301;
// Size of the answer buffer a host gives with each picture request (QV_ALG_PicResult::jsonBuf).
constexpr size_t kPicJsonBufSize = 4096;

class RulesPrm;
class GlobalPrm;

class AlgSysMng {
 public:
  enum VTY_TYPE { VTY_ENC_ERR = 0, VTY_RT_NUM = 1, VTY_GRAB_NUM = 2, VTY_LOST_ID = 3 };

  static AlgSysMng* instance();
  // Destroys the instance (a later instance() makes a new one).
  static void DeleteInstance();
  // Longest wait for an object's other holders at release (kReleaseWaitMs by default).
  static void SetReleaseWaitMs(int ms);

  AlgSysMng();
  ~AlgSysMng();
  bool init();
  void UInit();
  bool isInitd() const { return initd_; }
  int setAlgVersion();

  bool checkStreamId(int chn);
  StreamAlgInterface::Ptr findStreamAlgObj(int chn);
  StreamAlgInterface::Ptr createStreamAlgObj(const char* json);
  bool setStreamAlgObj(const StreamAlgInterface::Ptr& obj);
  bool releaseStreamAlgObj(int chn, bool deinit);
  std::list<int> getRuleList(int chn);
  void connectRuleEvent(const StreamAlgInterface::Ptr& obj);
  bool getHwId(int chn, int& a, int& b);

  int setGrabCb(unsigned chn, QV_ALG_GrabCallback cb, void* user);
  int setRtCb(unsigned chn, QV_ALG_RtCallback cb, void* user);
  int setOsdCb(unsigned chn, QV_ALG_OsdCallback cb, void* user);
  int setEncodeCb(unsigned chn, QV_ALG_EncodeCallback cb, void* user);
  int setPicCb(QV_ALG_PicResultCallback cb, void* user);
  void SetAlgWriteLogCb(QV_ALG_LogCallback cb) { log_cb_ = cb; }
  void AlgWriteLog(int level, int module, int line, const char* file, const char* fmt, ...)
      __attribute__((format(printf, 6, 7)));

  Json::Value getJsonInfo(const char* text, std::string& type, int& alg_chn, Json::Value& body);
  Json::Value setAlgPrm(const char* text);
  bool getAlgPrm(const char* text, Json::Value& answer);
  bool streamRequest(const char* text, Json::Value& answer);

  int putAlgFrame(const QV_ALG_Frame* frame, unsigned count, bool bsync);
  int putResult(const boost::shared_ptr<AlgResultMsgData>& msg);
  int putPicMsgData(const MsgDataInterface::Ptr& msg, const std::string& type);

  PictureAlgInterface::Ptr findPictureAlgObj(const std::string& type);
  PictureAlgInterface::Ptr createPicAlgObj(const std::string& type, const char* json);
  bool setPictureAlgObj(const PictureAlgInterface::Ptr& obj);
  bool releasePictureAlgObj(const std::string& type);
  // `buf_size`: bytes of result->jsonBuf.
  int picProcess(const QV_ALG_Frame* frame, int count, QV_ALG_PicResult* result, int* ret, size_t buf_size,
                 bool sync);

  cache::KvdbClient::Ptr getKvdbClient() { return kvdb_; }
  HwNnie& getHwNnie() { return *nnie_; }
  HwVenc& getHwVenc() { return venc_; }
  void getGlobalImageResult(int id, int& resolution, int& quality);

  void setVtyData(VTY_TYPE type, int value);
  void setVtyData(VTY_TYPE type, const std::string& text);
  std::string vtyText(VTY_TYPE type);
  static void vtyCb(void*, void*, int, char**) {}

  int execQueueSize() { return exec_thr_ ? exec_thr_->getMsgListSize() : 0; }
  int resultQueueSize() { return res_thr_ ? res_thr_->getMsgListSize() : 0; }

 private:
  // stopRun, a bounded wait for the object's other holders, then its release.
  void releaseStreamObj(const StreamAlgInterface::Ptr& obj, bool remove_prm);
  void releasePicObj(const PictureAlgInterface::Ptr& obj);

  static AlgSysMng* alg_sys_;
  static std::mutex sys_mtx_;  // guards the channel table and the picture map

  cache::KvdbClient::Ptr kvdb_;
  std::array<StreamAlgInterface::Ptr, kAlgChnMax> chn_algs_;
  boost::shared_ptr<RulesPrm> rules_prm_;
  boost::shared_ptr<GlobalPrm> global_prm_;
  std::map<std::string, PictureAlgInterface::Ptr> pic_algs_;
  boost::shared_ptr<HwNnie> nnie_;
  HwVenc venc_;
  boost::shared_ptr<AlgExecMsgThr> exec_thr_;
  boost::shared_ptr<AlgResultMsgThr> res_thr_;
  boost::shared_ptr<AlgPicMsgThr> pic_thr_;
  std::mutex vty_mtx_;  // guards vty_
  std::map<VTY_TYPE, std::shared_ptr<std::string>> vty_;
  bool initd_ = false;
  QV_ALG_LogCallback log_cb_ = nullptr;
};

}  // namespace qvas
