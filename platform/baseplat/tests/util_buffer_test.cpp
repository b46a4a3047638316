// MemBuffer, Block and SharedBuffer.
#include <gtest/gtest.h>

#include "qves/mem_buffer.h"
#include "util_test_support.h"

using qves::Block;
using qves::MemBuffer;

TEST(MemBuffer, WritersAndReadersRoundTripInOrder) {
  MemBuffer::Ptr b = MemBuffer::CreateMemBuffer();
  b->WriteUInt8(0xAB);
  b->WriteUInt16(0x1234);
  b->WriteUInt32(0xDEADBEEF);
  b->WriteUInt64(0x0102030405060708ULL);
  b->WriteString2(std::string("plate\0text", 10));
  b->WriteString2(std::string());
  b->WriteBytes("tail", 4);
  EXPECT_EQ(b->size(), 1u + 2 + 4 + 8 + 4 + 10 + 4 + 4);

  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  std::string s1, s2;
  char tail[4];
  ASSERT_TRUE(b->ReadUInt8(&u8));
  ASSERT_TRUE(b->ReadUInt16(&u16));
  ASSERT_TRUE(b->ReadUInt32(&u32));
  ASSERT_TRUE(b->ReadUInt64(&u64));
  ASSERT_TRUE(b->ReadString2(&s1));
  ASSERT_TRUE(b->ReadString2(&s2));
  ASSERT_TRUE(b->ReadBytes(tail, 4));
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u32, 0xDEADBEEFu);
  EXPECT_EQ(u64, 0x0102030405060708ULL);
  EXPECT_EQ(s1, std::string("plate\0text", 10));
  EXPECT_EQ(s2, "");
  EXPECT_EQ(std::string(tail, 4), "tail");
  EXPECT_TRUE(b->empty());
}

TEST(MemBuffer, Uint32IsStoredAsItLiesInMemory) {
  MemBuffer b;
  const uint32_t v = 0x11223344;
  b.WriteUInt32(v);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(memcmp(b.data(), &v, 4), 0);
}

TEST(MemBuffer, ShortReadsFailWithoutConsuming) {
  MemBuffer b;
  b.WriteBytes("abc", 3);
  uint32_t v = 7;
  EXPECT_FALSE(b.ReadUInt32(&v));
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(b.size(), 3u);
  // A length prefix that claims more than remains.
  MemBuffer c;
  c.WriteUInt32(100);
  c.WriteBytes("xyz", 3);
  std::string s = "keep";
  EXPECT_FALSE(c.ReadString2(&s));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(c.size(), 7u);
  EXPECT_EQ(c.ToString().substr(4), "xyz");
}

TEST(MemBuffer, CopyConsumeAppendAndBlocks) {
  MemBuffer::Ptr a = MemBuffer::CreateMemBuffer("0123456789", 10);
  char out[8] = {0};
  EXPECT_EQ(a->CopyBytes(out, 4, 3), 4u);
  EXPECT_EQ(std::string(out, 4), "3456");
  EXPECT_EQ(a->CopyBytes(out, 8, 8), 2u);  // only two bytes left after offset 8
  EXPECT_EQ(a->CopyBytes(out, 8, 10), 0u);
  EXPECT_EQ(a->size(), 10u);  // copying consumes nothing
  EXPECT_EQ(a->Consume(4), 4u);
  EXPECT_EQ(a->ToString(), "456789");

  Block::Ptr blk = Block::TakeBlock(8);
  EXPECT_EQ(blk->Write("QV", 2), 2u);
  EXPECT_EQ(blk->Write("123456789", 9), 6u);  // only the room left is taken
  EXPECT_EQ(blk->length(), 8u);

  MemBuffer::Ptr b = MemBuffer::CreateMemBuffer();
  b->AppendBlock(blk);
  b->AppendBuffer(a);
  b->AppendBuffer(MemBuffer::Ptr());
  EXPECT_EQ(b->ToString(), "QV123456456789");
  EXPECT_EQ(a->ToString(), "456789");  // the source keeps its bytes
  b->AppendBuffer(*b);                  // appending itself doubles it
  EXPECT_EQ(b->ToString(), "QV123456456789QV123456456789");
  EXPECT_EQ(b->Consume(100), 28u);
  EXPECT_TRUE(b->empty());
}

TEST(MemBuffer, InterleavedWritesAndReadsKeepTheStream) {
  MemBuffer b;
  std::string expect;
  uint32_t next_read = 0;
  for (uint32_t i = 0; i < 20000; ++i) {
    b.WriteUInt32(i);
    if (i % 3 == 0) {
      uint32_t v;
      ASSERT_TRUE(b.ReadUInt32(&v));
      ASSERT_EQ(v, next_read++);
    }
  }
  uint32_t v;
  while (b.ReadUInt32(&v)) ASSERT_EQ(v, next_read++);
  EXPECT_EQ(next_read, 20000u);
}

TEST(MemBuffer, ReadFileAppendsTheRangeOrNothing) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("img"), "JPEGDATA+record");
  MemBuffer image, record;
  ASSERT_TRUE(image.ReadFile(dir.file("img"), 0, 8));
  ASSERT_TRUE(record.ReadFile(dir.file("img"), 8, 7));
  EXPECT_EQ(image.ToString(), "JPEGDATA");
  EXPECT_EQ(record.ToString(), "+record");
  EXPECT_FALSE(record.ReadFile(dir.file("img"), 10, 100));  // past the end
  EXPECT_FALSE(record.ReadFile(dir.file("missing"), 0, 1));
  EXPECT_EQ(record.ToString(), "+record");
  EXPECT_TRUE(record.ReadFile(dir.file("img"), 0, 0));
}

TEST(MemBuffer, HexDump) {
  MemBuffer b;
  std::string bytes;
  for (int i = 0; i < 18; ++i) bytes.push_back(static_cast<char>(i));
  b.WriteString(bytes);
  EXPECT_EQ(b.HexDump(),
            "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n10 11\n");
  EXPECT_EQ(b.HexDump(2), "00 01\n");
}

TEST(SharedBuffer, HoldsTheLastValue) {
  auto s = qves::SharedBuffer::CreateSharedBuffer();
  s->assign("first value", 11);
  s->assign(std::string("second"));
  EXPECT_EQ(s->ToString(), "second");
  EXPECT_EQ(s->size(), 6u);
  s->clear();
  EXPECT_TRUE(s->empty());
}
