// System V shared-memory segments for the shmc containers.
//
// A segment is named by a text holding a number in C syntax ("0x600000",
// "6291456", "030000000"); that number is the System V key.  Every layout that
// lives in a segment uses fixed-width little-endian fields only, so 32-bit and
// 64-bit processes agree on it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace shmc {

// Levels of the library's log hook.
enum LogLevel {
  kLogError = 1,
  kLogWarning = 2,
  kLogInfo = 3,
  kLogDebug = 4,
};

// Error codes kept by the allocator (last_errno()).
enum ShmError {
  kErrOk = 0,
  kErrOther = 1,          // any errno not listed here
  kErrNotExist = 2,       // ENOENT
  kErrAlreadyExist = 3,   // EEXIST
  kErrInvalid = 4,        // EINVAL while creating
  kErrBadName = 5,        // name is not a number
  kErrPermission = 6,     // EPERM, EACCES
  kErrSizeMismatch = 7,   // EINVAL while attaching an existing segment
};

// Flags of ShmAlloc::Attach (bit set).
enum AttachFlag {
  kAttachCreate = 1,     // create the segment when missing
  kAttachExclusive = 2,  // fail when the segment exists
  kAttachReadOnly = 4,   // map it read-only
};

// Bits of Utils<>::create_flags, read by Attach_AutoCreate.
enum CreateFlag {
  kCreateIfMissing = 1,        // attach an existing segment, create a missing one
  kCreateIfAttachFailed = 2,   // re-create a segment that is missing or too small
  kCreateForce = 4,            // always remove and create anew
};

// Permission bits of every segment the containers create.  All daemons run as
// one user, so owner read/write is all they need.
constexpr int kSegmentMode = 0600;

namespace impl {

using LogFunc = void (*)(int level, const char* text);
class ShmAlloc;

// Process-wide settings of the library.
template <class T = void>
struct Utils {
  static int log_level;        // messages with a level above this are dropped
  static LogFunc log_func;     // null until installed
  static int create_flags;     // CreateFlag bits; 1 in this system
  // Where the containers map their segments: null for System V (always, in the daemons); a
  // fuzz target installs one that keeps segments in ordinary memory.
  static ShmAlloc* segment_alloc;

  static void Log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Text of the current errno, in a per-thread buffer.
  static const char* Perror();
  // First 8 bytes of the text (NUL padded) as a little-endian u64.
  static uint64_t GenMagic(const char* text);
};

extern template struct Utils<void>;

// Turns a segment name into its key; false when the text is not a number that
// fits a key.
bool NameToKey(const std::string& name, int32_t* key);

// Abstract segment allocator.
class ShmAlloc {
 public:
  virtual ~ShmAlloc();
  // Maps the segment; null on failure with last_errno() set.  real_size
  // receives the segment's size.
  virtual void* Attach(const std::string& name, size_t size, int flags, size_t* real_size = nullptr) = 0;
  virtual bool Detach(void* addr, size_t size) = 0;
  virtual bool Unlink(const std::string& name) = 0;
  virtual size_t AlignSize() = 0;

  void* Attach_ExclCreate(const std::string& name, size_t size, size_t* real_size = nullptr);
  void* Attach_ForceCreate(const std::string& name, size_t size, size_t* real_size = nullptr);
  void* Attach_AutoCreate(const std::string& name, size_t size, int create_flags, size_t* real_size = nullptr,
                          bool* created = nullptr);

  int last_errno() const { return last_errno_; }

 protected:
  int last_errno_ = kErrOk;
};

// The System V allocator.  kHugePage asks the kernel for huge pages (false in
// the whole system).
template <bool kHugePage = false>
class SVIPCShmAlloc : public ShmAlloc {
 public:
  void* Attach(const std::string& name, size_t size, int flags, size_t* real_size = nullptr) override;
  bool Detach(void* addr, size_t size) override;
  bool Unlink(const std::string& name) override;
  size_t AlignSize() override { return 1; }
};

extern template class SVIPCShmAlloc<false>;
extern template class SVIPCShmAlloc<true>;

// One attached segment: name, size, whether this process created it, address.
class ShmHandler {
 public:
  ShmHandler() = default;
  ~ShmHandler() { Reset(); }
  ShmHandler(const ShmHandler&) = delete;
  ShmHandler& operator=(const ShmHandler&) = delete;

  // Attaches or creates by Utils<>::create_flags; logs the system error text
  // on failure.
  bool InitForWrite(const std::string& name, size_t size);
  // Attaches an existing segment of at least min_size bytes, never creating.
  bool InitForRead(const std::string& name, size_t min_size, bool read_only);
  void Reset();

  bool is_initialized() const { return addr_ != nullptr; }
  bool created() const { return created_; }
  void* addr() const { return addr_; }
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }
  int last_errno() const { return alloc().last_errno(); }

 private:
  ShmAlloc& alloc() const { return Utils<>::segment_alloc ? *Utils<>::segment_alloc : alloc_; }

  mutable SVIPCShmAlloc<false> alloc_;
  std::string name_;
  size_t size_ = 0;
  bool created_ = false;
  void* addr_ = nullptr;
};

}  // namespace impl

// Removes a segment by name; true when it was removed.  The containers never
// call this: it serves tools and tests.
bool RemoveSegment(const std::string& name);

}  // namespace shmc
