#include "imagesal.h"

#include <algorithm>
#include <cstring>

#include "common/qv_media_common.h"
#include "qves/log.h"
#include "qves/singleton.h"

#define EB_LOG(level, ...) __sys_log("MOD_EB", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define BUS_LOG(level, ...) __sys_log("MOD_BUS", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)
// Logs the failed condition and returns `ret` when `cond` holds.
#define EB_ASSERT_RETURN_TEXT(cond, text, ret)                                      \
  do {                                                                               \
    if (cond) {                                                                      \
      EB_LOG(3, "ASSERT (%s) is true, then return %d", text, static_cast<int>(ret));  \
      return ret;                                                                    \
    }                                                                                \
  } while (0)
#define EB_ASSERT_RETURN(cond, ret) EB_ASSERT_RETURN_TEXT(cond, #cond, ret)

using namespace SAL;

namespace {

// Time-outs of the codec calls.
constexpr uint32_t kEncodeTimeoutMs = 500;
constexpr uint32_t kDecodeTimeoutMs = 50;
// Rows added to the encoder size when a margin is asked for.
constexpr uint32_t kHeightMarginRows = 64;
// Defaults of a new text and area OSD.
constexpr uint32_t kDefaultTextFontSize = 48;
constexpr int32_t kDefaultAreaLineWidth = 7;
constexpr uint32_t kDefaultAreaColor = 0xFF0000;

QVSys* g_qv_sys = nullptr;
QVJpeg* g_qv_en_jpeg = nullptr;
QVJpeg* g_qv_de_jpeg = nullptr;
OsdManager* g_qv_osd = nullptr;
bool g_inited = false;

QVJpeg* MakeCodec(int type) {
  if (type == 0) return new QVHwJpeg();
  if (type == 1) return new QVSoftJpeg();
  return nullptr;
}

QVCrop WholeFrame(const QVVideoFrameInfo* frame) {
  return QVCrop{false, 0, 0, frame->width, frame->height};
}

}  // namespace

int ImageSal_Init(const boost::shared_ptr<qves::DpClient>& client, int encType, int decType,
                  unsigned heightMargin, const QVSys::MediaMemConfig* memConfig) {
  if (g_inited) {
    EB_LOG(3, "more once call ImageSal_Init.");
    return 0;
  }
  g_qv_sys = qves::Singleton<QVSys>::GetInstance();
  EB_ASSERT_RETURN(!g_qv_sys, -1);
  QVSys::Create();
  auto dp_client = client;
  EB_ASSERT_RETURN(g_qv_sys->Init(dp_client) < 0, -1);
  HwVencChnInfo venc = g_qv_sys->RequestHwVencChn();
  HwVdecChnInfo vdec = g_qv_sys->RequestHwVdecChn();
  EB_LOG(6, "venc: %d [%d, %d], vdec: %d [%d, %d]", venc.chnId, venc.width, venc.height,
         vdec.chnId, vdec.width, vdec.height);
  if (heightMargin != 0) venc.height += static_cast<int32_t>(kHeightMarginRows);
  if (memConfig != nullptr) {
    const QVSys::MediaMemConfig* mem_config = memConfig;
    EB_ASSERT_RETURN(g_qv_sys->ConfigMediaMem(mem_config) < 0, -1);
  }
  if (g_qv_en_jpeg == nullptr) {
    g_qv_en_jpeg = MakeCodec(encType);
    if (g_qv_en_jpeg != nullptr)
      g_qv_en_jpeg->InitEnc(venc.chnId, QVSize{static_cast<uint32_t>(venc.width),
                                               static_cast<uint32_t>(venc.height)},
                            QV_PIXEL_FORMAT_UNSPECIFIED, nullptr);
  }
  if (g_qv_de_jpeg == nullptr) {
    g_qv_de_jpeg = MakeCodec(decType);
    if (g_qv_de_jpeg != nullptr)
      g_qv_de_jpeg->InitDec(vdec.chnId, QVSize{static_cast<uint32_t>(vdec.width),
                                               static_cast<uint32_t>(vdec.height)},
                            QV_PIXEL_FORMAT_UNSPECIFIED, nullptr);
  }
  g_qv_osd = qves::Singleton<OsdManager>::GetInstance();
  EB_ASSERT_RETURN(!g_qv_osd, -1);
  g_inited = true;
  const int osd_count = g_qv_sys->GetMediaBaseInfo()->maxOsdCount;
  return g_qv_osd->Init(static_cast<uint32_t>(osd_count > 0 ? osd_count : 0), kImageSalOsdFontSize);
}

int ImageSal_Resize(const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, QVSize size,
                    QVMediaMem* memOut) {
  EB_ASSERT_RETURN(!g_qv_sys, -1);
  QVMediaMem media_mem{};
  const uint64_t buf_size = QVSys::GetBufferSize(static_cast<QVPixelFormat>(16), size.width,
                                                 size.height, 32);
  EB_ASSERT_RETURN(g_qv_sys->GetMediaMemFromPool(&media_mem, buf_size, 1) < 0, -1);
  if (memOut != nullptr) *memOut = media_mem;
  return ResizeFrame(&media_mem, src, dst, size);
}

int ImageSal_ReleaseMediaMem(QVMediaMem* mem) {
  EB_ASSERT_RETURN(!g_qv_sys, -1);
  return g_qv_sys->ReleaseMediaMemToPool(mem);
}

int ImageSal_Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size,
                    QVJpeg::QVJpegData* jpeg, uint32_t quality) {
  EB_ASSERT_RETURN(!g_qv_en_jpeg, -1);
  return g_qv_en_jpeg->Encode(frame, crop, size, quality, jpeg, kEncodeTimeoutMs);
}

int ImageSal_Encode(const QVVideoFrameInfo* frame, QVJpeg::QVJpegData* jpeg, uint32_t quality) {
  EB_ASSERT_RETURN(!g_qv_en_jpeg, -1);
  if (frame == nullptr) return -1;
  return g_qv_en_jpeg->Encode(frame, WholeFrame(frame), QVSize{frame->width, frame->height},
                              quality, jpeg, kEncodeTimeoutMs);
}

int ImageSal_Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size,
                    QVJpeg::QVJpegData* jpeg, int64_t targetBytes) {
  EB_ASSERT_RETURN(!g_qv_en_jpeg, -1);
  return g_qv_en_jpeg->Encode(frame, crop, size, targetBytes, jpeg, kEncodeTimeoutMs);
}

int ImageSal_Encode(const QVVideoFrameInfo* frame, QVJpeg::QVJpegData* jpeg, int64_t targetBytes) {
  EB_ASSERT_RETURN(!g_qv_en_jpeg, -1);
  if (frame == nullptr) return -1;
  return g_qv_en_jpeg->Encode(frame, WholeFrame(frame), QVSize{frame->width, frame->height},
                              targetBytes, jpeg, kEncodeTimeoutMs);
}

int ImageSal_Decode(const QVJpeg::QVJpegData* jpeg, QVVideoFrameInfo* frameOut) {
  EB_ASSERT_RETURN(!g_qv_de_jpeg, -1);
  const QVJpeg::QVJpegData* jpeg_data = jpeg;
  EB_ASSERT_RETURN_TEXT(g_qv_de_jpeg->Decode(jpeg_data, 0, kDecodeTimeoutMs) < 0,
                        "g_qv_de_jpeg->Decode(&jpeg_data) < 0", -1);
  return g_qv_de_jpeg->GetDecodeFrame(frameOut, kDecodeTimeoutMs);
}

int ImageSal_ReleaseDecodeFrame(QVVideoFrameInfo* frame) {
  EB_ASSERT_RETURN(!g_qv_de_jpeg, -1);
  return g_qv_de_jpeg->ReleaseDecodeFrame(frame);
}

int ImageSal_SetOsdInfo(int id, OsdInfo& info) {
  if (g_qv_osd == nullptr) return 0;
  return g_qv_osd->SetOsd(id, info);
}

int ImageSal_GetOsdInfo(int id, OsdInfo& info) {
  if (g_qv_osd == nullptr) return -1;
  return g_qv_osd->GetOsd(id, info);
}

int ImageSal_Osd(QVVideoFrameInfo* frame, const std::list<ImageSalOsdInfo>& list) {
  EB_ASSERT_RETURN(!g_qv_osd, -1);
  bool any_text = false, any_area = false;
  for (const ImageSalOsdInfo& e : list) {
    if (e.enable == 0) continue;
    if (e.type == 0) any_text = true;
    else any_area = true;
  }
  // Kinds the list does not mention are removed, so old marks do not stay on new pictures.
  if (!any_text) {
    for (int id : g_qv_osd->TextOsdIds()) {
      OsdInfo info;
      g_qv_osd->GetOsd(id, info);
      info.enable = 0;
      g_qv_osd->SetOsd(id, info);
    }
  }
  if (!any_area) {
    for (int id : g_qv_osd->AreaOsdIds()) {
      AreaOsdInfo area;
      g_qv_osd->GetOsd(id, area);
      area.enable = 0;
      g_qv_osd->SetOsd(id, area);
    }
  }
  for (const ImageSalOsdInfo& e : list) {
    if (e.enable == 0) continue;
    const int id = static_cast<int>(e.id);
    if (e.type == 0) {
      OsdInfo info;
      info.enable = 1;
      info.textInfo.fontSize = kDefaultTextFontSize;
      g_qv_osd->GetOsd(id, info);
      info.enable = 1;
      info.textInfo.multiLine = static_cast<int32_t>(e.multiLine);
      info.textInfo.format = static_cast<int32_t>(e.format);
      info.textInfo.align = e.align;
      info.textInfo.fontSize = e.size;
      info.textInfo.color = e.color;
      info.textInfo.x = e.pointCount > 0 ? e.points[0].x : 0;
      info.textInfo.y = e.pointCount > 0 ? e.points[0].y : 0;
      info.textInfo.text.assign(e.text, strnlen(e.text, sizeof(e.text)));
      g_qv_osd->SetOsd(id, info);
      g_qv_osd->DrawOnFrame(frame, false);
      continue;
    }
    AreaOsdInfo area;
    area.enable = 1;
    area.lineWidth = kDefaultAreaLineWidth;
    area.color = kDefaultAreaColor;
    g_qv_osd->GetOsd(id, area);
    area.enable = 1;
    area.lineWidth = static_cast<int32_t>(e.size);
    area.color = e.color;
    area.kind = static_cast<int32_t>(e.type);
    // The count comes from another process: never read past the array.
    const int count = std::max(0, std::min<int32_t>(e.pointCount, kImageSalOsdPoints));
    if (e.type == AREA_OSD_LINE) {
      for (int i = 0; i + 1 < count; ++i) {
        area.points = {QVPoint{e.points[i].x, e.points[i].y},
                       QVPoint{e.points[i + 1].x, e.points[i + 1].y}};
        g_qv_osd->SetOsd(id, area);
        if (g_qv_osd->DrawOnFrame(frame, false) != 0)
          BUS_LOG(3, "g_qv_osd->DrawOnFrame failed");
      }
    } else {
      area.points.clear();
      for (int i = 0; i < count; ++i) area.points.push_back(QVPoint{e.points[i].x, e.points[i].y});
      g_qv_osd->SetOsd(id, area);
      if (g_qv_osd->DrawOnFrame(frame, false) != 0) BUS_LOG(3, "g_qv_osd->DrawOnFrame failed");
    }
  }
  return 0;
}

int ImageSal_Merge(const std::list<QVVideoFrameInfo>&, QVVideoFrameInfo*, const Json::Value&) {
  return -1;
}
