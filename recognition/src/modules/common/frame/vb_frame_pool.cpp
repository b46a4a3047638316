#include "common/frame/vb_frame_pool.h"

#include <new>

#include "common/timing/debug_log_printer.h"

namespace qvas {

boost::shared_ptr<VBFramePool> VBFramePool::InitFramePool(uint32_t width, uint32_t height, FRAME_TYPE_E type,
                                                          int count) {
  boost::shared_ptr<VBFramePool> pool;
  try {
    pool.reset(new VBFramePool(width, height));
  } catch (const std::bad_alloc&) {
    return pool;
  }
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<Frame> f = Frame::InitAutoHwFrame(width, height, type, 0, kMmaStrideAlign, 0);
    if (!f) return boost::shared_ptr<VBFramePool>();  // frames made so far go with the pool
    pool->frames_.push_back(f);
  }
  return pool;
}

std::shared_ptr<Frame> VBFramePool::PopFrame(int width, int height) {
  return PopFrame(width, height, (width + 15) / 16 * 16);
}

std::shared_ptr<Frame> VBFramePool::PopFrame(int width, int height, int) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (width < 0 || height < 0 || static_cast<uint32_t>(width) > max_width_ ||
      static_cast<uint32_t>(height) > max_height_) {
    ALG_WARN("pop frame wh(%d,%d) out of range max_wh(%d, %d)", width, height, max_width_, max_height_);
    return nullptr;
  }
  for (auto& f : frames_) {
    // Held only by the pool: free. The copy below is taken under the lock, so no two
    // callers can take the same frame; a borrower dropping its copy meanwhile can only make a
    // frame look busy for one call.
    if (f.use_count() != 1) continue;
    uint32_t stride = (static_cast<uint32_t>(width) + 15) / 16 * 16;
    f->width_ = width;
    f->height_ = height;
    f->stride_[0] = f->stride_[1] = stride;
    f->phy_addr_[1] = f->phy_addr_[0] + static_cast<uint64_t>(stride) * height;
    f->vir_addr_[1] = f->vir_addr_[0] + static_cast<size_t>(stride) * height;
    return f;
  }
  ALG_DEBUG("frame_pool no frame available");
  return nullptr;
}

int VBFramePool::GetAvilableFrameNum() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int n = 0;
  for (auto& f : frames_) n += f.use_count() == 1;
  return n;
}

VB_INFO AlgMmz::createVbPool(int, int, uint64_t&, void*&) { return VB_INFO(); }
void AlgMmz::releaseVbPool(const VB_INFO&) {}
uint32_t AlgMmz::getVbPool(uint64_t) { return kVbInvalidId; }

AlgVbList::~AlgVbList() {
  free_list_.clear();
  AlgMmz::releaseVbPool(vb_info_);
}

bool AlgVbList::initVb(int buffer_size, int count) {
  uint64_t phy = 0;
  void* vir = nullptr;
  VB_INFO info = AlgMmz::createVbPool(buffer_size, count, phy, vir);
  if (info.pool_id == kVbInvalidId) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  vb_info_ = info;
  buffer_size_ = buffer_size;
  buffer_count_ = count;
  for (int i = 0; i < count; ++i)
    free_list_.push_back(MMZ_INFO{phy + static_cast<uint64_t>(i) * buffer_size,
                                  static_cast<uint8_t*>(vir) + static_cast<size_t>(i) * buffer_size});
  free_len_ = count;
  return true;
}

bool AlgVbList::getFreeVb(MMZ_INFO& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_list_.empty()) return false;
  out = free_list_.front();
  free_list_.pop_front();
  --free_len_;
  return true;
}

bool AlgVbList::releaseVb(const MMZ_INFO& in) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_list_.push_back(in);
  ++free_len_;
  return true;
}

}  // namespace qvas
