// The store's frame reader: one stream of requests or answers cut the same way whatever the
// chunking, memory that follows the bytes that arrived, and the errors that end a stream.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../src/kvdb/kvdb_protocol.h"
#include "kvdb_test_support.h"

namespace {

namespace kp = cache::kvproto;
using kvdbtest::RawConn;

std::string Answer(uint8_t op, uint32_t seq, uint8_t status, const std::string& payload,
                   bool answer_bit = true) {
  kp::AnswerHeader h;
  h.op = op;
  h.seq = seq;
  h.status = status;
  h.value_len = static_cast<uint32_t>(payload.size());
  uint8_t hdr[kp::kHeaderSize];
  kp::EncodeAnswer(h, hdr);
  if (!answer_bit) hdr[3] &= static_cast<uint8_t>(~kp::kAnswerBit);
  return std::string(reinterpret_cast<char*>(hdr), sizeof(hdr)) + payload;
}

// Feeds `bytes` in pieces of `chunk` and describes every result of Next, one line each.
std::string Cut(kp::FrameReader::Kind kind, uint32_t max_value, const std::string& bytes,
                size_t chunk) {
  kp::FrameReader r(kind, max_value);
  std::string out;
  size_t off = 0;
  for (;;) {
    kp::Frame f;
    kp::Parse p = r.Next(&f);
    if (p == kp::Parse::kNeedMore) {
      if (off == bytes.size()) break;
      size_t room = 0;
      char* dst = r.Prepare(&room);
      size_t n = std::min({room, chunk, bytes.size() - off});
      std::copy(bytes.begin() + off, bytes.begin() + off + n, dst);
      r.Commit(n);
      off += n;
      continue;
    }
    out += kp::ParseText(p);
    if (p == kp::Parse::kFrame && kind == kp::FrameReader::kRequests) {
      out += " op" + std::to_string(f.req.op) + " seq" + std::to_string(f.req.seq) + " [" +
             f.Store() + "|" + f.Key() + "|" + f.Value() + "]";
    } else if (p == kp::Parse::kFrame) {
      out += " op" + std::to_string(f.ans.op) + " seq" + std::to_string(f.ans.seq) + " st" +
             std::to_string(f.ans.status) + " [" + std::string(f.body, f.body_size) + "]";
    } else if (p == kp::Parse::kOversized || (p == kp::Parse::kTooLarge && kind == kp::FrameReader::kRequests)) {
      out += " seq" + std::to_string(f.req.seq);
    }
    out += "\n";
    if (p != kp::Parse::kFrame && p != kp::Parse::kOversized) {
      // The stream ends here, and stays ended.
      if (r.Next(&f) != p) out += "error not kept\n";
      return out;
    }
  }
  if (r.mid_frame()) out += "left " + std::to_string(r.buffered()) + "\n";
  return out;
}

TEST(KvdbFrameTest, StreamsCutTheSameWhateverTheChunking) {
  struct Case {
    const char* what;
    kp::FrameReader::Kind kind;
    std::string bytes;
    std::string expected;
  };
  const std::string big(300, 'v');
  const Case cases[] = {
      {"requests, one skipped",
       kp::FrameReader::kRequests,
       RawConn::Frame(2, "kvdb", "a", "1", 1) + RawConn::Frame(1, "kvdb", "b", "", 2) +
           RawConn::Frame(2, "kvdb", "big", big, 3) + RawConn::Frame(4, "kvdb", "", "", 4) +
           RawConn::Frame(2, "kvdb", "e", "", 5),
       "frame op2 seq1 [kvdb|a|1]\nframe op1 seq2 [kvdb|b|]\nvalue over the limit seq3\n"
       "frame op4 seq4 [kvdb||]\nframe op2 seq5 [kvdb|e|]\n"},
      {"request cut inside the body",
       kp::FrameReader::kRequests,
       RawConn::Frame(2, "kvdb", "a", "1", 1) + RawConn::Frame(2, "kvdb", "b", "xyz", 2).substr(0, 20),
       "frame op2 seq1 [kvdb|a|1]\nleft 20\n"},
      {"skipped body cut short",
       kp::FrameReader::kRequests,
       RawConn::Frame(2, "kvdb", "big", big, 3).substr(0, 100),
       "left 0\n"},
      {"body too large to skip",
       kp::FrameReader::kRequests,
       RawConn::Frame(2, "kvdb", "x", "", 9, 0xFFFFFFF0LL) + "trailing",
       "body too large seq9\n"},
      {"bad magic after a good frame",
       kp::FrameReader::kRequests,
       RawConn::Frame(1, "kvdb", "a", "", 1) + RawConn::Frame(1, "kvdb", "a", "", 2, -1, 0x1234),
       "frame op1 seq1 [kvdb|a|]\nbad magic\n"},
      {"answers",
       kp::FrameReader::kAnswers,
       Answer(1, 7, 0, "value") + Answer(4, 8, 0, std::string("a\0b\0", 4).substr(0, 2)) +
           Answer(2, 9, 3, "bad key"),
       "frame op1 seq7 st0 [value]\nframe op4 seq8 st0 [a" + std::string(1, '\0') +
           "]\nframe op2 seq9 st3 [bad key]\n"},
      {"answer over the limit", kp::FrameReader::kAnswers, Answer(1, 7, 0, big),
       "body too large\n"},
      {"request where an answer belongs", kp::FrameReader::kAnswers,
       Answer(1, 7, 0, "v", false), "not an answer\n"},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t(1), size_t(7), size_t(16), size_t(17), size_t(4096), size_t(1) << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(Cut(c.kind, 256, c.bytes, chunk), c.expected);
    }
  }
}

// A header that announces a large body costs nothing until the body comes; what arrives is
// held in memory of about its own size.
TEST(KvdbFrameTest, MemoryFollowsTheBytesThatArrivedNotTheAnnouncedLength) {
  const uint32_t kValue = 1024 * 1024;
  const std::string header = RawConn::Frame(2, "kvdb", "k", "", 1, kValue);
  kp::FrameReader r(kp::FrameReader::kRequests, kValue);
  size_t room = 0;
  char* dst = r.Prepare(&room);
  std::copy(header.begin(), header.end(), dst);
  r.Commit(header.size());
  kp::Frame f;
  ASSERT_EQ(r.Next(&f), kp::Parse::kNeedMore);
  EXPECT_LE(r.capacity(), 2 * kp::kReadStep);

  size_t sent = header.size();
  const size_t total = header.size() + kValue;  // the header frame holds store and key
  while (sent < total) {
    dst = r.Prepare(&room);
    EXPECT_LE(room, kp::kReadStep);
    size_t n = std::min(room, total - sent);
    std::fill(dst, dst + n, 'v');
    r.Commit(n);
    sent += n;
    EXPECT_LE(r.capacity(), 2 * (sent + kp::kReadStep)) << sent;
    kp::Parse p = r.Next(&f);
    ASSERT_EQ(p, sent < total ? kp::Parse::kNeedMore : kp::Parse::kFrame);
  }
  EXPECT_EQ(f.req.value_len, kValue);
  EXPECT_EQ(f.Value(), std::string(kValue, 'v'));
  // The memory of the large frame is given back once it is consumed.
  r.Prepare(&room);
  EXPECT_LE(r.capacity(), 2 * kp::kReadStep);
}

}  // namespace
