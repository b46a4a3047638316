// Argument checks and geometry of the image-engine helpers, as a table.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sys/hw/qv_ive.h"

namespace {

hiIVE_IMAGE_S Img(int kind, uint32_t w, uint32_t h, uint64_t phy = 0x1000, uint32_t stride = 0) {
  hiIVE_IMAGE_S i{};
  i.enType = kind;
  i.u32Width = w;
  i.u32Height = h;
  for (int p = 0; p < 3; ++p) {
    i.u64PhyAddr[p] = phy ? phy + p * 0x100000 : 0;
    i.u64VirAddr[p] = phy ? phy + 0x800000 + p * 0x100000 : 0;
    i.u32Stride[p] = stride ? stride : w;
  }
  return i;
}

TEST(QvIve, ArgumentChecks) {
  struct Case {
    std::string name;
    std::function<int()> call;
    int want;
  };
  const Case cases[] = {
      {"cvt 2->11 mode 0", [] { auto s = Img(2, 64, 64), d = Img(11, 64, 64); return QvIveCvtColor(&s, &d, QV_CVT_YUV2RGB); }, 0},
      {"cvt 2->10 mode 0", [] { auto s = Img(2, 64, 64), d = Img(10, 64, 64); return QvIveCvtColor(&s, &d, QV_CVT_YUV2RGB); }, 0},
      {"cvt 2->10 mode 1", [] { auto s = Img(2, 64, 64), d = Img(10, 64, 64); return QvIveCvtColor(&s, &d, QV_CVT_RGB2YUV); }, -1},
      {"cvt 11->2 mode 1", [] { auto s = Img(11, 64, 64), d = Img(2, 64, 64); return QvIveCvtColor(&s, &d, QV_CVT_RGB2YUV); }, 0},
      {"cvt null output", [] { auto s = Img(2, 64, 64), d = Img(11, 64, 64, 0); return QvIveCvtColor(&s, &d, QV_CVT_YUV2RGB); }, -1},
      {"cvt batched 2->10", [] { auto s = Img(2, 64, 64), d = Img(10, 64, 64); return QvIveCvtColorBatched(&s, &d, 1, QV_CVT_YUV2RGB); }, -1},
      {"cvt batched count 0", [] { auto s = Img(2, 64, 64), d = Img(11, 64, 64); return QvIveCvtColorBatched(&s, &d, 0, QV_CVT_YUV2RGB); }, -1},
      {"cvt batched ok", [] { auto s = Img(2, 64, 64), d = Img(11, 64, 64); return QvIveCvtColorBatched(&s, &d, 2, QV_CVT_YUV2RGB); }, 0},
      {"vgs kinds 2/2", [] { auto s = Img(2, 64, 64), d = Img(2, 32, 32); return QvVgsResize(&s, &d, 1, 30); }, 0},
      {"vgs kinds 2/0", [] { auto s = Img(2, 64, 64), d = Img(0, 32, 32); return QvVgsResize(&s, &d, 1, 30); }, -1},
      {"dma phy null", [] { return QvIveDmaCopySeriesByPhy(0, 0x1000, 64, 64); }, -1},
      {"dma width 1000", [] { return QvIveDmaCopySeriesByPhy(0x1000, 0x2000, 1000, 64); }, -1},
      {"dma odd height", [] { return QvIveDmaCopySeriesByPhy(0x1000, 0x2000, 64, 63); }, -1},
      {"dma too wide", [] { return QvIveDmaCopySeriesByPhy(0x1000, 0x2000, 3856, 64); }, -1},
      {"dma 4k", [] { return QvIveDmaCopySeriesByPhy(0x1000, 0x2000, 3840, 4320); }, 0},
      {"dma small", [] { return QvIveDmaCopySeriesByPhy(0x1000, 0x2000, 16, 2); }, 0},
      {"dma copy img same", [] { auto s = Img(0, 64, 64), d = Img(0, 64, 64); return QvIveDmaCopyImg(&s, &d); }, 0},
      {"dma copy img kind 10", [] { auto s = Img(10, 64, 64), d = Img(10, 64, 64); return QvIveDmaCopyImg(&s, &d); }, -1},
      {"dma copy img size", [] { auto s = Img(2, 64, 64), d = Img(2, 64, 32); return QvIveDmaCopyImg(&s, &d); }, -1},
      {"crop left 8", [] { auto s = Img(2, 256, 256), d = Img(2, 0, 0); QvRoi r{8, 0, 64, 64}; return QvIveCropImg(&s, &r, &d); }, -1},
      {"crop odd height", [] { auto s = Img(2, 256, 256), d = Img(2, 0, 0); QvRoi r{0, 0, 64, 63}; return QvIveCropImg(&s, &r, &d); }, -1},
      {"crop past right", [] { auto s = Img(2, 256, 256), d = Img(2, 0, 0); QvRoi r{0, 0, 272, 64}; return QvIveCropImg(&s, &r, &d); }, -1},
      {"crop kind 10", [] { auto s = Img(10, 256, 256), d = Img(10, 0, 0); QvRoi r{0, 0, 64, 64}; return QvIveCropImg(&s, &r, &d); }, -1},
      {"crop 2000x1000 scaled", [] { auto s = Img(2, 2048, 1080), d = Img(2, 0, 0); QvRoi r{0, 0, 2000, 1000}; return QvIveCropImg(&s, &r, &d); }, 0},
      {"crop small copied", [] { auto s = Img(11, 256, 256), d = Img(0, 0, 0); QvRoi r{16, 2, 80, 66}; return QvIveCropImg(&s, &r, &d); }, 0},
      {"vgs roi batched count 0", [] { auto s = Img(2, 64, 64), d = Img(2, 32, 32); hiIVE_IMAGE_S o[1]; int r[4] = {0, 0, 32, 32}; return QvVgsResizeRoiBatched(&s, o, r, 4, 0, &d); }, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.want) << c.name;
}

TEST(QvIve, RoiGeometry) {
  hiIVE_IMAGE_S src = Img(2, 640, 480, 0x10000, 640), out;
  const int r8[4] = {8, 10, 100, 51};
  IveResizeRoiImage(src, r8, out);
  EXPECT_EQ(out.enType, 11);
  EXPECT_EQ(out.u32Width, 96u);   // left 8 -> 0, right 100 -> 96
  EXPECT_EQ(out.u32Height, 40u);  // 41 made even
  EXPECT_EQ(out.u64PhyAddr[2], src.u64PhyAddr[2] + 0 + 10 * 640);
  const int r9[4] = {9, 0, 40, 16};
  IveResizeRoiImage(src, r9, out);
  EXPECT_EQ(out.u64PhyAddr[0], src.u64PhyAddr[0] + 16);  // left 9 -> 16
  const int rv[4] = {5, 7, 100, 60};
  VgsResizeRoiImage(src, rv, out);
  EXPECT_EQ(out.u32Width, 96u);   // (100 - 4) & ~3
  EXPECT_EQ(out.u32Height, 52u);  // (60 - 6) & ~3
  EXPECT_EQ(out.u64PhyAddr[0], src.u64PhyAddr[0] + 4 + 6 * 640);
  EXPECT_EQ(out.u64PhyAddr[1], src.u64PhyAddr[1] + 4 + 3 * 640);

  hiIVE_IMAGE_S dst = Img(0, 0, 0, 0x900000);
  QvRoi roi{16, 2, 80, 66};
  hiIVE_IMAGE_S s11 = Img(11, 256, 256, 0x10000, 256);
  ASSERT_EQ(QvIveCropImg(&s11, &roi, &dst), 0);
  EXPECT_EQ(dst.enType, 11);
  EXPECT_EQ(dst.u32Width, 64u);
  EXPECT_EQ(dst.u32Stride[1], 64u);
  EXPECT_EQ(dst.u64PhyAddr[2], dst.u64PhyAddr[0] + 2 * 64 * 64);
}

}  // namespace
