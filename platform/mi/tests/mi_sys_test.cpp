#include "mi/mi_sys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mi_testing/domain_environment.h"

namespace {

class MiSysTest : public ::testing::Test {
 protected:
  void SetUp() override { mi_test::Reset(); }
};

TEST_F(MiSysTest, BlocksAreZeroedWholePagesAtDistinctAddresses) {
  MI_PHY a = 0, b = 0;
  ASSERT_EQ(MI_SYS_MMA_Alloc(nullptr, 100, &a), MI_SUCCESS);
  ASSERT_EQ(MI_SYS_MMA_Alloc("", 8193, &b), MI_SUCCESS);
  EXPECT_NE(a, b);
  EXPECT_EQ(a % 4096, 0u);
  EXPECT_LT(b, 0x100000000ULL);  // addresses fit the chip's 32 bits
  EXPECT_EQ(mi_test::LiveBlocks(), 2);
  EXPECT_EQ(mi_test::LiveBytes(), 4096u + 3 * 4096u);
  void* v = nullptr;
  ASSERT_EQ(MI_SYS_Mmap(b, 3 * 4096, &v, 1), MI_SUCCESS);
  std::vector<uint8_t> zero(3 * 4096, 0);
  EXPECT_EQ(memcmp(v, zero.data(), zero.size()), 0);
  EXPECT_EQ(MI_SYS_Munmap(v, 3 * 4096), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_MMA_Free(a), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_MMA_Free(b), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_MMA_Free(b), MI_ERR_NOT_FOUND);
  EXPECT_EQ(mi_test::LiveBlocks(), 0);
  EXPECT_NE(MI_SYS_MMA_Alloc("other_heap", 100, &a), MI_SUCCESS);
  EXPECT_NE(MI_SYS_MMA_Alloc(nullptr, 0, &a), MI_SUCCESS);
}

TEST_F(MiSysTest, AddressesInsideABlockResolveForMapsCopiesAndFills) {
  MI_PHY a = 0, b = 0;
  ASSERT_EQ(MI_SYS_MMA_Alloc(nullptr, 3 * 4096, &a), MI_SUCCESS);
  ASSERT_EQ(MI_SYS_MMA_Alloc(nullptr, 4096, &b), MI_SUCCESS);
  uint8_t* whole = nullptr;
  ASSERT_EQ(MI_SYS_Mmap(a, 3 * 4096, reinterpret_cast<void**>(&whole), 0), MI_SUCCESS);
  for (int i = 0; i < 3 * 4096; ++i) whole[i] = static_cast<uint8_t>(i * 7);

  // A second mapping at an interior, unaligned address sees the same bytes.
  uint8_t* inner = nullptr;
  ASSERT_EQ(MI_SYS_Mmap(a + 5000, 100, reinterpret_cast<void**>(&inner), 1), MI_SUCCESS);
  EXPECT_EQ(memcmp(inner, whole + 5000, 100), 0);
  inner[0] = 0xEE;
  EXPECT_EQ(whole[5000], 0xEE);

  // Copy from an interior address into another block, then fill a range with a pattern.
  ASSERT_EQ(MI_SYS_MemcpyPa(b + 16, a + 4096, 256), MI_SUCCESS);
  uint8_t* bv = nullptr;
  ASSERT_EQ(MI_SYS_Mmap(b, 4096, reinterpret_cast<void**>(&bv), 0), MI_SUCCESS);
  EXPECT_EQ(memcmp(bv + 16, whole + 4096, 256), 0);
  ASSERT_EQ(MI_SYS_MemsetPa(b + 1, 0x80808080u, 6), MI_SUCCESS);
  EXPECT_EQ(bv[0], 0);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(bv[i], 0x80);
  EXPECT_EQ(bv[7], 0);
  ASSERT_EQ(MI_SYS_MemsetPa(b, 0x04030201u, 8), MI_SUCCESS);
  EXPECT_EQ(bv[4], 1);
  EXPECT_EQ(bv[7], 4);

  // Ranges that leave their block, or lie in no block, are refused and touch nothing.
  EXPECT_EQ(MI_SYS_MemcpyPa(b, a + 3 * 4096 - 10, 20), MI_ERR_NOT_FOUND);
  EXPECT_EQ(MI_SYS_MemsetPa(b + 4000, 0, 200), MI_ERR_NOT_FOUND);
  EXPECT_EQ(MI_SYS_MemsetPa(0x1000, 0, 4), MI_ERR_NOT_FOUND);
  EXPECT_EQ(MI_SYS_Mmap(b + 4095, 2, reinterpret_cast<void**>(&inner), 0), MI_ERR_NOT_FOUND);
  EXPECT_EQ(bv[4000], 0);

  EXPECT_EQ(MI_SYS_Munmap(whole, 100), MI_ERR_ILLEGAL_PARAM);  // not the mapped size
  EXPECT_EQ(MI_SYS_Munmap(whole, 3 * 4096), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_Munmap(bv, 4096), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_Munmap(bv, 4096), MI_ERR_NOT_FOUND);
  MI_SYS_MMA_Free(a);
  MI_SYS_MMA_Free(b);
}

TEST_F(MiSysTest, FreedAddressesAreReusedAndRemappedFresh) {
  MI_PHY a = 0, b = 0;
  ASSERT_EQ(MI_SYS_MMA_Alloc(nullptr, 4096, &a), MI_SUCCESS);
  ASSERT_EQ(MI_SYS_MemsetPa(a, 0x11111111u, 4096), MI_SUCCESS);  // the engines now hold a view
  ASSERT_EQ(MI_SYS_MMA_Free(a), MI_SUCCESS);
  ASSERT_EQ(MI_SYS_MMA_Alloc(nullptr, 4096, &b), MI_SUCCESS);
  EXPECT_EQ(a, b);
  uint8_t* v = nullptr;
  ASSERT_EQ(MI_SYS_Mmap(b, 4096, reinterpret_cast<void**>(&v), 0), MI_SUCCESS);
  EXPECT_EQ(v[0], 0);  // a new block, not the old bytes
  ASSERT_EQ(MI_SYS_MemsetPa(b, 0x22222222u, 4), MI_SUCCESS);
  EXPECT_EQ(v[0], 0x22);
  MI_SYS_Munmap(v, 4096);
  MI_SYS_MMA_Free(b);
}

TEST_F(MiSysTest, FlushNeedsWholePagesInsideAMapping) {
  MI_PHY a = 0;
  ASSERT_EQ(MI_SYS_MMA_Alloc(nullptr, 2 * 4096, &a), MI_SUCCESS);
  uint8_t* v = nullptr;
  ASSERT_EQ(MI_SYS_Mmap(a, 2 * 4096, reinterpret_cast<void**>(&v), 1), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_FlushInvCache(v, 4096), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_FlushInvCache(v, 2 * 4096), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_FlushInvCache(v, 100), MI_ERR_ILLEGAL_PARAM);
  EXPECT_EQ(MI_SYS_FlushInvCache(v, 3 * 4096), MI_ERR_NOT_FOUND);
  int local = 0;
  EXPECT_EQ(MI_SYS_FlushInvCache(&local, 4096), MI_ERR_NOT_FOUND);
  EXPECT_EQ(mi_test::CallCount("MI_SYS_FlushInvCache"), 5);
  MI_SYS_Munmap(v, 2 * 4096);
  MI_SYS_MMA_Free(a);
}

TEST_F(MiSysTest, InjectedFailuresAndCallLog) {
  MI_PHY a = 0;
  mi_test::FailNext("MI_SYS_MMA_Alloc", MI_ERR_NO_MEM, 2);
  EXPECT_EQ(MI_SYS_MMA_Alloc(nullptr, 4096, &a), MI_ERR_NO_MEM);
  EXPECT_EQ(MI_SYS_MMA_Alloc(nullptr, 4096, &a), MI_ERR_NO_MEM);
  EXPECT_EQ(mi_test::LiveBlocks(), 0);
  ASSERT_EQ(MI_SYS_MMA_Alloc(nullptr, 4096, &a), MI_SUCCESS);
  mi_test::FailNext("MI_SYS_MemsetPa");
  EXPECT_EQ(MI_SYS_MemsetPa(a, 0xFFFFFFFFu, 4), MI_ERR_INJECTED);
  uint8_t* v = nullptr;
  ASSERT_EQ(MI_SYS_Mmap(a, 4096, reinterpret_cast<void**>(&v), 0), MI_SUCCESS);
  EXPECT_EQ(v[0], 0);  // the failed call did nothing
  EXPECT_EQ(mi_test::CallCount("MI_SYS_MMA_Alloc"), 3);
  auto calls = mi_test::Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], "MI_SYS_MMA_Alloc heap= size=4096 -> 0xA0000002");
  EXPECT_EQ(calls[3].rfind("MI_SYS_MemsetPa", 0), 0u);
  EXPECT_NE(calls[3].find("-> 0xA00000FF"), std::string::npos);
  MI_SYS_Munmap(v, 4096);
  MI_SYS_MMA_Free(a);
}

TEST_F(MiSysTest, PtsIsMonotonicMicroseconds) {
  MI_U64 a = 0, b = 0;
  ASSERT_EQ(MI_SYS_GetCurPts(&a), MI_SUCCESS);
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ASSERT_EQ(MI_SYS_GetCurPts(&b), MI_SUCCESS);
  MI_U64 mid = static_cast<MI_U64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  EXPECT_LE(a, mid);
  EXPECT_LE(mid, b);
  EXPECT_EQ(MI_SYS_GetCurPts(nullptr), MI_ERR_ILLEGAL_PARAM);
}

}  // namespace
