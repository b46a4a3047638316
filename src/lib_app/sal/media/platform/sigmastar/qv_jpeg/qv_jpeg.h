// JPEG codecs of the media layer: on an encoder channel lent by the media daemon (QVHwJpeg,
// encode only) or in software with TurboJPEG (QVSoftJpeg). Every operation returns 0 or -1.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "common/qv_media_def.h"
#include "qv_venc/qv_venc.h"
#include "qves/event_service.h"
#include "qves/message.h"

namespace SAL {

class QVSys;

class QVJpeg {
 public:
  // One JPEG picture: `data` is the buffer (its length is the capacity), `size` the bytes used.
  struct QVJpegData {
    std::vector<uint8_t> data;
    uint32_t size = 0;
  };
  typedef std::function<void(QVJpegData&)> EncodeCallback;
  typedef std::function<void(QVVideoFrameInfo*)> DecodeCallback;

  // Quality bounds of the size-target search and its starting quality.
  static constexpr uint32_t kMinQuality = 20;
  static constexpr uint32_t kMaxQuality = 90;
  static constexpr uint32_t kDefaultQuality = 75;

  QVJpeg();
  virtual ~QVJpeg();
  QVJpeg(const QVJpeg&) = delete;
  QVJpeg& operator=(const QVJpeg&) = delete;

  virtual int InitEnc(int chn, QVSize size, QVPixelFormat fmt, EncodeCallback callback) = 0;
  virtual int InitDec(int chn, QVSize size, QVPixelFormat fmt, DecodeCallback callback) = 0;
  virtual int Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, uint32_t quality,
                     QVJpegData* out, uint32_t timeout_ms) = 0;
  // Searches the quality so that the picture comes close to target_bytes without passing it.
  virtual int Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, int64_t target_bytes,
                     QVJpegData* out, uint32_t timeout_ms) = 0;
  virtual int Decode(const QVJpegData* data, uint64_t pts, uint32_t timeout_ms) = 0;
  virtual int Decode(const std::string& path, uint64_t pts, uint32_t timeout_ms);
  virtual int GetDecodeFrame(QVVideoFrameInfo* frame, uint32_t timeout_ms) = 0;
  virtual int ReleaseDecodeFrame(QVVideoFrameInfo* frame) = 0;

 protected:
  EncodeCallback enc_callback_;
  qves::EventService::Ptr enc_thread_;  // "JpegEncThread"
  qves::EventService::Ptr dec_thread_;  // "JpegDecThread"
};

class QVHwJpeg : public QVJpeg, public qves::MessageHandler {
 public:
  // Slack of the size-target search: a picture this much below the target is good enough.
  static constexpr int64_t kSizeSlack = 204800;
  // Packs one synchronous encode reads at most.
  static constexpr uint32_t kMaxPacks = 10;
  // Wait of the asynchronous stream take.
  static constexpr int kAsyncStreamWaitMs = 5000;

  QVHwJpeg() = default;
  ~QVHwJpeg() override;

  int InitEnc(int chn, QVSize size, QVPixelFormat fmt, EncodeCallback callback) override;
  int InitDec(int chn, QVSize size, QVPixelFormat fmt, DecodeCallback callback) override;
  int Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, uint32_t quality, QVJpegData* out,
             uint32_t timeout_ms) override;
  int Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, int64_t target_bytes, QVJpegData* out,
             uint32_t timeout_ms) override;
  using QVJpeg::Decode;
  int Decode(const QVJpegData* data, uint64_t pts, uint32_t timeout_ms) override;
  int GetDecodeFrame(QVVideoFrameInfo* frame, uint32_t timeout_ms) override;
  int ReleaseDecodeFrame(QVVideoFrameInfo* frame) override;
  void OnMessage(qves::Message* msg) override;

  // The quality the next size-target search starts from (shared by every hardware codec).
  static uint32_t current_quality;

 private:
  int chn_ = 3;
  QVPixelFormat fmt_ = QV_PIXEL_FORMAT_NV12;
  QVVenc* venc_ = nullptr;
  std::mutex enc_mu_;
};

class QVSoftJpeg : public QVJpeg, public qves::MessageHandler {
 public:
  static constexpr int64_t kSizeSlack = 20480;
  // Smallest output side the software encoder takes.
  static constexpr uint32_t kMinSide = 16;

  QVSoftJpeg();
  ~QVSoftJpeg() override;

  int InitEnc(int chn, QVSize size, QVPixelFormat fmt, EncodeCallback callback) override;
  int InitDec(int chn, QVSize size, QVPixelFormat fmt, DecodeCallback callback) override;
  int Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, uint32_t quality, QVJpegData* out,
             uint32_t timeout_ms) override;
  int Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, int64_t target_bytes, QVJpegData* out,
             uint32_t timeout_ms) override;
  using QVJpeg::Decode;
  int Decode(const QVJpegData* data, uint64_t pts, uint32_t timeout_ms) override;
  int GetDecodeFrame(QVVideoFrameInfo* frame, uint32_t timeout_ms) override;
  int ReleaseDecodeFrame(QVVideoFrameInfo* frame) override;
  void OnMessage(qves::Message*) override {}

  static uint32_t current_quality;

 private:
  void ReleaseEncoder();
  void ReleaseDecoder();

  QVSys* sys_;
  void* compressor_ = nullptr;
  void* transformer_ = nullptr;
  void* decompressor_ = nullptr;
  QVSize enc_max_{0, 0};
  QVPixelFormat enc_fmt_ = QV_PIXEL_FORMAT_NV12;
  QVSize dec_max_{0, 0};
  QVPixelFormat dec_fmt_ = QV_PIXEL_FORMAT_NV12;
  QVMediaMem enc_mem_{};
  QVMediaMem dec_mem_{};
  std::vector<uint8_t> enc_conv_;   // I420 copy of a semi-planar frame
  std::vector<uint8_t> dec_planes_; // planar picture before it becomes semi-planar
  std::vector<uint8_t> scratch_;    // whole picture before a lossless crop
  QVVideoFrameInfo dec_frame_{};
  bool dec_ready_ = false;
  std::mutex enc_mu_;
  std::mutex dec_mu_;
};

}  // namespace SAL
