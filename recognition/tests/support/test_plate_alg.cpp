#include "support/test_plate_alg.h"

#include <cstring>

#include <json/value.h>
#include <json/writer.h>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_msg_thr.h"
#include "sys/base/alg_sys_mng.h"
#include "sys/base/dyn_object_factory.h"
#include "sys/base/stream_prm.h"
#include "sys/hw/hw_venc.h"

namespace platesense_test {

TestAlgStats& Stats() {
  static TestAlgStats stats;
  return stats;
}

}  // namespace platesense_test

namespace qvas {

using platesense_test::Stats;

class TestPlatePrm : public StreamPrm {
 public:
  std::string type() override { return "plate_rec"; }
  void onChangeDefaultPrmAndProp(const RULE_TYPE&, const RULE_TYPE&) override {}
};

class TestPlateProp : public StreamProp {
 public:
  std::string type() override { return "plate_rec"; }
};

class TestPlateAlg : public StreamAlgInterface {
 public:
  ~TestPlateAlg() override { ++Stats().destroyed; }
  std::string type() override { return "plate_rec"; }

  bool initAlgImpl() override {
    PUT_ALG_FRAME_PRM prm;
    prm.mode = 0;
    prm.interval = 3;
    setPutAlgFrameMode(prm);
    initVbPool(kPoolFrames, FRAME_TYPE_YUV420SP);
    return true;
  }
  void initDynaAlgPrm() override {}
  std::string getAlgProductVersion() override { return "TEST.PLATE."; }

  void execAlgProc(const std::shared_ptr<Frame>& frame, bool sync) override {
    ++Stats().exec_frames;
    AlgSysMng* mng = AlgSysMng::instance();
    mng->getHwVenc().setStreamAlg(getAlgChn(), shared_from_this());
    std::map<int, AlgPrmInterface::Ptr> prms;
    {
      qves::CritScope lock(&prm_map_cs_);
      prms = rule_prm_map_;
    }
    for (auto& kv : prms) {
      StreamPrm::Ptr prm = boost::dynamic_pointer_cast<StreamPrm>(kv.second);
      if (!prm) continue;
      callRtCb(kv.first, frame);
      boost::shared_ptr<AlgResultMsgData> msg(new AlgResultMsgData(getAlgChn(), sync));
      msg->frame = frame;
      msg->prm = prm;
      msg->alg = shared_from_this();
      if (mng->putResult(msg) == 1 && sync) msg->sem.Wait();
    }
  }

  bool dealAlgResult(const boost::shared_ptr<MsgDataInterface>& m) override {
    boost::shared_ptr<AlgResultMsgData> msg = boost::dynamic_pointer_cast<AlgResultMsgData>(m);
    if (!msg) {
      ALG_WARN("msg is not alg result");
      return false;
    }
    if (!msg->prm) {
      ALG_WARN("alg prm is null");
      return false;
    }
    ++Stats().results;
    const int rule = msg->prm->getRuleChn();
    Json::Value result(Json::objectValue);
    result["timestamp"] = Json::UInt64(msg->frame->time_stamp_);
    result["rule_chn"] = rule;
    Json::Value hist(Json::objectValue);
    hist["frame"] = Json::UInt64(msg->frame->time_stamp_);
    result["plate_prop"][0]["history"] = hist;
    result["plate_prop"][1]["text"] = "none";
    const std::string text = Json::FastWriter().write(result);

    HwVencData job;
    job.osd_first = true;
    job.osd.algChn = static_cast<uint32_t>(getAlgChn());
    job.osd.ruleChn = static_cast<uint32_t>(rule);
    job.osd.encChnl = QV_ALG_ENC_CHN_NONE;
    for (int i = 0; i < 3; ++i) {
      job.osd.virAddr[i] = QvAlgPtrToU64(msg->frame->vir_addr_[i]);
      job.osd.framePhy[i] = msg->frame->phy_addr_[i];
      job.osd.stride[i] = msg->frame->stride_[i];
    }
    job.osd.width = msg->frame->width_;
    job.osd.height = msg->frame->height_;
    job.osd.timestamp = msg->frame->time_stamp_;
    job.osd.imgType = QV_ALG_IMG_TYPE_YUV420SP;
    job.frame = msg->frame;
    job.jpeg = std::make_shared<JpegBuffer>();
    job.text = text;
    job.quality = 80;
    job.alg_chn = getAlgChn();
    AlgSysMng::instance()->getHwVenc().sendVenc(job);
    if (!job.jpeg->waitData(platesense_test::kTestJpegWaitMs)) ALG_WARN("rule %d large_jepg is empty", rule);

    QV_ALG_GrabResult grab;
    memset(&grab, 0, sizeof(grab));
    grab.algChn = static_cast<uint32_t>(getAlgChn());
    grab.u32RuleChn = static_cast<uint32_t>(rule);
    grab.bgImgNum = 1;
    grab.bigImg[0].img.virAddr[0] = QvAlgPtrToU64(job.jpeg->data);
    grab.bigImg[0].img.size = static_cast<uint32_t>(job.jpeg->len);
    grab.bigImg[0].img.fmt = QV_ALG_IMG_FMT_JPEG;
    grab.bigImg[0].img.frameW = msg->frame->width_;
    grab.bigImg[0].img.frameH = msg->frame->height_;
    const Json::Value& gt = msg->frame->ext_json_.isObject() ? msg->frame->ext_json_["grab_type"] : Json::Value();
    grab.bigImg[0].grabType = gt.isUInt() ? gt.asUInt() : 0;
    grab.bigImg[0].time = msg->frame->time_stamp_;
    grab.bigImg[0].extJson = const_cast<char*>(text.c_str());
    grab.time = msg->frame->time_stamp_;
    execGrabCB(&grab);
    return true;
  }

  int releaseAlg() override {
    ++Stats().released;
    AlgSysMng::instance()->getHwVenc().setStreamAlg(getAlgChn(), StreamAlgInterface::Ptr());
    return StreamAlgInterface::releaseAlg();
  }

 private:
  static constexpr int kPoolFrames = 4;

  void callRtCb(int rule, const std::shared_ptr<Frame>& frame) {
    QV_ALG_RtCbInfo info;
    memset(&info, 0, sizeof(info));
    info.algChn = static_cast<uint32_t>(getAlgChn());
    info.ruleChn = static_cast<uint32_t>(rule);
    info.encChnl = QV_ALG_ENC_CHN_NONE;
    for (int i = 0; i < 3; ++i) {
      info.framePhy[i] = frame->phy_addr_[i];
      info.virAddr[i] = QvAlgPtrToU64(frame->vir_addr_[i]);
      info.stride[i] = frame->stride_[i];
    }
    info.width = frame->width_;
    info.height = frame->height_;
    info.timestamp = frame->time_stamp_;
    info.imgType = QV_ALG_IMG_TYPE_YUV420SP;
    Json::Value rt(Json::objectValue);
    rt["type"] = "real_time_result";
    rt["chnY"] = Json::Value(Json::arrayValue);
    const std::string text = Json::FastWriter().write(rt);
    info.extJson = const_cast<char*>(text.c_str());
    if (rt_cb_) execRtCB(&info);
  }
};

// Answers {"type":"car_attr","width":w,"height":h} and, when the request's body has
// "answer_len" n, a member "pad" of n characters.
class TestCarAttr : public PictureAlgInterface {
 public:
  std::string type() override { return "car_attr"; }
  void setAlgVersion() override {}
  int releaseAlg() override { return 1; }
  bool initAlgImpl() override {
    initd_ = true;
    return true;
  }
  void execAlgProc(const boost::shared_ptr<MsgDataInterface>& m) override {
    boost::shared_ptr<AlgPicMsgData> msg = boost::dynamic_pointer_cast<AlgPicMsgData>(m);
    if (!msg) return;
    msg->json["type"] = "car_attr";
    msg->json["width"] = width_;
    msg->json["height"] = height_;
    if (pad_ > 0) msg->json["pad"] = std::string(static_cast<size_t>(pad_), 'x');
  }
  boost::shared_ptr<MsgDataInterface> requestImpl(const QV_ALG_Frame* frame, const Json::Value& prm,
                                                  bool sync) override {
    boost::shared_ptr<AlgPicMsgData> msg(new AlgPicMsgData());
    msg->sync = sync;
    msg->setPicAlg(boost::dynamic_pointer_cast<PictureAlgInterface>(
        AlgSysMng::instance()->findPictureAlgObj("car_attr")));
    width_ = frame ? static_cast<int>(frame->width) : 0;
    height_ = frame ? static_cast<int>(frame->height) : 0;
    const Json::Value& body = prm.isObject() ? prm["body"] : Json::Value::nullSingleton();
    pad_ = body.isObject() && body["answer_len"].isInt() ? body["answer_len"].asInt() : 0;
    if (AlgSysMng::instance()->putPicMsgData(msg, "car_attr") != 1) return boost::shared_ptr<MsgDataInterface>();
    if (sync) msg->sem.Wait();
    return msg;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  int pad_ = 0;
};

QVAS_REGISTER_DYN_OBJECT(alg_stream_obj_map_, "plate_rec", StreamAlgInterface, TestPlateAlg);
QVAS_REGISTER_DYN_OBJECT(alg_prm_map_, "plate_rec", AlgPrmInterface, TestPlatePrm);
QVAS_REGISTER_DYN_OBJECT(alg_prop_map_, "plate_rec", AlgPrmInterface, TestPlateProp);
QVAS_REGISTER_DYN_OBJECT(alg_pic_obj_map_, "car_attr", PictureAlgInterface, TestCarAttr);

}  // namespace qvas
