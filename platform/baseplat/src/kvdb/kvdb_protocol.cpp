#include "kvdb_protocol.h"

#include "cache/kvdb.h"
#include "../util/byte_order.h"

namespace cache {

namespace {

bool HasBadChars(const std::string& name) {
  if (name == "." || name.find("..") != std::string::npos) return true;
  for (char c : name) {
    if (c == '/' || c == '\0') return true;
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

}  // namespace kvproto
}  // namespace cache
