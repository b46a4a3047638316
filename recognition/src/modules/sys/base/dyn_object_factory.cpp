#include "sys/base/dyn_object_factory.h"

#include <cstdio>

namespace qvas {

std::map<std::string, DynObjectFactory::StreamAlgCreator>& DynObjectFactory::alg_stream_obj_map_() {
  static std::map<std::string, StreamAlgCreator> registry;
  return registry;
}

std::map<std::string, DynObjectFactory::PrmCreator>& DynObjectFactory::alg_prm_map_() {
  static std::map<std::string, PrmCreator> registry;
  return registry;
}

std::map<std::string, DynObjectFactory::PrmCreator>& DynObjectFactory::alg_prop_map_() {
  static std::map<std::string, PrmCreator> registry;
  return registry;
}

std::map<std::string, DynObjectFactory::ReqCreator>& DynObjectFactory::alg_req_map_() {
  static std::map<std::string, ReqCreator> registry;
  return registry;
}

std::map<std::string, DynObjectFactory::PicAlgCreator>& DynObjectFactory::alg_pic_obj_map_() {
  static std::map<std::string, PicAlgCreator> registry;
  return registry;
}

namespace {

template <class Map>
auto Create(const Map& registry, const std::string& name) -> decltype(registry.begin()->second()) {
  auto it = registry.find(name);
  if (it == registry.end() || !it->second) return {};
  return it->second();
}

}  // namespace

boost::shared_ptr<StreamAlgInterface> DynObjectFactory::CreateStreamAlgObject(const std::string& name) {
  return Create(alg_stream_obj_map_(), name);
}

boost::shared_ptr<AlgPrmInterface> DynObjectFactory::CreatePrmObject(const std::string& name) {
  return Create(alg_prm_map_(), name);
}

boost::shared_ptr<AlgPrmInterface> DynObjectFactory::CreatePropObject(const std::string& name) {
  return Create(alg_prop_map_(), name);
}

boost::shared_ptr<ReqInterface> DynObjectFactory::CreateReqObject(const std::string& name) {
  return Create(alg_req_map_(), name);
}

boost::shared_ptr<PictureAlgInterface> DynObjectFactory::CreatePicAlgObject(const std::string& name) {
  std::printf("CreatePicAlgObject %s\n", name.c_str());
  return Create(alg_pic_obj_map_(), name);
}

}  // namespace qvas
