#include "net_internal.h"
#include "qves/mem_buffer.h"

namespace qves {
namespace net {

boost::shared_ptr<MemBuffer> MakeBuffer(const char* data, size_t len) {
  return MemBuffer::CreateMemBuffer(data, len);
}

size_t CopyBuffer(const MemBuffer& buf, std::string* out) {
  out->append(reinterpret_cast<const char*>(buf.data()), buf.size());
  return RawBlocks(buf.size());
}

}  // namespace net
}  // namespace qves
