#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sys/interface/qv_alg_def.h"

namespace {

// Layouts are checked where the header is compiled (static_asserts, also by the ARM compiler);
// here: addresses travel through the 64-bit fields whole on this host.
TEST(ExportedRecords, VirtualAddressesRoundTripWhole) {
  auto buf = std::make_unique<char[]>(16);
  QV_ALG_Frame frame;
  memset(&frame, 0, sizeof(frame));
  frame.virAddr[0] = QvAlgPtrToU64(buf.get());
  EXPECT_EQ(QvAlgU64ToPtr(frame.virAddr[0]), buf.get());
  EXPECT_EQ(QvAlgPtrToU64(nullptr), 0u);
  frame.extJson = buf.get();
  EXPECT_EQ(frame.extJson, buf.get());
}

TEST(ExportedRecords, GrabResultCarriesItsJsonInTheFirstScene) {
  QV_ALG_GrabResult result;
  memset(&result, 0, sizeof(result));
  char json[] = "{\"event_type\":1}";
  result.bgImgNum = 1;
  result.bigImg[0].extJson = json;
  result.bigImg[0].img.fmt = QV_ALG_IMG_FMT_JPEG;
  result.clipImg[QV_ALG_MAX_CLIP_IMG - 1].rect.bottom = 0xFFFF;
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&result);
  EXPECT_EQ(raw[24 + 80], QV_ALG_IMG_FMT_JPEG);  // bigImg[0].img.fmt
  EXPECT_EQ(raw[480 + 15 * 128 + 102], 0xFF);     // clipImg[15].rect.bottom
  EXPECT_EQ(result.extJson, nullptr);
}

}  // namespace
