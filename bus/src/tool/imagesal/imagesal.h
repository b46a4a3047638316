// The analyzer's image tools: one call brings up the media system, the JPEG codec objects and
// the OSD manager; free functions scale, encode, decode, mark and release frames.
// Every function returns 0 on success and -1 on failure unless stated otherwise.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "common/qv_media_def.h"
#include "qv_jpeg/qv_jpeg.h"
#include "qv_osd/qv_osd_manager.h"
#include "qv_sys/qv_sys.h"

namespace qves {
class DpClient;
}
namespace Json {
class Value;
}

// Bytes of an OSD text and points of an area OSD in one request.
constexpr size_t kImageSalOsdTextBytes = 200;
constexpr size_t kImageSalOsdPoints = 150;
// Font size of the OSD manager the tools bring up.
constexpr uint32_t kImageSalOsdFontSize = 64;

// One OSD request of the recognition driver.
struct ImageSalOsdInfo {
  int32_t enable;      // 0: the entry is ignored
  uint32_t id;         // OSD id
  uint32_t type;       // 0 text; else the area kind: 1 box, 4 line, 8 polygon
  uint32_t multiLine;  // text only
  uint32_t color;      // text: colour index; area: 0x00RRGGBB
  uint32_t size;       // text: font size in pixels; area: line width
  uint32_t align;      // text only
  uint32_t format;     // text only
  uint32_t reserved[2];
  char text[kImageSalOsdTextBytes];  // zero-terminated UTF-8
  int32_t pointCount;
  struct {
    int32_t x;
    int32_t y;
  } points[kImageSalOsdPoints];  // text: the first is the position
};

// encType / decType: 0 hardware codec object, 1 software, other none. heightMargin non-zero
// adds 64 rows to the encoder size. A second call after success only logs and returns 0.
int ImageSal_Init(const boost::shared_ptr<qves::DpClient>& client, int encType, int decType,
                  unsigned heightMargin, const SAL::QVSys::MediaMemConfig* memConfig);
int ImageSal_Resize(const SAL::QVVideoFrameInfo* src, SAL::QVVideoFrameInfo* dst, SAL::QVSize size,
                    SAL::QVMediaMem* memOut);
int ImageSal_ReleaseMediaMem(SAL::QVMediaMem* mem);
int ImageSal_Encode(const SAL::QVVideoFrameInfo* frame, const SAL::QVCrop& crop, SAL::QVSize size,
                    SAL::QVJpeg::QVJpegData* jpeg, uint32_t quality);
int ImageSal_Encode(const SAL::QVVideoFrameInfo* frame, SAL::QVJpeg::QVJpegData* jpeg,
                    uint32_t quality);
int ImageSal_Encode(const SAL::QVVideoFrameInfo* frame, const SAL::QVCrop& crop, SAL::QVSize size,
                    SAL::QVJpeg::QVJpegData* jpeg, int64_t targetBytes);
int ImageSal_Encode(const SAL::QVVideoFrameInfo* frame, SAL::QVJpeg::QVJpegData* jpeg,
                    int64_t targetBytes);
int ImageSal_Decode(const SAL::QVJpeg::QVJpegData* jpeg, SAL::QVVideoFrameInfo* frameOut);
int ImageSal_ReleaseDecodeFrame(SAL::QVVideoFrameInfo* frame);
int ImageSal_SetOsdInfo(int id, SAL::OsdInfo& info);
int ImageSal_GetOsdInfo(int id, SAL::OsdInfo& info);
// Sets the OSDs of the list and draws them into the frame.
int ImageSal_Osd(SAL::QVVideoFrameInfo* frame, const std::list<ImageSalOsdInfo>& list);
// Not provided: always -1.
int ImageSal_Merge(const std::list<SAL::QVVideoFrameInfo>& frames, SAL::QVVideoFrameInfo* frame,
                   const Json::Value& jv);
