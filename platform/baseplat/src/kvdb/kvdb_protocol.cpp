#include "kvdb_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cache/kvdb.h"
#include "../util/byte_order.h"

namespace cache {

namespace {

bool HasBadChars(const std::string& name) {
  if (name == "." || name.find("..") != std::string::npos) return true;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Control characters would make a listing of one key per line ambiguous.
    if (c == '/' || u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool KvdbIsValidKey(const std::string& key) {
  if (key.empty() || key.size() > kKvdbMaxKeyLength) return false;
  if (HasBadChars(key)) return false;
  return !EndsWith(key, "_bak");
}

bool KvdbIsValidStoreName(const std::string& store) {
  return KvdbIsValidKey(store) && store[0] != '.';
}

namespace kvproto {

std::string Printable(const std::string& s) {
  std::string out;
  const size_t shown = std::min(s.size(), kMaxPrintable);
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char u = static_cast<unsigned char>(s[i]);
    if (u >= 0x20 && u < 0x7f && u != '\\' && u != '"') {
      out += s[i];
    } else {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02x", u);
      out += buf;
    }
  }
  if (s.size() > shown) out += "...";
  return out;
}

using qves::byte_order::Get16;
using qves::byte_order::Get32;
using qves::byte_order::Put16;
using qves::byte_order::Put32;

const char* StatusText(uint8_t status) {
  switch (status) {
    case kOk: return "ok";
    case kNotFound: return "no such key";
    case kUnknownStore: return "unknown store";
    case kBadKey: return "bad key";
    case kTooLarge: return "value too large";
    case kBadRequest: return "bad request";
    case kIoError: return "i/o error";
    default: return "unknown status";
  }
}

const char* OpName(uint8_t op) {
  switch (op) {
    case kOpGet: return "get";
    case kOpSet: return "set";
    case kOpDelete: return "delete";
    case kOpList: return "list";
    case kOpBackup: return "backup";
    case kOpReset: return "reset";
    default: return "unknown";
  }
}

void EncodeRequest(const RequestHeader& h, uint8_t out[kHeaderSize]) {
  Put16(out, kMagic);
  out[2] = kVersion;
  out[3] = h.op;
  Put32(out + 4, h.seq);
  out[8] = h.store_len;
  out[9] = 0;
  Put16(out + 10, h.key_len);
  Put32(out + 12, h.value_len);
}

bool DecodeRequest(const uint8_t in[kHeaderSize], RequestHeader* h) {
  if (Get16(in) != kMagic || in[2] != kVersion) return false;
  h->op = in[3];
  h->seq = Get32(in + 4);
  h->store_len = in[8];
  h->key_len = Get16(in + 10);
  h->value_len = Get32(in + 12);
  return true;
}

void EncodeAnswer(const AnswerHeader& h, uint8_t out[kHeaderSize]) {
  Put16(out, kMagic);
  out[2] = kVersion;
  out[3] = static_cast<uint8_t>(h.op | kAnswerBit);
  Put32(out + 4, h.seq);
  out[8] = h.status;
  out[9] = 0;
  Put16(out + 10, 0);
  Put32(out + 12, h.value_len);
}

bool DecodeAnswer(const uint8_t in[kHeaderSize], AnswerHeader* h) {
  if (Get16(in) != kMagic || in[2] != kVersion || !(in[3] & kAnswerBit)) return false;
  h->op = static_cast<uint8_t>(in[3] & ~kAnswerBit);
  h->seq = Get32(in + 4);
  h->status = in[8];
  h->value_len = Get32(in + 12);
  return true;
}

const char* ParseText(Parse p) {
  switch (p) {
    case Parse::kFrame: return "frame";
    case Parse::kNeedMore: return "incomplete";
    case Parse::kOversized: return "value over the limit";
    case Parse::kTooLarge: return "body too large";
    case Parse::kBadMagic: return "bad magic";
    case Parse::kBadVersion: return "unsupported version";
    case Parse::kNotAnswer: return "not an answer";
  }
  return "?";
}

char* FrameReader::Prepare(size_t* room) {
  const size_t avail = wpos_ - rpos_;
  if (avail == 0) {
    rpos_ = wpos_ = 0;
    // Give back the memory of a large frame once it is consumed.
    if (buf_.capacity() > 4 * kReadStep) std::vector<char>().swap(buf_);
  } else if (rpos_ > 0 && buf_.size() - wpos_ < kReadStep) {
    std::memmove(buf_.data(), buf_.data() + rpos_, avail);
    rpos_ = 0;
    wpos_ = avail;
  }
  // Grows with what arrived: the vector's own doubling keeps the copies few.
  if (buf_.size() - wpos_ < kReadStep) buf_.resize(wpos_ + kReadStep);
  *room = kReadStep;
  return buf_.data() + wpos_;
}

Parse FrameReader::Next(Frame* f) {
  if (broken_ != Parse::kNeedMore) return broken_;
  for (;;) {
    size_t avail = wpos_ - rpos_;
    if (skipping_) {
      const size_t drop = static_cast<size_t>(std::min<uint64_t>(avail, skip_left_));
      rpos_ += drop;
      skip_left_ -= drop;
      if (skip_left_ > 0) return Parse::kNeedMore;
      skipping_ = false;
      *f = Frame();
      f->req = skipped_;
      return Parse::kOversized;
    }
    if (avail < kHeaderSize) return Parse::kNeedMore;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(buf_.data() + rpos_);
    *f = Frame();
    uint64_t body = 0;
    if (kind_ == kRequests) {
      if (Get16(p) != kMagic) return broken_ = Parse::kBadMagic;
      if (p[2] != kVersion) return broken_ = Parse::kBadVersion;
      DecodeRequest(p, &f->req);
      body = uint64_t(f->req.store_len) + f->req.key_len + f->req.value_len;
      if (f->req.value_len > max_value_) {
        if (body > kMaxDiscard) return broken_ = Parse::kTooLarge;
        rpos_ += kHeaderSize;
        skipping_ = true;
        skip_left_ = body;
        skipped_ = f->req;
        continue;
      }
    } else {
      if (Get16(p) != kMagic) return broken_ = Parse::kBadMagic;
      if (p[2] != kVersion) return broken_ = Parse::kBadVersion;
      if (!DecodeAnswer(p, &f->ans)) return broken_ = Parse::kNotAnswer;
      body = f->ans.value_len;
      if (body > max_value_) return broken_ = Parse::kTooLarge;
    }
    if (avail - kHeaderSize < body) return Parse::kNeedMore;
    f->body = buf_.data() + rpos_ + kHeaderSize;
    f->body_size = static_cast<size_t>(body);
    rpos_ += kHeaderSize + f->body_size;
    return Parse::kFrame;
  }
}

}  // namespace kvproto
}  // namespace cache
