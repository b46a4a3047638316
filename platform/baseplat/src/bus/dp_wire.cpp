#include "dp_wire.h"

#include <cstring>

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

void AppendFrame(std::string* out, const Header& h, const char* method, size_t method_len,
                 const void* body, size_t body_len) {
  uint8_t hdr[kHeaderSize];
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
  out->reserve(out->size() + kHeaderSize + method_len + body_len);
  out->append(reinterpret_cast<const char*>(hdr), kHeaderSize);
  if (method_len) out->append(method, method_len);
  if (body_len) out->append(static_cast<const char*>(body), body_len);
}

char* FrameReader::Prepare(size_t* room) {
  size_t avail = wpos_ - rpos_;
  if (avail == 0) {
    rpos_ = wpos_ = 0;
    // Give back the memory of a large frame once it is consumed.
    if (buf_.size() > 4 * chunk_) std::vector<char>(chunk_).swap(buf_);
  }
  size_t want = chunk_;
  if (need_ > avail && need_ - avail > want) want = need_ - avail;
  if (buf_.size() - wpos_ < want) {
    if (rpos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + rpos_, avail);
      rpos_ = 0;
      wpos_ = avail;
    }
    if (buf_.size() - wpos_ < want) buf_.resize(wpos_ + want);
  }
  *room = buf_.size() - wpos_;
  return buf_.data() + wpos_;
}

Parse FrameReader::Next(Frame* f) {
  size_t avail = wpos_ - rpos_;
  if (avail < kHeaderSize) return Parse::kNeedMore;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(buf_.data() + rpos_);
  Parse r = DecodeHeader(p, &f->h);
  if (r != Parse::kFrame) return r;
  size_t total = kHeaderSize + f->h.method_len + size_t(f->h.body_len);
  if (avail < total) {
    need_ = total;
    return Parse::kNeedMore;
  }
  need_ = 0;
  f->method = buf_.data() + rpos_ + kHeaderSize;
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
