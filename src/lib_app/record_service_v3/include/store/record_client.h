// Client of the recording daemon (recstore_app): asks it over the message bus where the files
// of a stored record lie, then reads the record's image and information bytes from them.
#pragma once

#include <cstdint>
#include <string>
#include <boost/shared_ptr.hpp>

#include "qves/event_service.h"
#include "qves/mem_buffer.h"

namespace store {

// Results of the image requests besides the answer's own state.
enum {
  kRecordOk = 200,
  kRecordReqFailed = -400,   // the request could not be sent, or a file's size is wrong
  kRecordFileFailed = -600,  // a record file could not be opened or read
};

class RecordClient {
 public:
  typedef boost::shared_ptr<RecordClient> Ptr;

  // A client on `service`, connected to the bus hub at 127.0.0.1:6101. Returned even when the
  // bus client cannot be made; its requests then fail.
  static Ptr CreateRecordClient(qves::EventService::Ptr service);

  // Image and information of the record `id`, appended to the two buffers. 200; -400 when the
  // request cannot be sent; -600 when the record file cannot be read; else the answer's state.
  virtual int GetRecordImageAndInfo(const std::string& id, boost::shared_ptr<qves::MemBuffer> image,
                                    boost::shared_ptr<qves::MemBuffer> info) = 0;
  // Two images of a record (`ids` names the second one) and the information of both, pass one
  // first. 200; -400 when the request cannot be sent or a file's size is wrong; -600 when a file
  // cannot be opened; else the answer's state.
  virtual int GetRecordImageAndInfo(const std::string& id, boost::shared_ptr<qves::MemBuffer> image1,
                                    const std::string& ids,
                                    boost::shared_ptr<qves::MemBuffer> image2,
                                    boost::shared_ptr<qves::MemBuffer> info);
  // The store's database key, -1 on failure.
  virtual int64_t GetDbKey() = 0;
  // The largest group id, -1 on failure.
  virtual int GetMaxGroupID() = 0;

  virtual ~RecordClient() = default;
};

}  // namespace store
