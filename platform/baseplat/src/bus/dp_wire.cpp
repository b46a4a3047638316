#include "dp_wire.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/uio.h>

#include "../util/byte_order.h"

namespace qves {
namespace dpwire {

namespace {

using qves::byte_order::Get16;
using qves::byte_order::Get32;
using qves::byte_order::Put16;
using qves::byte_order::Put32;

// What each frame type may carry.
struct Shape {
  bool method;  // a method name (required) ; false: none allowed, except the name of kHello
  bool body;    // a body may follow
};

bool ShapeOf(uint8_t type, Shape* s) {
  switch (type) {
    case kHello: *s = {false, false}; return true;
    case kWelcome: *s = {false, false}; return true;
    case kListen: *s = {true, false}; return true;
    case kUnlisten: *s = {true, false}; return true;
    case kAck: *s = {false, false}; return true;
    case kNotify: *s = {true, true}; return true;
    case kRequest: *s = {true, true}; return true;
    case kDeliver: *s = {true, true}; return true;
    case kResponse: *s = {false, true}; return true;
    case kReply: *s = {false, true}; return true;
    default: return false;
  }
}

}  // namespace

const char* ParseText(Parse p) {
  switch (p) {
    case Parse::kFrame: return "frame";
    case Parse::kNeedMore: return "incomplete";
    case Parse::kBadMagic: return "bad magic";
    case Parse::kBadVersion: return "unsupported version";
    case Parse::kBadHeaderLength: return "bad header length";
    case Parse::kBadType: return "unknown frame type";
    case Parse::kBadMethod: return "bad method name";
    case Parse::kBadBody: return "body not allowed";
    case Parse::kTooBig: return "body too large";
  }
  return "?";
}

bool ValidMethod(const char* method, size_t len) {
  if (!method || len == 0 || len > kMaxMethod) return false;
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(method[i]);
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

Parse DecodeHeader(const uint8_t* p, Header* h) {
  if (Get32(p) != kMagic) return Parse::kBadMagic;
  if (p[4] != kVersion) return Parse::kBadVersion;
  if (p[5] != kHeaderSize) return Parse::kBadHeaderLength;
  h->type = p[6];
  h->flags = p[7];
  h->method_len = Get16(p + 8);
  h->status = static_cast<int16_t>(Get16(p + 10));
  h->seq = Get32(p + 12);
  h->msg_id = Get32(p + 16);
  h->session = Get32(p + 20);
  h->timeout_ms = Get32(p + 24);
  h->body_len = Get32(p + 28);
  Shape s;
  if (!ShapeOf(h->type, &s)) return Parse::kBadType;
  if (h->method_len > kMaxMethod) return Parse::kBadMethod;
  if (s.method ? h->method_len == 0 : (h->method_len != 0 && h->type != kHello))
    return Parse::kBadMethod;
  if (!s.body && h->body_len != 0) return Parse::kBadBody;
  if (h->body_len > kMaxBody) return Parse::kTooBig;
  return Parse::kFrame;
}

void EncodeHeader(const Header& h, size_t method_len, size_t body_len, uint8_t hdr[kHeaderSize]) {
  Put32(hdr, kMagic);
  hdr[4] = kVersion;
  hdr[5] = static_cast<uint8_t>(kHeaderSize);
  hdr[6] = h.type;
  hdr[7] = h.flags;
  Put16(hdr + 8, static_cast<uint16_t>(method_len));
  Put16(hdr + 10, static_cast<uint16_t>(h.status));
  Put32(hdr + 12, h.seq);
  Put32(hdr + 16, h.msg_id);
  Put32(hdr + 20, h.session);
  Put32(hdr + 24, h.timeout_ms);
  Put32(hdr + 28, static_cast<uint32_t>(body_len));
}

void AppendFrame(std::string* out, const Header& h, const char* method, size_t method_len,
                 const void* body, size_t body_len) {
  uint8_t hdr[kHeaderSize];
  EncodeHeader(h, method_len, body_len, hdr);
  out->reserve(out->size() + kHeaderSize + method_len + body_len);
  out->append(reinterpret_cast<const char*>(hdr), kHeaderSize);
  if (method_len) out->append(method, method_len);
  if (body_len) out->append(static_cast<const char*>(body), body_len);
}

void AppendFrame(ByteQueue* out, const Header& h, const char* method, size_t method_len,
                 const void* body, size_t body_len) {
  uint8_t hdr[kHeaderSize];
  EncodeHeader(h, method_len, body_len, hdr);
  out->Append(hdr, kHeaderSize);
  if (method_len) out->Append(method, method_len);
  if (body_len) out->Append(body, body_len);
}

void ByteQueue::Append(const void* p, size_t n) {
  const char* src = static_cast<const char*>(p);
  while (n) {
    if (blocks_.empty() || tail_ == kBlock) {
      blocks_.push_back(pool_->Get());
      tail_ = 0;
    }
    size_t take = std::min(n, kBlock - tail_);
    std::memcpy(blocks_.back().get() + tail_, src, take);
    tail_ += take;
    src += take;
    n -= take;
    size_ += take;
  }
}

size_t ByteQueue::Front(struct iovec* out, size_t max) const {
  size_t count = 0;
  for (size_t i = 0; i < blocks_.size() && count < max; ++i) {
    size_t begin = i == 0 ? head_ : 0;
    size_t end = i + 1 == blocks_.size() ? tail_ : kBlock;
    if (end <= begin) continue;
    out[count].iov_base = blocks_[i].get() + begin;
    out[count].iov_len = end - begin;
    ++count;
  }
  return count;
}

void ByteQueue::Consume(size_t n) {
  n = std::min(n, size_);
  size_ -= n;
  while (n) {
    size_t end = blocks_.size() == 1 ? tail_ : kBlock;
    size_t take = std::min(n, end - head_);
    head_ += take;
    n -= take;
    if (head_ == end && blocks_.size() > 1) {
      pool_->Put(std::move(blocks_.front()));
      blocks_.pop_front();
      head_ = 0;
    }
  }
  if (size_ == 0) {
    for (auto& b : blocks_) pool_->Put(std::move(b));
    blocks_.clear();
    head_ = tail_ = 0;
  }
}

void ByteQueue::Clear() {
  for (auto& b : blocks_) pool_->Put(std::move(b));
  blocks_.clear();
  head_ = tail_ = size_ = 0;
}

std::unique_ptr<char[]> BlockPool::Get() {
  if (free_.empty()) return std::unique_ptr<char[]>(new char[ByteQueue::kBlock]);
  std::unique_ptr<char[]> b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void BlockPool::Put(std::unique_ptr<char[]> block) {
  if (free_.size() < max_) free_.push_back(std::move(block));
}

void FrameReader::Release() {
  std::free(own_);
  own_ = nullptr;
  cap_ = 0;
}

void FrameReader::Reset() {
  Release();
  rpos_ = wpos_ = 0;
  in_scratch_ = false;
  have_header_ = false;
}

void FrameReader::KeepTail() {
  if (!in_scratch_) return;
  size_t held = wpos_ - rpos_;
  in_scratch_ = false;
  if (held == 0) {
    rpos_ = wpos_ = 0;
    return;
  }
  if (cap_ < held) {
    char* p = static_cast<char*>(std::realloc(own_, held));
    if (!p) throw std::bad_alloc();
    own_ = p;
    cap_ = held;
  }
  std::memcpy(own_, scratch_ + rpos_, held);
  rpos_ = 0;
  wpos_ = held;
}

char* FrameReader::Prepare(size_t* room) {
  size_t held = wpos_ - rpos_;
  if (held == 0) {
    Release();
    rpos_ = wpos_ = 0;
    in_scratch_ = true;
    *room = scratch_size_;
    return scratch_;
  }
  KeepTail();
  // Up to the end of the frame being gathered, but never more than what has arrived so far
  // (or one scratch's worth): an announced length alone allocates nothing.
  size_t need = kHeaderSize;
  if (have_header_) need += pending_.method_len + size_t(pending_.body_len);
  size_t want = need > held ? need - held : scratch_size_;
  size_t step = std::max(scratch_size_, held);
  if (want > step) want = step;
  if (rpos_ > 0) {
    std::memmove(own_, own_ + rpos_, held);
    rpos_ = 0;
    wpos_ = held;
  }
  if (cap_ - wpos_ < want) {
    char* p = static_cast<char*>(std::realloc(own_, wpos_ + want));
    if (!p) throw std::bad_alloc();
    own_ = p;
    cap_ = wpos_ + want;
  }
  *room = want;
  return own_ + wpos_;
}

void FrameReader::Commit(size_t n) { wpos_ += n; }

Parse FrameReader::Next(Frame* f) {
  size_t avail = wpos_ - rpos_;
  have_header_ = false;
  if (avail < kHeaderSize) {
    if (avail == 0 && !in_scratch_) {
      Release();  // an idle connection holds no memory
      rpos_ = wpos_ = 0;
    }
    KeepTail();
    return Parse::kNeedMore;
  }
  const char* base = data() + rpos_;
  Parse r = DecodeHeader(reinterpret_cast<const uint8_t*>(base), &f->h);
  if (r != Parse::kFrame) return r;
  size_t total = kHeaderSize + f->h.method_len + size_t(f->h.body_len);
  if (avail < total) {
    pending_ = f->h;
    have_header_ = true;
    KeepTail();
    return Parse::kNeedMore;
  }
  f->method = base + kHeaderSize;
  f->body = f->method + f->h.method_len;
  if (f->h.type == kHello) {
    for (size_t i = 0; i < f->h.method_len; ++i) {
      if (static_cast<unsigned char>(f->method[i]) < 0x20) return Parse::kBadMethod;
    }
  } else if (f->h.method_len && !ValidMethod(f->method, f->h.method_len)) {
    return Parse::kBadMethod;
  }
  rpos_ += total;
  return Parse::kFrame;
}

}  // namespace dpwire
}  // namespace qves
