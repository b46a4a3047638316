// One message of the local message bus, as a client receives it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <boost/shared_ptr.hpp>

namespace qves {

// Message types.
enum {
  DP_TYPE_NOTIFY = 0,   // a notification: nobody waits for an answer
  DP_TYPE_REQUEST = 1,  // a request: its sender waits for the answering party's reply
};

// Results of the bus calls. Sends give a positive value on success; Listen and Unlisten give 0.
enum {
  DP_OK = 1,
  DP_ERR_ARGS = -1,           // bad method name, body too large, no data with a size, ...
  DP_ERR_NOT_CONNECTED = -2,  // the client has no connection to the hub right now
  DP_ERR_TIMEOUT = -3,        // no answer within the caller's time
  DP_ERR_NO_ANSWERER = -4,    // nobody answers requests on the method
  DP_ERR_PEER_LOST = -5,      // the answering party or the hub went away before answering
  DP_ERR_BUSY = -6,           // too much unsent data towards the hub
  DP_ERR_NOT_ANSWERER = -7,   // Response on a message this client is not to answer
  DP_ERR_NOT_LISTENING = -8,  // Unlisten of a method this client does not listen to
};

// Largest body of a message or a reply, and longest method name.
constexpr size_t DP_MAX_BODY_SIZE = 32u << 20;
constexpr size_t DP_MAX_METHOD_LEN = 255;

class DpMessage {
 public:
  typedef boost::shared_ptr<DpMessage> Ptr;

  DpMessage() = default;
  DpMessage(const std::string& method, uint32_t id, int type, const void* data, size_t size);
  DpMessage(const DpMessage&) = delete;
  DpMessage& operator=(const DpMessage&) = delete;

  const std::string& method() const { return method_; }
  // The id the sender gave.
  uint32_t id() const { return id_; }
  // DP_TYPE_REQUEST or DP_TYPE_NOTIFY. Listeners see requests too (type 1), but only the
  // answering party's Response completes one: see expects_response().
  int type() const { return type_; }
  // The hub's number of the sending client's connection.
  uint32_t session_id() const { return session_; }

  // The body as sent (bytes; not terminated).
  const char* data() const { return data_.data(); }
  size_t size() const { return data_.size(); }
  const std::string& body() const { return data_; }

  // The answer to send with DpClient::Response. Always valid; only sent for a request that this
  // client answers.
  std::string* reply() { return &reply_; }
  const std::string& reply() const { return reply_; }
  void SetReply(const std::string& text) { reply_ = text; }
  void SetReply(const void* data, size_t size) {
    reply_.assign(static_cast<const char*>(data), size);
  }
  // True for a request delivered to this client as the method's answering party.
  bool expects_response() const { return answerer_; }

 private:
  friend class DpClient;
  friend class DpClientCore;

  std::string method_;
  uint32_t id_ = 0;
  int type_ = DP_TYPE_NOTIFY;
  uint32_t session_ = 0;
  std::string data_;
  std::string reply_;
  // Where the answer goes: the client and connection that received it, and the hub's key.
  bool answerer_ = false;
  const void* owner_ = nullptr;
  uint32_t generation_ = 0;
  uint32_t key_ = 0;
  std::atomic<bool> responded_{false};
};

}  // namespace qves
