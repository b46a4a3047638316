#include "qves/socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qves {

int Socket::GetType() const {
  int type = -1;
  if (GetOption(SOL_SOCKET, SO_TYPE, &type) != 0) return -1;
  return type;
}

SocketAddress Socket::GetLocalAddress() const {
  SocketAddress a;
  sockaddr_storage ss;
  socklen_t len = sizeof(ss);
  if (IsOpen() && ::getsockname(GetDescriptor(), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
    a.FromSockAddr(reinterpret_cast<sockaddr*>(&ss), len);
  return a;
}

SocketAddress Socket::GetRemoteAddress() const {
  SocketAddress a;
  sockaddr_storage ss;
  socklen_t len = sizeof(ss);
  if (IsOpen() && ::getpeername(GetDescriptor(), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
    a.FromSockAddr(reinterpret_cast<sockaddr*>(&ss), len);
  return a;
}

int Socket::GetError() const {
  int err = 0;
  if (GetOption(SOL_SOCKET, SO_ERROR, &err) != 0) return errno;
  return err;
}

int Socket::SetOption(int level, int option, int value) {
  if (!IsOpen()) {
    errno = EBADF;
    return -1;
  }
  return ::setsockopt(GetDescriptor(), level, option, &value, sizeof(value));
}

int Socket::GetOption(int level, int option, int* value) const {
  if (!IsOpen()) {
    errno = EBADF;
    return -1;
  }
  socklen_t len = sizeof(*value);
  return ::getsockopt(GetDescriptor(), level, option, value, &len);
}

PhysicalSocket::~PhysicalSocket() { Close(); }

Socket::Ptr PhysicalSocket::Create(int family, int type, int protocol) {
  int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Ptr();
  return Ptr(new PhysicalSocket(fd, true));
}

int PhysicalSocket::Detach() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

int PhysicalSocket::Close() {
  int fd = fd_;
  fd_ = -1;
  if (fd < 0 || !owns_) return 0;
  return ::close(fd);
}

}  // namespace qves
