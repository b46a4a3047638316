// Byte buffers: Block (a fixed-capacity chunk), MemBuffer (append at the end, read from the
// front) and SharedBuffer (a replaceable byte string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>

namespace qves {

class Block {
 public:
  typedef boost::shared_ptr<Block> Ptr;
  static const size_t kDefaultSize = 4096;

  // A new empty block able to hold `capacity` bytes.
  static Ptr TakeBlock(size_t capacity = kDefaultSize);

  explicit Block(size_t capacity) : data_(capacity) {}
  uint8_t* buffer() { return data_.data(); }
  const uint8_t* buffer() const { return data_.data(); }
  size_t capacity() const { return data_.size(); }
  // Bytes in use, from the start of buffer().
  size_t length() const { return length_; }
  // Clamped to the capacity.
  void set_length(size_t n) { length_ = n < data_.size() ? n : data_.size(); }
  // Appends into the free room; returns the number of bytes taken.
  size_t Write(const void* data, size_t len);

 private:
  std::vector<uint8_t> data_;
  size_t length_ = 0;
};

class MemBuffer {
 public:
  typedef boost::shared_ptr<MemBuffer> Ptr;
  static Ptr CreateMemBuffer();
  static Ptr CreateMemBuffer(const void* data, size_t len);

  MemBuffer() = default;

  // Bytes not yet read, and where they start.
  size_t size() const { return buf_.size() - pos_; }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(buf_.data()) + pos_; }

  // Writers append at the end. Integers are stored as their bytes lie in memory (host order).
  void WriteBytes(const void* data, size_t len);
  void WriteString(const std::string& s) { WriteBytes(s.data(), s.size()); }
  void WriteUInt8(uint8_t v) { WriteBytes(&v, 1); }
  void WriteUInt16(uint16_t v) { WriteBytes(&v, 2); }
  void WriteUInt32(uint32_t v) { WriteBytes(&v, 4); }
  void WriteUInt64(uint64_t v) { WriteBytes(&v, 8); }
  // A 32-bit length (host order) followed by the bytes.
  void WriteString2(const std::string& s);
  void WriteString2(const void* data, size_t len);

  // Readers consume from the front. Each returns false, consuming nothing, when too few bytes
  // remain.
  bool ReadBytes(void* out, size_t len);
  bool ReadString(std::string* out, size_t len);
  bool ReadUInt8(uint8_t* v) { return ReadBytes(v, 1); }
  bool ReadUInt16(uint16_t* v) { return ReadBytes(v, 2); }
  bool ReadUInt32(uint32_t* v) { return ReadBytes(v, 4); }
  bool ReadUInt64(uint64_t* v) { return ReadBytes(v, 8); }
  bool ReadString2(std::string* out);

  // Copies up to `len` unread bytes, starting `offset` bytes past the read position, without
  // consuming them. Returns the number copied (0 past the end).
  size_t CopyBytes(void* out, size_t len, size_t offset = 0) const;
  // Drops up to `len` unread bytes; returns how many were dropped.
  size_t Consume(size_t len);
  void Clear();

  // Appends the unread bytes of another buffer (left unchanged) or the used part of a block.
  void AppendBuffer(const MemBuffer& other);
  void AppendBuffer(const Ptr& other);
  void AppendBlock(const Block::Ptr& block);

  // Appends `size` bytes of the file at `path` from `offset`. False (nothing appended) when the
  // file cannot be opened or holds fewer bytes there.
  bool ReadFile(const std::string& path, uint64_t offset, size_t size);

  // The unread bytes as a string.
  std::string ToString() const;
  // Hex dump of the first `max_bytes` unread bytes, 16 per line.
  std::string HexDump(size_t max_bytes = 256) const;
  // Writes HexDump() to the log at debug level.
  void DumpData(size_t max_bytes = 256) const;

 private:
  void Compact();
  std::string buf_;
  size_t pos_ = 0;
};

// A byte string that is replaced as a whole (the last value read from a cache, for example).
class SharedBuffer {
 public:
  typedef boost::shared_ptr<SharedBuffer> Ptr;
  static Ptr CreateSharedBuffer() { return Ptr(new SharedBuffer()); }

  void assign(const void* data, size_t len) {
    data_.assign(static_cast<const char*>(data), len);
  }
  void assign(const std::string& s) { data_ = s; }
  void clear() { data_.clear(); }
  const char* data() const { return data_.data(); }
  size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  const std::string& ToString() const { return data_; }

 private:
  std::string data_;
};

}  // namespace qves
