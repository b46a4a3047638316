#include "inner_common/inner_common.h"

#include <cstring>

#include "common/sal_log.h"

namespace SAL {
namespace {

struct ModPair {
  uint32_t sal;
  MI_ModuleId_e mi;
};
constexpr ModPair kMods[] = {{2, E_MI_MODULE_ID_VIF}, {3, E_MI_MODULE_ID_VPE}, {5, E_MI_MODULE_ID_DIVP},
                             {6, E_MI_MODULE_ID_VENC}, {8, E_MI_MODULE_ID_DISP}};

struct FmtPair {
  QVPixelFormat sal;
  MI_SYS_PixelFormat_e mi;
};
constexpr FmtPair kFmts[] = {{QV_PIXEL_FORMAT_NV12, MI_SYS_PIXEL_NV12},
                             {QV_PIXEL_FORMAT_NV21, MI_SYS_PIXEL_NV21},
                             {QV_PIXEL_FORMAT_YUV422SP, MI_SYS_PIXEL_YUV422SP}};

struct FieldPair {
  QVVideoFiled sal;
  MI_SYS_FieldType_e mi;
};
constexpr FieldPair kFields[] = {{QV_VIDEO_FIELD_TOP, E_MI_SYS_FIELDTYPE_TOP},
                                 {QV_VIDEO_FIELD_BOTTOM, E_MI_SYS_FIELDTYPE_BOTTOM},
                                 {QV_VIDEO_FIELD_INTERLACED, E_MI_SYS_FIELDTYPE_BOTH},
                                 {QV_VIDEO_FIELD_FRAME, E_MI_SYS_FIELDTYPE_NONE}};

// Finds `in` in one column of a conversion table and gives the other column of its row.
template <typename Pair, size_t N, typename From, typename To>
bool LookUp(const Pair (&table)[N], From Pair::*from, To Pair::*to, From in, To& out) {
  for (const Pair& row : table) {
    if (row.*from == in) {
      out = row.*to;
      return true;
    }
  }
  return false;
}

}  // namespace

int ConvertPlatformChn(const MI_SYS_ChnPort_t& in, QVPlatformModChn& out) {
  for (const ModPair& m : kMods) {
    if (m.mi == in.eModId) {
      out = {m.sal, in.u32DevId, in.u32ChnId, in.u32PortId};
      return 0;
    }
  }
  SAL_ERR("not support convert mod type: %d", static_cast<int>(in.eModId));
  return -1;
}

int ConvertPlatformChn(const QVPlatformModChn& in, MI_SYS_ChnPort_t& out) {
  for (const ModPair& m : kMods) {
    if (m.sal == in.modType) {
      out = {m.mi, in.devId, in.chnId, in.portId};
      return 0;
    }
  }
  SAL_ERR("not support convert mod type: %d", static_cast<int>(in.modType));
  return -1;
}

int ConvertPixelFormat(MI_SYS_PixelFormat_e in, QVPixelFormat& out) {
  if (LookUp(kFmts, &FmtPair::mi, &FmtPair::sal, in, out)) return 0;
  SAL_ERR("convert failed, pixel format %d is not in support list", static_cast<int>(in));
  return -1;
}

int ConvertPixelFormat(QVPixelFormat in, MI_SYS_PixelFormat_e& out) {
  if (LookUp(kFmts, &FmtPair::sal, &FmtPair::mi, in, out)) return 0;
  SAL_ERR("convert failed, pixel format %d is not in support list", static_cast<int>(in));
  return -1;
}

int ConvertVideoField(MI_SYS_FieldType_e in, QVVideoFiled& out) {
  if (LookUp(kFields, &FieldPair::mi, &FieldPair::sal, in, out)) return 0;
  SAL_ERR("convert failed, video filed %d is not in support list", static_cast<int>(in));
  return -1;
}

int ConvertVideoField(QVVideoFiled in, MI_SYS_FieldType_e& out) {
  if (LookUp(kFields, &FieldPair::sal, &FieldPair::mi, in, out)) return 0;
  SAL_ERR("convert failed, video filed %d is not in support list", static_cast<int>(in));
  return -1;
}

int ConvertVideoFrameInfo(const MI_SYS_BufInfo_t* p_vframe, QVVideoFrameInfo* vframe) {
  if (!vframe) {
    SAL_INVALID("vframe", vframe);
    return -1;
  }
  if (!p_vframe) {
    SAL_INVALID("p_vframe", p_vframe);
    return -1;
  }
  memset(vframe, 0, sizeof(*vframe));
  vframe->platform = kPlatformSigmastar;
  vframe->poolId = -1;
  const MI_SYS_FrameBuf_t& f = p_vframe->stFrameData;
  vframe->width = f.u16Width;
  vframe->height = f.u16Height;
  for (int i = 0; i < 3; ++i) {
    vframe->phyAddr[i] = f.phyAddr[i];
    vframe->virAddr[i] = f.pVirAddr[i];
    vframe->stride[i] = f.u32Stride[i];
  }
  vframe->u64PTS = p_vframe->u64Pts;
  vframe->u32TimeRef = p_vframe->u32SequenceNumber;
  // A format or field outside the tables stays 0; the frame is still usable.
  QVPixelFormat fmt;
  if (ConvertPixelFormat(f.ePixelFormat, fmt) == 0) vframe->enPixelFormat = fmt;
  QVVideoFiled field;
  if (ConvertVideoField(f.eFieldType, field) == 0) vframe->enField = field;
  vframe->modType = p_vframe->bUsrBuf == 0 ? kModTypePort : kModTypeMemory;
  memcpy(vframe->platformPrivate, p_vframe, sizeof(*p_vframe));
  return 0;
}

int ConvertVideoFrameInfo(const QVVideoFrameInfo* vframe, MI_SYS_BufInfo_t* p_vframe) {
  if (!vframe) {
    SAL_INVALID("vframe", vframe);
    return -1;
  }
  if (!p_vframe) {
    SAL_INVALID("p_vframe", p_vframe);
    return -1;
  }
  memset(p_vframe, 0, sizeof(*p_vframe));
  p_vframe->eBufType = E_MI_SYS_BUFDATA_FRAME;
  if (vframe->modType != 0) {
    memcpy(p_vframe, vframe->platformPrivate, sizeof(*p_vframe));
    return 0;
  }
  p_vframe->bUsrBuf = 1;
  MI_SYS_FrameBuf_t& f = p_vframe->stFrameData;
  f.u16Width = static_cast<MI_U16>(vframe->width);
  f.u16Height = static_cast<MI_U16>(vframe->height);
  for (int i = 0; i < 3; ++i) {
    f.phyAddr[i] = vframe->phyAddr[i];
    f.pVirAddr[i] = vframe->virAddr[i];
    f.u32Stride[i] = vframe->stride[i];
  }
  f.u32BufSize = vframe->bufSize;
  p_vframe->u64Pts = vframe->u64PTS;
  p_vframe->u32SequenceNumber = vframe->u32TimeRef;
  ConvertPixelFormat(vframe->enPixelFormat, f.ePixelFormat);
  ConvertVideoField(vframe->enField, f.eFieldType);
  return 0;
}

void DumpVideoFrame(const MI_SYS_BufInfo_t* vframe) {
  if (!vframe) {
    SAL_INVALID("vframe", vframe);
    return;
  }
  const MI_SYS_FrameBuf_t& f = vframe->stFrameData;
  SAL_INFO("video frame info dump:");
  SAL_INFO("end of stream: %d, size: [%d, %d], buf size: %d", vframe->bEndOfStream, f.u16Width, f.u16Height,
           f.u32BufSize);
  SAL_INFO("phyAddr: [%p, %p, %p]", reinterpret_cast<void*>(static_cast<uintptr_t>(f.phyAddr[0])),
           reinterpret_cast<void*>(static_cast<uintptr_t>(f.phyAddr[1])),
           reinterpret_cast<void*>(static_cast<uintptr_t>(f.phyAddr[2])));
  SAL_INFO("virAddr: [%p, %p, %p]", f.pVirAddr[0], f.pVirAddr[1], f.pVirAddr[2]);
  SAL_INFO("stride: [%d, %d, %d], enPixelFormat: %d, u64PTS: %llu, u32TimeRef: %d", f.u32Stride[0], f.u32Stride[1],
           f.u32Stride[2], f.ePixelFormat, static_cast<unsigned long long>(vframe->u64Pts),
           vframe->u32SequenceNumber);
}

}  // namespace SAL
