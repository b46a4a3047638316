#include "qves/mem_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qves/log.h"

namespace qves {

size_t Block::Write(const void* data, size_t len) {
  if (data == nullptr) return 0;
  const size_t room = data_.size() - length_;
  const size_t n = len < room ? len : room;
  std::memcpy(data_.data() + length_, data, n);
  length_ += n;
  return n;
}

Block::Ptr Block::TakeBlock(size_t capacity) { return Ptr(new Block(capacity)); }

MemBuffer::Ptr MemBuffer::CreateMemBuffer() { return Ptr(new MemBuffer()); }

MemBuffer::Ptr MemBuffer::CreateMemBuffer(const void* data, size_t len) {
  Ptr p(new MemBuffer());
  p->WriteBytes(data, len);
  return p;
}

void MemBuffer::WriteBytes(const void* data, size_t len) {
  if (data == nullptr || len == 0) return;
  Compact();
  buf_.append(static_cast<const char*>(data), len);
}

void MemBuffer::WriteString2(const std::string& s) { WriteString2(s.data(), s.size()); }

void MemBuffer::WriteString2(const void* data, size_t len) {
  const uint32_t n = static_cast<uint32_t>(len);
  WriteUInt32(n);
  WriteBytes(data, len);
}

bool MemBuffer::ReadBytes(void* out, size_t len) {
  if (len > size()) return false;
  if (out != nullptr && len > 0) std::memcpy(out, buf_.data() + pos_, len);
  pos_ += len;
  return true;
}

bool MemBuffer::ReadString(std::string* out, size_t len) {
  if (len > size()) return false;
  if (out) out->assign(buf_.data() + pos_, len);
  pos_ += len;
  return true;
}

bool MemBuffer::ReadString2(std::string* out) {
  uint32_t n = 0;
  if (size() < 4) return false;
  std::memcpy(&n, buf_.data() + pos_, 4);
  if (static_cast<size_t>(n) > size() - 4) return false;
  pos_ += 4;
  return ReadString(out, n);
}

size_t MemBuffer::CopyBytes(void* out, size_t len, size_t offset) const {
  if (out == nullptr || offset >= size()) return 0;
  const size_t n = len < size() - offset ? len : size() - offset;
  std::memcpy(out, buf_.data() + pos_ + offset, n);
  return n;
}

size_t MemBuffer::Consume(size_t len) {
  const size_t n = len < size() ? len : size();
  pos_ += n;
  return n;
}

void MemBuffer::Clear() {
  buf_.clear();
  pos_ = 0;
}

void MemBuffer::Compact() {
  // Drop the consumed front once it is the larger part, so reading and writing in turns
  // keeps the memory bounded without moving bytes on every read.
  if (pos_ > 0 && (pos_ == buf_.size() || (pos_ >= 4096 && pos_ * 2 >= buf_.size()))) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
}

void MemBuffer::AppendBuffer(const MemBuffer& other) {
  if (&other == this) {
    const std::string copy = ToString();
    WriteBytes(copy.data(), copy.size());
    return;
  }
  WriteBytes(other.data(), other.size());
}

void MemBuffer::AppendBuffer(const Ptr& other) {
  if (other) AppendBuffer(*other);
}

void MemBuffer::AppendBlock(const Block::Ptr& block) {
  if (block) WriteBytes(block->buffer(), block->length());
}

bool MemBuffer::ReadFile(const std::string& path, uint64_t offset, size_t len) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string tmp(len, '\0');
  size_t got = 0;
  while (got < len) {
    const ssize_t n = ::pread(fd, &tmp[got], len - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != len) return false;
  WriteBytes(tmp.data(), tmp.size());
  return true;
}

std::string MemBuffer::ToString() const { return std::string(buf_, pos_); }

std::string MemBuffer::HexDump(size_t max_bytes) const {
  const size_t n = size() < max_bytes ? size() : max_bytes;
  const uint8_t* p = data();
  std::string out;
  char line[16 * 3 + 16];
  for (size_t i = 0; i < n; i += 16) {
    size_t o = 0;
    for (size_t k = i; k < n && k < i + 16; ++k) {
      o += static_cast<size_t>(std::snprintf(line + o, sizeof(line) - o, "%02x ", p[k]));
    }
    if (o > 0) line[o - 1] = '\n';
    out.append(line, o);
  }
  return out;
}

void MemBuffer::DumpData(size_t max_bytes) const {
  __sys_log("MOD_BASE", 7, __FILE__, __func__, __LINE__, "MemBuffer %zu bytes:\n%s", size(),
            HexDump(max_bytes).c_str());
}

}  // namespace qves
