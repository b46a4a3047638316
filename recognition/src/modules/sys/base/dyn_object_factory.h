// Registries that create the library's algorithm objects, parameter sets, property sets, request
// objects and picture algorithms by name. Filled by static registrars while the library loads,
// only read afterwards, so lookups need no lock.
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

namespace qvas {

class StreamAlgInterface;
class PictureAlgInterface;
class AlgPrmInterface;

// Base of the objects that answer "request_alg" commands.
class ReqInterface {
 public:
  typedef boost::shared_ptr<ReqInterface> Ptr;
  virtual ~ReqInterface() {}
  virtual std::string type() = 0;
  // Handles `req` and fills `answer`; false when the request failed.
  virtual bool request(const Json::Value& req, Json::Value& answer) = 0;
};

class DynObjectFactory {
 public:
  typedef boost::shared_ptr<StreamAlgInterface> (*StreamAlgCreator)();
  typedef boost::shared_ptr<AlgPrmInterface> (*PrmCreator)();
  typedef boost::shared_ptr<ReqInterface> (*ReqCreator)();
  typedef boost::shared_ptr<PictureAlgInterface> (*PicAlgCreator)();

  // The registries. Reached through functions so that registrars in any source file may run
  // before or after this one's static initialisers.
  static std::map<std::string, StreamAlgCreator>& alg_stream_obj_map_();
  static std::map<std::string, PrmCreator>& alg_prm_map_();
  static std::map<std::string, PrmCreator>& alg_prop_map_();
  static std::map<std::string, ReqCreator>& alg_req_map_();
  static std::map<std::string, PicAlgCreator>& alg_pic_obj_map_();

  // The object registered under `name`, or null when nothing is.
  static boost::shared_ptr<StreamAlgInterface> CreateStreamAlgObject(const std::string& name);
  static boost::shared_ptr<AlgPrmInterface> CreatePrmObject(const std::string& name);
  static boost::shared_ptr<AlgPrmInterface> CreatePropObject(const std::string& name);
  static boost::shared_ptr<ReqInterface> CreateReqObject(const std::string& name);
  // Also writes "CreatePicAlgObject <name>" to standard output.
  static boost::shared_ptr<PictureAlgInterface> CreatePicAlgObject(const std::string& name);
};

}  // namespace qvas

// Registers `Cls` (made with `new Cls`) in `registry` under `name`, through a registrar class
// named <Cls>Register whose static NewInstance is the creator. `Base` is the type the registry
// hands out. Use once, at namespace scope inside namespace qvas.
#define QVAS_REGISTER_DYN_OBJECT(registry, name, Base, Cls)                         \
  class Cls##Register {                                                              \
   public:                                                                           \
    static boost::shared_ptr<Base> NewInstance() { return boost::shared_ptr<Base>(new Cls); } \
    Cls##Register() { ::qvas::DynObjectFactory::registry()[name] = &Cls##Register::NewInstance; } \
  };                                                                                 \
  static Cls##Register g_##Cls##_register_instance
