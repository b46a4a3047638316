// Internals shared by the modules of the media SDK stand-in: the media-memory address table,
// access to media memory by physical address, and the call log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mi/mi_common.h"

namespace mi_internal {

// Bytes of one page; blocks and flush lengths come in whole pages.
constexpr uint64_t kPageSize = 4096;

// Allocates a zeroed block of `size` bytes (whole pages); its address in *phy.
MI_S32 MmaAlloc(uint64_t size, MI_PHY* phy);
// Frees the block that starts at `phy`.
MI_S32 MmaFree(MI_PHY phy);
// Maps [phy, phy + size) for the caller; the range must lie in one block.
MI_S32 MmaMap(MI_PHY phy, uint64_t size, bool cached, void** vir);
MI_S32 MmaUnmap(void* vir, uint64_t size);
// Whether [vir, vir + len) lies inside one mapping made by MmaMap in this process.
bool IsMapped(const void* vir, uint64_t len);
// This process's view of [phy, phy + len) for the engines; null when the range is not inside
// one live block.
uint8_t* PhyToPtr(MI_PHY phy, uint64_t len);

int LiveBlocks();
unsigned long long LiveBytes();
std::string Domain();
void DestroyDomain();

// Call log and failure injection. TakeInjected gives the pending failure of `op`, if any.
bool TakeInjected(const char* op, MI_S32* code);
MI_S32 Record(const char* op, const std::string& args, MI_S32 status);
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mi_internal

// Starts an SDK call: an injected failure is logged and returned at once.
#define MI_CALL_BEGIN(op, args)                                     \
  const char* mi_op_ = op;                                          \
  std::string mi_args_ = args;                                      \
  do {                                                              \
    MI_S32 mi_inj_;                                                 \
    if (mi_internal::TakeInjected(mi_op_, &mi_inj_))                \
      return mi_internal::Record(mi_op_, mi_args_, mi_inj_);        \
  } while (0)
#define MI_CALL_END(status) mi_internal::Record(mi_op_, mi_args_, (status))
