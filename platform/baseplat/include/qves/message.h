// Messages passed between event services and their handlers.
#pragma once

#include <cstdint>
#include <boost/shared_ptr.hpp>

namespace qves {

// Matches every message id in Clear().
constexpr uint32_t MQID_ANY = 0xFFFFFFFFu;

// Base of any payload carried by a message. Payloads are shared, so a handler may keep one
// after OnMessage returns; the event service drops its reference once the message is handled.
class MessageData {
 public:
  virtual ~MessageData() = default;
};
typedef boost::shared_ptr<MessageData> MessageDataPtr;

template <class T>
class TypedMessageData : public MessageData {
 public:
  TypedMessageData() : data_() {}
  explicit TypedMessageData(const T& data) : data_(data) {}
  const T& data() const { return data_; }
  T& data() { return data_; }

 private:
  T data_;
};

class MessageHandler;

struct Message {
  MessageHandler* phandler = nullptr;
  uint32_t message_id = 0;
  MessageDataPtr pdata;
  int64_t ts_sensitive = 0;  // monotonic ms by which a time-sensitive message should run; 0 if none
};

// Receives the messages posted to it. A handler that is destroyed is removed from every event
// service first: a queued or delayed message for it is dropped, and if it is being dispatched on
// another thread right now the destructor waits until that call returns. That wait happens in
// this base's destructor, after a derived class's members are gone: a class whose OnMessage may
// still run elsewhere while it is deleted must not touch its own members after that point.
class MessageHandler {
 public:
  virtual ~MessageHandler();
  virtual void OnMessage(Message* msg) = 0;

 protected:
  MessageHandler() = default;

 private:
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
};

}  // namespace qves
