#include "qves/async_packet_socket.h"

#include <boost/weak_ptr.hpp>

#include "net_internal.h"
#include "qves/event_service.h"
#include "qves/mem_buffer.h"

namespace qves {

namespace {
const uint8_t kMagic0 = 0x51;  // 'Q'
const uint8_t kMagic1 = 0x50;  // 'P'
}  // namespace

AsyncPacketSocket::AsyncPacketSocket(const AsyncSocket::Ptr& socket) : sock_(socket) {
  sock_->SignalReadEvent.connect(this, &AsyncPacketSocket::OnSocketRead);
  sock_->SignalWriteEvent.connect(this, &AsyncPacketSocket::OnSocketWrite);
  sock_->SignalErrorEvent.connect(this, &AsyncPacketSocket::OnSocketError);
  SetMaxPacketSize(kDefaultMaxPacket);
}

AsyncPacketSocket::~AsyncPacketSocket() {
  SignalReadPacket.disconnect_all();
  SignalWriteEvent.disconnect_all();
  SignalErrorEvent.disconnect_all();
  disconnect_all();
  sock_->Close();
}

AsyncPacketSocket::Ptr AsyncPacketSocket::Create(EventService* service,
                                                 const Socket::Ptr& connected) {
  AsyncSocket::Ptr s = AsyncSocket::Create(service, connected);
  if (!s) return Ptr();
  return Create(s);
}

AsyncPacketSocket::Ptr AsyncPacketSocket::Create(const AsyncSocket::Ptr& socket) {
  if (!socket || !socket->IsOpen()) return Ptr();
  return Ptr(new AsyncPacketSocket(socket));
}

AsyncPacketSocket::Ptr CreateAsyncPacketSocket(EventService* service,
                                               const Socket::Ptr& connected) {
  return AsyncPacketSocket::Create(service, connected);
}

bool AsyncPacketSocket::AsyncWritePacket(const boost::shared_ptr<MemBuffer>& payload,
                                         uint16_t flag) {
  if (!payload) return false;
  return AsyncWritePacket(payload->data(), payload->size(), flag);
}

bool AsyncPacketSocket::AsyncWritePacket(const void* data, size_t len, uint16_t flag) {
  if (!sock_->IsOpen() || (len > 0 && !data)) return false;
  if (len > max_packet_ || len > 0xFFFFFFFFu) {
    NET_LOG(3, "packet of %zu bytes to %s exceeds the limit of %zu", len,
            remote_addr().ToString().c_str(), max_packet_);
    return false;
  }
  std::string frame(kHeaderSize + len, '\0');
  frame[0] = static_cast<char>(kMagic0);
  frame[1] = static_cast<char>(kMagic1);
  frame[2] = static_cast<char>(flag >> 8);
  frame[3] = static_cast<char>(flag & 0xFF);
  uint32_t n = static_cast<uint32_t>(len);
  frame[4] = static_cast<char>(n >> 24);
  frame[5] = static_cast<char>((n >> 16) & 0xFF);
  frame[6] = static_cast<char>((n >> 8) & 0xFF);
  frame[7] = static_cast<char>(n & 0xFF);
  if (len) std::memcpy(&frame[kHeaderSize], data, len);
  return sock_->AsyncWrite(frame.data(), frame.size());
}

bool AsyncPacketSocket::AsyncRead() {
  if (!sock_->IsOpen()) return false;
  requested_ = true;
  if (delivering_) return true;  // the delivery loop running below us picks it up
  if (rx_.size() - rx_pos_ >= kHeaderSize) {
    // A packet (or at least its header) is buffered: hand it out from the event loop, not from
    // inside this call.
    if (!delivery_posted_) {
      delivery_posted_ = true;
      boost::weak_ptr<AsyncPacketSocket> weak = shared_from_this();
      net::PostToService(service(), [weak]() {
        if (Ptr self = weak.lock()) {
          self->delivery_posted_ = false;
          self->Deliver();
        }
      });
    }
    return true;
  }
  return sock_->AsyncRead();
}

void AsyncPacketSocket::Deliver() {
  Ptr self = shared_from_this();  // a slot may release the last outside reference
  delivering_ = true;
  while (requested_ && sock_->IsOpen()) {
    size_t avail = rx_.size() - rx_pos_;
    if (avail < kHeaderSize) break;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(rx_.data() + rx_pos_);
    if (h[0] != kMagic0 || h[1] != kMagic1) {
      NET_LOG(3, "bad packet header from %s (%02x %02x), closing", remote_addr().ToString().c_str(),
              h[0], h[1]);
      delivering_ = false;
      Fail(EPROTO);
      return;
    }
    uint16_t flag = static_cast<uint16_t>((h[2] << 8) | h[3]);
    size_t len = (static_cast<size_t>(h[4]) << 24) | (static_cast<size_t>(h[5]) << 16) |
                 (static_cast<size_t>(h[6]) << 8) | h[7];
    if (len > max_packet_) {
      NET_LOG(3, "packet of %zu bytes from %s exceeds the limit of %zu, closing", len,
              remote_addr().ToString().c_str(), max_packet_);
      delivering_ = false;
      Fail(EMSGSIZE);
      return;
    }
    if (avail < kHeaderSize + len) break;
    boost::shared_ptr<MemBuffer> payload =
        MemBuffer::CreateMemBuffer(rx_.data() + rx_pos_ + kHeaderSize, len);
    rx_pos_ += kHeaderSize + len;
    if (rx_pos_ == rx_.size()) {
      rx_.clear();
      rx_pos_ = 0;
    }
    requested_ = false;
    SignalReadPacket(self, payload, flag);
    if (self.use_count() == 1) {
      // The slot released the last reference: the socket goes away with `self`, unheard.
      delivering_ = false;
      return;
    }
  }
  delivering_ = false;
  if (!sock_->IsOpen()) return;
  // Move the partial packet to the front now and then, so rx_ does not grow with every read.
  if (rx_pos_ > 0 && rx_pos_ >= rx_.size() / 2) {
    rx_.erase(0, rx_pos_);
    rx_pos_ = 0;
  }
  if (requested_) sock_->AsyncRead();
}

void AsyncPacketSocket::OnSocketRead(AsyncSocket::Ptr, boost::shared_ptr<MemBuffer> data) {
  if (data) rx_.append(reinterpret_cast<const char*>(data->data()), data->size());
  Deliver();
}

void AsyncPacketSocket::OnSocketWrite(AsyncSocket::Ptr) {
  Ptr self = shared_from_this();
  SignalWriteEvent(self);
}

void AsyncPacketSocket::OnSocketError(AsyncSocket::Ptr, int err) {
  Ptr self = shared_from_this();
  requested_ = false;
  SignalErrorEvent(self, err);
}

void AsyncPacketSocket::Fail(int err) {
  Ptr self = shared_from_this();
  sock_->Close();
  requested_ = false;
  rx_.clear();
  rx_pos_ = 0;
  SignalErrorEvent(self, err);
}

void AsyncPacketSocket::Close() {
  sock_->Close();
  requested_ = false;
  rx_.clear();
  rx_pos_ = 0;
}

bool AsyncPacketSocket::IsOpen() const { return sock_->IsOpen(); }
const SocketAddress& AsyncPacketSocket::remote_addr() const { return sock_->remote_addr(); }
const SocketAddress& AsyncPacketSocket::local_addr() const { return sock_->local_addr(); }

void AsyncPacketSocket::SetMaxPacketSize(size_t max_bytes) {
  max_packet_ = max_bytes ? max_bytes : kDefaultMaxPacket;
  // The send queue takes one largest packet beside the usual backlog.
  sock_->SetMaxPendingBytes(AsyncSocket::kDefaultMaxPending + kHeaderSize + max_packet_);
}

}  // namespace qves
