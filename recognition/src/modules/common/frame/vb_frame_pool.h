// Fixed pools of MMA frames lent out by shared reference: a frame is free again when the
// borrower drops it. Plus a free list over a video-buffer block whose allocator this chip lacks.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "common/frame/frame.h"
#include "sigslot/sigslot.h"

namespace qvas {

class VBFramePool : public sigslot::has_slots, public boost::enable_shared_from_this<VBFramePool> {
 public:
  ~VBFramePool() override = default;

  // A pool of `count` frames of at most width x height; empty when any frame cannot be made.
  static boost::shared_ptr<VBFramePool> InitFramePool(uint32_t width, uint32_t height, FRAME_TYPE_E type, int count);

  // Lends a free frame re-described as width x height (stride: width rounded up to 16, plane 1
  // right after plane 0); empty when the size is too large or no frame is free.
  std::shared_ptr<Frame> PopFrame(int width, int height);
  std::shared_ptr<Frame> PopFrame(int width, int height, int stride);  // `stride` is not used
  // Frames nobody but the pool holds.
  int GetAvilableFrameNum();

 private:
  VBFramePool(uint32_t width, uint32_t height) : max_width_(width), max_height_(height) {}

  uint32_t max_width_;
  uint32_t max_height_;
  std::recursive_mutex mutex_;  // guards frames_' lending
  std::list<std::shared_ptr<Frame>> frames_;
};

// One buffer of the free list.
struct MMZ_INFO {
  uint64_t phy;
  void* vir;
};

constexpr uint32_t kVbInvalidId = 0xFFFFFFFFu;

// A block of video buffers as the allocator describes it.
struct VB_INFO {
  uint32_t pool_id = kVbInvalidId;   // all ones: no pool
  uint32_t block_id = kVbInvalidId;  // all ones: none
  uint64_t phy = 0;
  void* vir = nullptr;
  uint32_t size = 0;
  uint32_t count = 0;
};

// The video-buffer allocator; it has nothing to allocate from on this chip.
class AlgMmz {
 public:
  static VB_INFO createVbPool(int buffer_size, int count, uint64_t& phy, void*& vir);
  static void releaseVbPool(const VB_INFO& info);
  static uint32_t getVbPool(uint64_t phy);  // kVbInvalidId
};

class AlgVbList {
 public:
  AlgVbList() = default;
  ~AlgVbList();
  AlgVbList(const AlgVbList&) = delete;
  AlgVbList& operator=(const AlgVbList&) = delete;

  bool initVb(int buffer_size, int count);
  bool getFreeVb(MMZ_INFO& out);
  bool releaseVb(const MMZ_INFO& in);

 private:
  int buffer_size_ = 0;
  int buffer_count_ = 0;
  VB_INFO vb_info_;
  std::list<MMZ_INFO> free_list_;
  int free_len_ = 0;
  std::mutex mutex_;  // guards the free list
};

}  // namespace qvas
