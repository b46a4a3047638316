// Name registries: creators registered at load time make a new object per call; unknown names
// make nothing.
#include <gtest/gtest.h>

#include "sys/base/alg_prm_interface.h"
#include "sys/base/dyn_object_factory.h"

namespace qvas {

class FakeReq : public ReqInterface {
 public:
  std::string type() override { return "fake_req"; }
  bool request(const Json::Value& req, Json::Value& answer) override {
    answer["echo"] = req;
    return true;
  }
};
class FakeDynPrm : public DynamicPrmInterface {
 public:
  FakeDynPrm() : DynamicPrmInterface(AlgPrmCustomInfo::Ptr()) {}
  std::string type() override { return "fake_prm"; }
  void initDefaultPrm() override {}
  void changeJsonToStruct() override {}
};

QVAS_REGISTER_DYN_OBJECT(alg_req_map_, "fake_req", ReqInterface, FakeReq);
QVAS_REGISTER_DYN_OBJECT(alg_prm_map_, "fake_prm", AlgPrmInterface, FakeDynPrm);

namespace {

// The algorithm classes register themselves in their own sources; here the request and
// parameter registries show the mechanism, and the picture registry its miss.
TEST(DynObjectFactory, CreatesByNameNewEachTime) {
  testing::internal::CaptureStdout();
  auto none = DynObjectFactory::CreatePicAlgObject("car_attr_x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CreatePicAlgObject car_attr_x\n");
  EXPECT_FALSE(none);
  EXPECT_FALSE(DynObjectFactory::CreateStreamAlgObject("fake_req"));

  ReqInterface::Ptr req = DynObjectFactory::CreateReqObject("fake_req");
  ASSERT_TRUE(req);
  Json::Value answer;
  EXPECT_TRUE(req->request(Json::Value(3), answer));
  EXPECT_EQ(answer["echo"].asInt(), 3);
  EXPECT_FALSE(DynObjectFactory::CreateReqObject("trigger_x"));

  AlgPrmInterface::Ptr prm = DynObjectFactory::CreatePrmObject("fake_prm");
  ASSERT_TRUE(prm);
  EXPECT_EQ(prm->type(), "fake_prm");
  EXPECT_NE(prm, DynObjectFactory::CreatePrmObject("fake_prm"));
  EXPECT_FALSE(DynObjectFactory::CreatePropObject("fake_prm"));  // registries are separate
}

}  // namespace
}  // namespace qvas
