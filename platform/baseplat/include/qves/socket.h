// A plain socket descriptor, as handed out by listeners and connecters before it is wrapped in an
// asynchronous socket of some event service.
#pragma once

#include <boost/shared_ptr.hpp>

#include "qves/socket_address.h"

namespace qves {

class Socket {
 public:
  typedef boost::shared_ptr<Socket> Ptr;

  virtual ~Socket() = default;

  // The descriptor, or -1 when closed or detached.
  virtual int GetDescriptor() const = 0;
  // Gives the descriptor up: the object no longer closes it. Returns it (or -1).
  virtual int Detach() = 0;
  // Closes the descriptor when this object owns it; returns 0, or -1 with errno on failure.
  virtual int Close() = 0;

  bool IsOpen() const { return GetDescriptor() >= 0; }
  // SOCK_STREAM, SOCK_DGRAM, ...; -1 when closed.
  int GetType() const;
  // Addresses of a bound or connected socket; empty on failure.
  SocketAddress GetLocalAddress() const;
  SocketAddress GetRemoteAddress() const;
  // The pending socket error (SO_ERROR), 0 when none.
  int GetError() const;
  int SetOption(int level, int option, int value);
  int GetOption(int level, int option, int* value) const;
};

// A socket over a descriptor. An owning socket closes it when destroyed; a borrowed one (owns ==
// false) never does, for descriptors that belong to someone else.
class PhysicalSocket : public Socket {
 public:
  explicit PhysicalSocket(int fd, bool owns = true) : fd_(fd), owns_(owns) {}
  ~PhysicalSocket() override;

  // A new non-blocking, close-on-exec socket; null on failure (errno set).
  static Ptr Create(int family, int type, int protocol = 0);

  int GetDescriptor() const override { return fd_; }
  int Detach() override;
  int Close() override;

 private:
  PhysicalSocket(const PhysicalSocket&) = delete;
  PhysicalSocket& operator=(const PhysicalSocket&) = delete;

  int fd_;
  bool owns_;
};

}  // namespace qves
