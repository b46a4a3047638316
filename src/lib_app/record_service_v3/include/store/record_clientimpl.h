// The bus implementation of store::RecordClient.
#pragma once

#include <cstdint>
#include <string>

#include "qves/dp_client.h"
#include "qves/socket_address.h"
#include "sigslot/sigslot.h"
#include "store/record_client.h"

namespace store {

class RecordClientImpl : public RecordClient, public sigslot::has_slots {
 public:
  // Where the recording daemon's hub listens and where its record files lie.
  struct Options {
    qves::SocketAddress hub;
    std::string image_root;
    Options();
  };

  // Largest image and information part taken from one record file.
  static const int64_t kMaxImageSize = 16 << 20;
  static const int64_t kMaxStructSize = 1 << 20;

  // A client with other settings than CreateRecordClient's (tests, tools).
  static RecordClient::Ptr Create(qves::EventService::Ptr service, const Options& options);

  ~RecordClientImpl() override;

  int GetRecordImageAndInfo(const std::string& id, boost::shared_ptr<qves::MemBuffer> image,
                            boost::shared_ptr<qves::MemBuffer> info) override;
  int GetRecordImageAndInfo(const std::string& id, boost::shared_ptr<qves::MemBuffer> image1,
                            const std::string& ids, boost::shared_ptr<qves::MemBuffer> image2,
                            boost::shared_ptr<qves::MemBuffer> info) override;
  int64_t GetDbKey() override;
  int GetMaxGroupID() override;

  bool connected() const { return dp_client_ != nullptr; }

 private:
  RecordClientImpl(qves::EventService::Ptr service, const Options& options);
  bool Init();
  void OnDpError(qves::DpClient::Ptr client, int err);

  qves::EventService::Ptr event_service_;
  qves::DpClient::Ptr dp_client_;
  Options options_;
};

}  // namespace store
