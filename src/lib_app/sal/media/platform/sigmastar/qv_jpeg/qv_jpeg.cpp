#include "qv_jpeg/qv_jpeg.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "common/qv_media_common.h"
#include "common/sal_log.h"
#include "inner_common/inner_common.h"
#include "qv_sys/qv_sys.h"
#include "qves/singleton.h"

namespace SAL {
namespace {

constexpr uint32_t kEncodeMessage = 1;
// Largest JPEG file Decode reads.
constexpr int64_t kMaxJpegFileBytes = 64LL * 1024 * 1024;
constexpr uint32_t kPlaneAlign = 32;

bool Planar(QVPixelFormat f) { return f == QV_PIXEL_FORMAT_I420 || f == QV_PIXEL_FORMAT_YUV420P_ALT; }

// Media memory for pictures up to `size` in `*fmt` (NV12 when unspecified), of `*bytes`; false
// after a logged failure.
bool AllocPictureMem(QVSys* sys, QVSize size, QVPixelFormat* fmt, QVMediaMem* mem, uint64_t* bytes) {
  if (*fmt == QV_PIXEL_FORMAT_UNSPECIFIED) {
    *fmt = QV_PIXEL_FORMAT_NV12;
    SAL_WARN("pixel format unspecified, use default %d", *fmt);
  }
  *bytes = QVSys::GetBufferSize(*fmt, size.width, size.height, kPlaneAlign);
  int ret = sys->AllocMediaMem(mem, *bytes, true, false);
  if (ret != 0) {
    SAL_ERR("%s, err: %d", "qv_sys_->AllocMediaMem", ret);
    return false;
  }
  return true;
}

}  // namespace

uint32_t QVHwJpeg::current_quality = QVJpeg::kDefaultQuality;
uint32_t QVSoftJpeg::current_quality = QVJpeg::kDefaultQuality;

QVJpeg::QVJpeg()
    : enc_thread_(qves::EventService::CreateEventService(nullptr, "JpegEncThread")),
      dec_thread_(qves::EventService::CreateEventService(nullptr, "JpegDecThread")) {}

QVJpeg::~QVJpeg() {
  enc_thread_.reset();
  dec_thread_.reset();
}

int QVJpeg::Decode(const std::string& path, uint64_t pts, uint32_t timeout_ms) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    SAL_ERR("open failed faild, file: %s", path.c_str());
    return -1;
  }
  std::streamoff len = in.tellg();
  if (len <= 0) {
    SAL_WARN("file is empty");
    return -1;
  }
  if (len > kMaxJpegFileBytes) {
    SAL_ERR("file too large: %s", path.c_str());
    return -1;
  }
  QVJpegData data;
  data.data.resize(static_cast<size_t>(len) + 1);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data.data()), len);
  if (in.gcount() != len) {
    SAL_ERR("open failed faild, file: %s", path.c_str());
    return -1;
  }
  data.size = static_cast<uint32_t>(len);
  return Decode(&data, pts, timeout_ms);
}

// ---------------------------------------------------------------------------------------------
// Encoder channel lent by the media daemon.

QVHwJpeg::~QVHwJpeg() {
  // The worker may be inside OnMessage: stop it before the channel goes.
  enc_thread_.reset();
  dec_thread_.reset();
  std::lock_guard<std::mutex> lock(enc_mu_);
  delete venc_;
  venc_ = nullptr;
}

int QVHwJpeg::InitEnc(int chn, QVSize size, QVPixelFormat fmt, EncodeCallback callback) {
  std::lock_guard<std::mutex> lock(enc_mu_);
  chn_ = chn;
  enc_callback_ = callback;
  delete venc_;
  venc_ = new QVVenc;
  QVVenc::VencChannel* c = venc_->CreateVencChannel(chn);
  if (!c) return -1;
  MI_VENC_ChnAttr_t attr{};
  attr.stVeAttr.eType = E_MI_VENC_MODTYPE_JPEGE;
  MI_VENC_AttrJpeg_t& j = attr.stVeAttr.stAttrJpeg;
  j.u32MaxPicWidth = j.u32PicWidth = AlignUp(size.width, 8);
  j.u32MaxPicHeight = j.u32PicHeight = AlignUp(size.height, 2);
  j.bByFrame = 1;
  attr.stRcAttr.eRcMode = E_MI_VENC_RC_MODE_MJPEGFIXQP;
  attr.stRcAttr.stAttrMjpegFixQp = {1, 1, 90};
  int ret = c->Create(&attr, false);
  if (ret != 0) {
    SAL_ERR("%s, err: %d", "venc_chn->Create", ret);
    return -1;
  }
  if ((ret = c->SetFrameRate(1, 1)) != 0) {
    SAL_ERR("%s, err: %d", "venc_chn->SetFrameRate", ret);
    return -1;
  }
  if ((ret = c->SetStreamBufferCnt(2)) != 0) {
    SAL_ERR("%s, err: %d", "venc_chn->SetStreamBufferCnt", ret);
    return -1;
  }
  fmt_ = fmt;
  return 0;
}

int QVHwJpeg::InitDec(int, QVSize, QVPixelFormat, DecodeCallback) {
  SAL_ERR("not support of this chip platform");
  return -1;
}

int QVHwJpeg::Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, uint32_t quality,
                     QVJpegData* out, uint32_t timeout_ms) {
  std::lock_guard<std::mutex> lock(enc_mu_);
  if (!frame) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (!venc_) {
    SAL_ERR("venc not create, need init first");
    return -1;
  }
  QVVenc::VencChannel* c = venc_->GetVencChannelById(chn_);
  if (!c) {
    SAL_ERR("venc channel not create");
    return -1;
  }
  c->Stop();
  MI_VENC_RecvPicParam_t recv{1};
  int ret = c->Start(recv);
  if (ret != 0) {
    SAL_ERR("%s, err: %d", "venc_chn->Start", ret);
    return -1;
  }
  uint32_t w = AlignUp(size.width, 8), h = AlignUp(size.height, 2);
  if (w < 15 || h < 15) {
    SAL_ERR("invalid pic size, [%d, %d]", w, h);
    return -1;
  }
  w = std::min(w, frame->width);
  h = std::min(h, frame->height);
  uint32_t pic_w, pic_h;
  QVCrop win{false, 0, 0, 0, 0};
  if (crop.enable) {
    pic_w = AlignUp(w, 16);
    pic_h = AlignUp(h, 16);
    win.enable = true;
    win.x = AlignDown(crop.x, 16);
    win.y = AlignDown(crop.y, 16);
    win.width = AlignUp(crop.width, 16);
    win.height = AlignUp(crop.height, 16);
    if (win.width < 15 || win.height < 15) {
      SAL_ERR("invalid crop size, [%d, %d]", win.width, win.height);
      return -1;
    }
    if (win.x >= frame->width || win.y >= frame->height) {
      SAL_ERR("invalid crop size, [%d, %d]", win.width, win.height);
      return -1;
    }
    win.width = std::min(win.width, frame->width - win.x);
    win.height = std::min(win.height, frame->height - win.y);
  } else {
    pic_w = AlignUp(w, 2);
    pic_h = AlignUp(h, 2);
    win = {false, 0, 0, pic_w, pic_h};
  }
  SAL_DBG("pic size: [%d, %d], quality: %d", pic_w, pic_h, quality);
  MI_VENC_ChnAttr_t attr{};
  if (c->GetAttr(&attr) != 0) return -1;
  attr.stVeAttr.stAttrJpeg.u32PicWidth = pic_w;
  attr.stVeAttr.stAttrJpeg.u32PicHeight = pic_h;
  if ((ret = c->SetAttr(&attr)) != 0) {
    SAL_ERR("%s, err: %d", "venc_chn->SetAttr", ret);
    return -1;
  }
  MI_VENC_ParamJpeg_t jp{};
  MI_S32 mret = MI_VENC_GetJpegParam(chn_, &jp);
  if (mret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_VENC_GetJpegParam", static_cast<unsigned>(mret));
    return -1;
  }
  jp.u32Qfactor = std::min(std::max(quality, kMinQuality), kMaxQuality);
  mret = MI_VENC_SetJpegParam(chn_, &jp);
  if (mret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_VENC_SetJpegParam", static_cast<unsigned>(mret));
    return -1;
  }
  if (frame->bufHandle != 0) {
    ret = c->SendFrame(frame->bufHandle);
  } else {
    MI_SYS_BufInfo_t buf{};
    ConvertVideoFrameInfo(frame, &buf);
    if (w < frame->width || h < frame->height || crop.enable) {
      ret = c->SendFrame(&buf, win, QVSize{w, h}, static_cast<int32_t>(timeout_ms));
    } else {
      ret = c->SendFrame(&buf, static_cast<int32_t>(timeout_ms));
    }
  }
  if (ret != 0) {
    SAL_ERR("%s, err: %d", "venc_chn->SendFream", ret);
    return -1;
  }
  if (!out || timeout_ms == 0) {
    enc_thread_->Post(this, kEncodeMessage);
    return 0;
  }
  MI_VENC_Pack_t packs[kMaxPacks];
  MI_VENC_Stream_t stream{};
  stream.pstPack = packs;
  stream.u32PackCount = kMaxPacks;
  ret = c->GetStream(&stream, static_cast<int32_t>(timeout_ms));
  if (ret < 0) {
    SAL_ERR("%s, err: %d", "venc_chn->GetStream", ret);
    return -1;
  }
  uint64_t total = 0;
  for (uint32_t i = 0; i < stream.u32PackCount; ++i) {
    SAL_DBG("u32PackCount: %d, pack[%d]: type: %d, size: %d", stream.u32PackCount, i, 0, packs[i].u32Len);
    total += packs[i].u32Len;
  }
  if (total > static_cast<uint64_t>(INT_MAX - 1)) {
    SAL_ERR("need buffer %d is too large, alloc faild", static_cast<int>(total));
    c->ReleaseStream(&stream);
    return -1;
  }
  if (out->data.size() < total) out->data.resize(total);
  size_t at = 0;
  for (uint32_t i = 0; i < stream.u32PackCount; ++i) {
    memcpy(out->data.data() + at, packs[i].pu8Addr, packs[i].u32Len);
    at += packs[i].u32Len;
  }
  c->ReleaseStream(&stream);
  out->size = static_cast<uint32_t>(total);
  SAL_DBG("jpeg encode done, buf capacity: %d, size: %d", static_cast<int>(out->data.size()), out->size);
  return 0;
}

void QVHwJpeg::OnMessage(qves::Message* msg) {
  if (msg->message_id != kEncodeMessage) return;
  QVJpegData data;
  {
    std::lock_guard<std::mutex> lock(enc_mu_);
    QVVenc::VencChannel* c = venc_ ? venc_->GetVencChannelById(chn_) : nullptr;
    if (!c) return;
    MI_VENC_Pack_t pack;
    MI_VENC_Stream_t stream{};
    stream.pstPack = &pack;
    stream.u32PackCount = 1;
    int ret = c->GetStream(&stream, kAsyncStreamWaitMs);
    if (ret < 0) {
      SAL_ERR("%s, err: %d", "venc_chn->GetStream", ret);
      return;
    }
    for (uint32_t i = 0; i < stream.u32PackCount; ++i)
      data.data.insert(data.data.end(), pack.pu8Addr, pack.pu8Addr + pack.u32Len);
    c->ReleaseStream(&stream);
  }
  data.size = static_cast<uint32_t>(data.data.size());
  SAL_DBG("jpeg encode done");
  if (enc_callback_) enc_callback_(data);
}

int QVHwJpeg::Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, int64_t target_bytes,
                     QVJpegData* out, uint32_t timeout_ms) {
  if (timeout_ms == 0) {
    SAL_WARN("not support nonblocking mode with file size limited");
    return -1;
  }
  if (!out) {
    SAL_INVALID("jpeg", out);
    return -1;
  }
  uint32_t& q = current_quality;
  uint32_t lo = kMinQuality, hi = kMaxQuality;
  QVJpegData saved;
  bool have_saved = false;
  int ret;
  for (;;) {
    ret = Encode(frame, crop, size, q, out, timeout_ms);
    if (ret == -1) {
      SAL_ERR("Encode Error.");
      return -1;
    }
    if (q < kMinQuality + 1 || q > kMaxQuality - 1 || hi - lo <= 1) {
      SAL_DBG("reset to default");
      q = kDefaultQuality;
      break;
    }
    int64_t got = out->size;
    if (target_bytes - got > kSizeSlack) {
      saved.data.assign(out->data.begin(), out->data.begin() + out->size);
      saved.size = out->size;
      have_saved = true;
      uint32_t old = q;
      q = q + (hi - q + 1) / 2;
      SAL_INFO("file size  %d less than target %lld too much, try increase pic encode quality to %d",
               static_cast<int>(got), static_cast<long long>(target_bytes), q);
      lo = old;
    } else if (got <= target_bytes) {
      SAL_INFO("file size:%lld done, target %lld", static_cast<long long>(got), static_cast<long long>(target_bytes));
      return ret;
    } else {
      uint32_t old = q;
      q = lo + (q - lo) / 2;
      SAL_INFO("file size  %lld large than target %lld , try reduce pic encode quality to %d",
               static_cast<long long>(got), static_cast<long long>(target_bytes), q);
      hi = old;
    }
  }
  if (have_saved) {
    if (out->data.size() < saved.size) out->data.resize(saved.size);
    memcpy(out->data.data(), saved.data.data(), saved.size);
    out->size = saved.size;
    SAL_INFO("Use the data which:%u less than target:%lld.", saved.size, static_cast<long long>(target_bytes));
  }
  return ret;
}

int QVHwJpeg::Decode(const QVJpegData*, uint64_t, uint32_t) {
  SAL_ERR("not support of this chip platform");
  return -1;
}

int QVHwJpeg::GetDecodeFrame(QVVideoFrameInfo*, uint32_t) {
  SAL_ERR("not support of this chip platform");
  return -1;
}

int QVHwJpeg::ReleaseDecodeFrame(QVVideoFrameInfo*) {
  SAL_ERR("not support of this chip platform");
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TurboJPEG.

QVSoftJpeg::QVSoftJpeg() : sys_(qves::Singleton<QVSys>::GetInstance()) {}

QVSoftJpeg::~QVSoftJpeg() {
  enc_thread_.reset();
  dec_thread_.reset();
  {
    std::lock_guard<std::mutex> lock(enc_mu_);
    ReleaseEncoder();
  }
  std::lock_guard<std::mutex> lock(dec_mu_);
  ReleaseDecoder();
}

void QVSoftJpeg::ReleaseEncoder() {
  if (compressor_) tjDestroy(compressor_);
  if (transformer_) tjDestroy(transformer_);
  compressor_ = transformer_ = nullptr;
  enc_conv_.clear();
  enc_conv_.shrink_to_fit();
  scratch_.clear();
  scratch_.shrink_to_fit();
  sys_->FreeMediaMem(&enc_mem_);
  enc_mem_ = QVMediaMem{};
}

void QVSoftJpeg::ReleaseDecoder() {
  if (decompressor_) tjDestroy(decompressor_);
  decompressor_ = nullptr;
  dec_planes_.clear();
  dec_planes_.shrink_to_fit();
  sys_->FreeMediaMem(&dec_mem_);
  dec_mem_ = QVMediaMem{};
  dec_ready_ = false;
}

int QVSoftJpeg::InitEnc(int, QVSize size, QVPixelFormat fmt, EncodeCallback) {
  std::lock_guard<std::mutex> lock(enc_mu_);
  ReleaseEncoder();
  compressor_ = tjInitCompress();
  if (!compressor_) {
    SAL_ERR("init compress failed");
    return -1;
  }
  transformer_ = tjInitTransform();
  if (!transformer_) {
    SAL_ERR("init transform_handle_ failed");
    return -1;
  }
  uint64_t b = 0;
  if (!AllocPictureMem(sys_, size, &fmt, &enc_mem_, &b)) return -1;
  if (!Planar(fmt)) enc_conv_.assign(b, 0);
  enc_max_ = size;
  enc_fmt_ = fmt;
  scratch_.resize(tjBufSize(static_cast<int>(size.width), static_cast<int>(size.height), TJSAMP_420));
  return 0;
}

int QVSoftJpeg::Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, uint32_t quality,
                       QVJpegData* out, uint32_t) {
  std::lock_guard<std::mutex> lock(enc_mu_);
  if (!frame) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (!out) {
    SAL_INVALID("jpeg", out);
    return -1;
  }
  if (!compressor_) {
    SAL_ERR("init compress failed");
    return -1;
  }
  uint32_t w = AlignUp(size.width, 8), h = AlignUp(size.height, 2);
  if (w < kMinSide || h < kMinSide) {
    SAL_ERR("invalid pic size, [%d, %d]", w, h);
    return -1;
  }
  w = std::min(w, frame->width);
  h = std::min(h, frame->height);
  QVVideoFrameInfo scaled{};
  const QVVideoFrameInfo* src = frame;
  const bool unscaled = (w == frame->width && h == frame->height) || crop.enable;
  if (!unscaled) {
    scaled.enPixelFormat = frame->enPixelFormat;
    if (ResizeFrame(&enc_mem_, frame, &scaled, QVSize{w, h}) != 0) {
      SAL_ERR("ResizeFrame failed");
      return -1;
    }
    src = &scaled;
  }
  const uint32_t sw = src->width, sh = src->height, stride = src->stride[0];
  const unsigned long worst = tjBufSize(static_cast<int>(sw), static_cast<int>(sh), TJSAMP_420);
  if (out->data.size() < worst) out->data.resize(worst);
  if (sw > enc_max_.width || sh > enc_max_.height) {
    SAL_ERR("pic size large than max, [%d, %d] > [%d, %d]", sw, sh, enc_max_.width, enc_max_.height);
    return -1;
  }
  if (!Planar(enc_fmt_)) {
    uint64_t need = QVSys::GetBufferSize(enc_fmt_, sw, sh, kPlaneAlign);
    if (enc_conv_.size() < need) {
      SAL_ERR("need buf size large than pre allocated, %d > %d", static_cast<int>(need),
              static_cast<int>(enc_conv_.size()));
      return -1;
    }
  }
  // The whole picture as this process sees it. Frames built elsewhere carry no bufSize, so the
  // mapping covers what the layout needs: stride x height x 3/2.
  const uint64_t pic_bytes = static_cast<uint64_t>(stride) * sh * 3 / 2;
  uint8_t* luma = nullptr;
  void* mapped = nullptr;
  if (src == &scaled) {
    luma = static_cast<uint8_t*>(scaled.virAddr[0]);
  } else if (!Planar(enc_fmt_)) {
    // The conversion reads the chroma right after the luma.
    if (src->phyAddr[1] != src->phyAddr[0] + static_cast<uint64_t>(stride) * sh) {
      SAL_ERR("mmap failed");
      return -1;
    }
    mapped = sys_->Mmap(src->phyAddr[0], pic_bytes, false);
    if (!mapped) {
      SAL_ERR("mmap failed");
      return -1;
    }
    luma = static_cast<uint8_t*>(mapped);
  }
  auto unmap = [&] {
    if (mapped) sys_->Munmap(mapped, pic_bytes);
  };
  const unsigned char* planes[3];
  int strides[3] = {static_cast<int>(stride), static_cast<int>(stride / 2), static_cast<int>(stride / 2)};
  if (Planar(enc_fmt_)) {
    if (!src->virAddr[0] || !src->virAddr[1] || !src->virAddr[2]) {
      SAL_ERR("mmap failed");
      unmap();
      return -1;
    }
    for (int i = 0; i < 3; ++i) planes[i] = static_cast<const unsigned char*>(src->virAddr[i]);
    strides[1] = static_cast<int>(src->stride[1]);
    strides[2] = static_cast<int>(src->stride[2]);
  } else {
    if (ConvertYUV420SPToI420(sw, sh, stride, src->enPixelFormat, luma, static_cast<uint32_t>(pic_bytes),
                              enc_conv_.data(), static_cast<uint32_t>(enc_conv_.size())) != 0) {
      SAL_ERR("ConvertNV21ToI420 failed");
      unmap();
      return -1;
    }
    const size_t l = static_cast<size_t>(sh) * stride;
    planes[0] = enc_conv_.data();
    planes[1] = enc_conv_.data() + l;
    planes[2] = enc_conv_.data() + l + l / 4;
  }
  unsigned char* dst = crop.enable ? scratch_.data() : out->data.data();
  unsigned long dst_size = crop.enable ? scratch_.size() : out->data.size();
  int rc = tjCompressFromYUVPlanes(static_cast<tjhandle>(compressor_), planes, static_cast<int>(sw), strides,
                                   static_cast<int>(sh), TJSAMP_420, &dst, &dst_size, static_cast<int>(quality),
                                   TJFLAG_NOREALLOC);
  unmap();
  if (rc != 0) {
    SAL_ERR("compress failed");
    return -1;
  }
  out->size = static_cast<uint32_t>(dst_size);
  if (crop.enable) {
    uint32_t cw = AlignUp(crop.width, 8), ch = AlignUp(crop.height, 2);
    if (cw < kMinSide || ch < kMinSide) {
      SAL_ERR("invalid crop size, [%d, %d]", cw, ch);
      return -1;
    }
    uint32_t cx = AlignDown(crop.x, 16), cy = AlignDown(crop.y, 16);
    if (cx >= sw || cy >= sh) {
      SAL_ERR("invalid crop size, [%d, %d]", cw, ch);
      return -1;
    }
    cw = std::min(cw, sw - cx);
    ch = std::min(ch, sh - cy);
    SAL_DBG("crop rect: [%d, %d, %d, %d]", cx, cy, cw, ch);
    tjtransform xf{};
    xf.r = {static_cast<int>(cx), static_cast<int>(cy), static_cast<int>(cw), static_cast<int>(ch)};
    xf.op = TJXOP_NONE;
    xf.options = TJXOPT_CROP;
    unsigned char* tdst = out->data.data();
    unsigned long tsize = out->data.size();
    if (tjTransform(static_cast<tjhandle>(transformer_), scratch_.data(), dst_size, 1, &tdst, &tsize, &xf,
                    TJFLAG_NOREALLOC) != 0) {
      SAL_DBG("tjTransform error, error:%s", tjGetErrorStr2(static_cast<tjhandle>(transformer_)));
      return -1;
    }
    out->size = static_cast<uint32_t>(tsize);
  }
  SAL_DBG("jpeg encode done, buf capacity: %d, size: %d", static_cast<int>(out->data.size()), out->size);
  return 0;
}

int QVSoftJpeg::Encode(const QVVideoFrameInfo* frame, const QVCrop& crop, QVSize size, int64_t target_bytes,
                       QVJpegData* out, uint32_t timeout_ms) {
  if (timeout_ms == 0) {
    SAL_WARN("not support nonblocking mode with file size limited");
    return -1;
  }
  if (!out) {
    SAL_INVALID("jpeg", out);
    return -1;
  }
  uint32_t& q = current_quality;
  uint32_t lo = kMinQuality, hi = kMaxQuality;
  int ret = Encode(frame, crop, size, q, out, timeout_ms);
  if (ret != 0) {
    SAL_ERR("%s, err: %d", "Encode", ret);
    return -1;
  }
  for (;;) {
    if (hi - lo <= 1) return 0;
    if (q < kMinQuality + 1 || q > kMaxQuality - 1) {
      SAL_DBG("reset to default");
      q = kDefaultQuality;
      return 0;
    }
    int64_t got = out->size;
    if (target_bytes - got > kSizeSlack) {
      uint32_t old = q;
      q = q + (hi - q + 1) / 2;
      SAL_DBG("file size  %lld less than target %lld too much, try increase pic encode quality to %d",
              static_cast<long long>(got), static_cast<long long>(target_bytes), q);
      lo = old;
    } else if (got <= target_bytes) {
      SAL_DBG("try file size done, file size  %lld, target %lld", static_cast<long long>(got),
              static_cast<long long>(target_bytes));
      return 0;
    } else {
      uint32_t old = q;
      q = lo + (q - lo) / 2;
      SAL_DBG("file size  %lld large than target %lld , try reduce pic encode quality to %d",
              static_cast<long long>(got), static_cast<long long>(target_bytes), q);
      hi = old;
    }
    ret = Encode(frame, crop, size, q, out, timeout_ms);
    if (ret != 0) {
      SAL_ERR("%s, err: %d", "Encode", ret);
      return -1;
    }
  }
}

int QVSoftJpeg::InitDec(int, QVSize size, QVPixelFormat fmt, DecodeCallback) {
  std::lock_guard<std::mutex> lock(dec_mu_);
  ReleaseDecoder();
  decompressor_ = tjInitDecompress();
  if (!decompressor_) {
    SAL_ERR("init decompress failed");
    return -1;
  }
  uint64_t b = 0;
  if (!AllocPictureMem(sys_, size, &fmt, &dec_mem_, &b)) return -1;
  if (!Planar(fmt)) dec_planes_.assign(b, 0);
  dec_max_ = size;
  dec_fmt_ = fmt;
  return 0;
}

int QVSoftJpeg::Decode(const QVJpegData* data, uint64_t, uint32_t) {
  std::lock_guard<std::mutex> lock(dec_mu_);
  if (!data) {
    SAL_INVALID("jpeg", data);
    return -1;
  }
  if (!decompressor_) {
    SAL_ERR("init decompress failed");
    return -1;
  }
  // size counts the bytes of the picture; it can never be more than the buffer holds.
  if (data->size == 0 || data->size > data->data.size()) {
    SAL_ERR("decompress header failed");
    return -1;
  }
  tjhandle tj = static_cast<tjhandle>(decompressor_);
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data->data.data(), data->size, &w, &h, &subsamp, &colorspace) != 0) {
    SAL_ERR("decompress header failed");
    return -1;
  }
  if (subsamp != TJSAMP_420) {
    SAL_ERR("unsupport format: %d", subsamp);
    return -1;
  }
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > dec_max_.width || static_cast<uint32_t>(h) > dec_max_.height) {
    SAL_ERR("pic size large than max, [%d, %d] > [%d, %d]", w, h, dec_max_.width, dec_max_.height);
    return -1;
  }
  // Rows rounded up to even, so an odd-height picture's chroma lies where the frame says it does.
  const uint32_t s = AlignUp(static_cast<uint32_t>(w), kPlaneAlign);
  const uint32_t hh = AlignUp(static_cast<uint32_t>(h), 2);
  const size_t l = static_cast<size_t>(s) * hh;
  uint8_t* base = Planar(dec_fmt_) ? static_cast<uint8_t*>(dec_mem_.virAddr) : dec_planes_.data();
  const size_t cap = Planar(dec_fmt_) ? dec_mem_.size : dec_planes_.size();
  if (!base || cap < l * 3 / 2) {
    SAL_ERR("need buf size large than pre allocated, %d > %d", static_cast<int>(l * 3 / 2), static_cast<int>(cap));
    return -1;
  }
  unsigned char* planes[3] = {base, base + l, base + l + l / 4};
  int strides[3] = {static_cast<int>(s), static_cast<int>(s / 2), static_cast<int>(s / 2)};
  if (tjDecompressToYUVPlanes(tj, data->data.data(), data->size, planes, w, strides, h, 0) != 0) {
    SAL_ERR("decompress to yuv planes");
    return -1;
  }
  QVSize pic{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  if (!Planar(dec_fmt_)) {
    uint64_t need = QVSys::GetBufferSize(dec_fmt_, pic.width, pic.height, kPlaneAlign);
    if (dec_planes_.size() < need) {
      SAL_ERR("need buf size large than pre allocated, %d > %d", static_cast<int>(need),
              static_cast<int>(dec_planes_.size()));
      return -1;
    }
    if (ConvertYUVPlanarToYUV420SP(pic.width, hh, s, QV_PIXEL_FORMAT_I420, dec_planes_.data(),
                                   static_cast<uint32_t>(dec_planes_.size()), dec_fmt_,
                                   static_cast<uint8_t*>(dec_mem_.virAddr), static_cast<uint32_t>(dec_mem_.size)) != 0)
      return -1;
    if (GenYUV420SPFrame(&dec_mem_, &dec_frame_, dec_fmt_, pic) != 0) return -1;
  } else {
    // Planar frames: Y, then U and V at half the stride.
    memset(&dec_frame_, 0, sizeof(dec_frame_));
    dec_frame_.platform = kPlatformSigmastar;
    dec_frame_.poolId = -1;
    dec_frame_.enPixelFormat = dec_fmt_;
    dec_frame_.enField = QV_VIDEO_FIELD_FRAME;
    dec_frame_.width = pic.width;
    dec_frame_.height = hh;
    dec_frame_.stride[0] = s;
    dec_frame_.stride[1] = dec_frame_.stride[2] = s / 2;
    for (int i = 0; i < 3; ++i) {
      size_t off = static_cast<size_t>(planes[i] - base);
      dec_frame_.phyAddr[i] = dec_mem_.phyAddr + off;
      dec_frame_.virAddr[i] = planes[i];
    }
    dec_frame_.bufSize = static_cast<uint32_t>(l * 3 / 2);
  }
  dec_ready_ = true;
  return 0;
}

int QVSoftJpeg::GetDecodeFrame(QVVideoFrameInfo* frame, uint32_t) {
  std::lock_guard<std::mutex> lock(dec_mu_);
  if (!frame) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (!dec_ready_) {
    SAL_ERR("no frame to get");
    return -1;
  }
  *frame = dec_frame_;
  return 0;
}

int QVSoftJpeg::ReleaseDecodeFrame(QVVideoFrameInfo* frame) {
  std::lock_guard<std::mutex> lock(dec_mu_);
  if (!frame) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (frame->phyAddr[0] == dec_mem_.phyAddr && frame->virAddr[0] == dec_mem_.virAddr) dec_ready_ = false;
  return 0;
}

}  // namespace SAL
