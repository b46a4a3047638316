// The frame reader of the bus: frames cut from a stream however it is chunked, and memory that
// follows the bytes received, not the lengths announced.
#include <sys/uio.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../src/bus/dp_wire.h"

namespace {

using qves::dpwire::AppendFrame;
using qves::dpwire::Frame;
using qves::dpwire::FrameReader;
using qves::dpwire::Header;
using qves::dpwire::Parse;
namespace dpwire = qves::dpwire;

constexpr size_t kScratch = 4096;

std::string OneFrame(uint8_t type, const std::string& method, const std::string& body,
                     uint32_t seq = 0) {
  Header h;
  h.type = type;
  h.seq = seq;
  std::string out;
  AppendFrame(&out, h, method.data(), method.size(), body.data(), body.size());
  return out;
}

// Feeds `bytes` in pieces of the given sizes (cycled); returns the frames as "type:method:body"
// and the first error.
struct Fed {
  std::vector<std::string> frames;
  Parse error = Parse::kNeedMore;
  size_t max_capacity = 0;
};
Fed Feed(FrameReader& r, const std::string& bytes, const std::vector<size_t>& pieces) {
  Fed out;
  size_t at = 0, i = 0;
  while (at < bytes.size() && out.error == Parse::kNeedMore) {
    size_t room = 0;
    char* p = r.Prepare(&room);
    EXPECT_GT(room, 0u);
    size_t n = std::min({room, pieces[i++ % pieces.size()], bytes.size() - at});
    std::memcpy(p, bytes.data() + at, n);
    r.Commit(n);
    at += n;
    for (;;) {
      Frame f;
      Parse res = r.Next(&f);
      if (res == Parse::kFrame) {
        out.frames.push_back(std::to_string(f.h.type) + ":" + std::string(f.method, f.h.method_len) +
                             ":" + std::string(f.body, f.h.body_len));
        continue;
      }
      if (res != Parse::kNeedMore) out.error = res;
      break;
    }
    out.max_capacity = std::max(out.max_capacity, r.capacity());
  }
  return out;
}

TEST(BusWire, FramesComeOutTheSameHoweverTheStreamIsCut) {
  const std::string big(3 * kScratch + 17, 'b');
  const std::string stream = OneFrame(1, "name", "") + OneFrame(6, "NOTE", "hello") +
                             OneFrame(7, "REQ", big, 9) + OneFrame(9, "", "") +
                             OneFrame(6, "NOTE", std::string(40, 'x'));
  const std::vector<std::string> want = {"1:name:", "6:NOTE:hello", "7:REQ:" + big, "9::",
                                         "6:NOTE:" + std::string(40, 'x')};
  struct Case {
    const char* what;
    std::vector<size_t> pieces;
  } cases[] = {
      {"all at once", {stream.size()}},
      {"byte by byte", {1}},
      {"header split", {31, 2, 5}},
      {"odd sizes", {7, 1000, 3, 333}},
  };
  for (const Case& c : cases) {
    std::vector<char> scratch(kScratch);
    FrameReader r(scratch.data(), scratch.size());
    Fed got = Feed(r, stream, c.pieces);
    EXPECT_EQ(Parse::kNeedMore, got.error) << c.what;
    EXPECT_EQ(want, got.frames) << c.what;
    // Everything consumed: nothing held, no memory kept.
    EXPECT_EQ(0u, r.buffered()) << c.what;
    EXPECT_EQ(0u, r.capacity()) << c.what;
  }
  // Random cuts.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<size_t> pieces;
    for (int i = 0; i < 20; ++i) pieces.push_back(1 + rng() % 700);
    std::vector<char> scratch(kScratch);
    FrameReader r(scratch.data(), scratch.size());
    EXPECT_EQ(want, Feed(r, stream, pieces).frames) << "round " << round;
  }
}

TEST(BusWire, AnnouncedLengthTakesNoMemoryBeforeTheBytesArrive) {
  std::vector<char> scratch(kScratch);
  FrameReader r(scratch.data(), scratch.size());
  EXPECT_EQ(0u, r.capacity());  // nothing read yet, nothing held
  Header h;
  h.type = dpwire::kNotify;
  std::string head;
  AppendFrame(&head, h, "BIG", 3, nullptr, 0);
  // The header claims the largest body allowed; 100 bytes of it follow.
  uint32_t big = dpwire::kMaxBody;
  head[28] = static_cast<char>(big >> 24);
  head[29] = static_cast<char>(big >> 16);
  head[30] = static_cast<char>(big >> 8);
  head[31] = static_cast<char>(big);
  Fed got = Feed(r, head + std::string(100, 'z'), {head.size() + 100});
  EXPECT_TRUE(got.frames.empty());
  ASSERT_NE(nullptr, r.header());
  EXPECT_EQ(dpwire::kNotify, r.header()->type);
  EXPECT_EQ(big, r.header()->body_len);
  EXPECT_LE(r.capacity(), 2 * kScratch);
  // As the body arrives, storage at most doubles per read: it tracks what came.
  size_t received = head.size() + 100;
  Frame f;
  Parse res = Parse::kNeedMore;
  while (res == Parse::kNeedMore) {
    size_t room = 0;
    char* p = r.Prepare(&room);
    ASSERT_LE(room, std::max(kScratch, r.buffered()));
    std::memset(p, 'z', room);
    r.Commit(room);
    received += room;
    EXPECT_LE(r.capacity(), 2 * received + kScratch);
    res = r.Next(&f);
  }
  ASSERT_EQ(Parse::kFrame, res);
  EXPECT_EQ(head.size() + size_t(big), received);
  EXPECT_EQ(std::string(f.body, 4), "zzzz");
}

TEST(BusWire, HeaderErrorsAreReportedBeforeAnyBody) {
  std::vector<char> scratch(kScratch);
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    Parse want;
  } cases[] = {
      {"magic", 0, 'X', Parse::kBadMagic},
      {"version", 4, 2, Parse::kBadVersion},
      {"header length", 5, 40, Parse::kBadHeaderLength},
      {"type", 6, 99, Parse::kBadType},
      {"body too large", 28, 0x7f, Parse::kTooBig},
  };
  for (const Case& c : cases) {
    std::string f = OneFrame(dpwire::kNotify, "M", "b");
    f[c.offset] = static_cast<char>(c.value);
    FrameReader r(scratch.data(), scratch.size());
    // Only the header is given: the error shows without waiting for the rest.
    EXPECT_EQ(c.want, Feed(r, f.substr(0, dpwire::kHeaderSize), {1000}).error) << c.what;
  }
}

}  // namespace

namespace {

TEST(BusWire, ByteQueueHandsOutTheBytesInOrderAcrossBlocks) {
  using qves::dpwire::ByteQueue;
  std::mt19937 rng(3);
  std::string want, got;
  qves::dpwire::BlockPool pool(4);
  ByteQueue q(&pool);
  // Appends and partial writes interleaved, across block borders.
  for (int round = 0; round < 300; ++round) {
    std::string piece(rng() % (ByteQueue::kBlock / 3), static_cast<char>('a' + round % 26));
    q.Append(piece.data(), piece.size());
    want += piece;
    iovec iov[4];
    size_t n = q.Front(iov, 4);
    size_t take = q.size() ? rng() % (q.size() + 1) : 0;
    size_t taken = 0;
    for (size_t i = 0; i < n && taken < take; ++i) {
      size_t k = std::min(take - taken, iov[i].iov_len);
      got.append(static_cast<const char*>(iov[i].iov_base), k);
      taken += k;
    }
    q.Consume(taken);
    ASSERT_EQ(want.size() - got.size(), q.size()) << round;
  }
  while (!q.empty()) {
    iovec iov[4];
    size_t n = q.Front(iov, 4);
    ASSERT_GT(n, 0u);
    got.append(static_cast<const char*>(iov[0].iov_base), iov[0].iov_len);
    q.Consume(iov[0].iov_len);
  }
  EXPECT_EQ(want, got);
  // Emptied blocks go to the pool, which keeps no more than its bound.
  EXPECT_EQ(0u, q.capacity());
  std::string big(10 * ByteQueue::kBlock, 'x');
  q.Append(big.data(), big.size());
  EXPECT_EQ(10 * ByteQueue::kBlock, q.capacity());
  q.Consume(big.size());
  EXPECT_EQ(0u, q.capacity());
  EXPECT_EQ(4u, pool.kept());
  pool.Trim();
  EXPECT_EQ(0u, pool.kept());
}

}  // namespace
