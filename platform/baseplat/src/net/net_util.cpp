#include "net_internal.h"
#include "qves/event_service.h"

namespace qves {
namespace net {

void PostToService(EventService* service, std::function<void()> fn) {
  if (service) service->PostTask(std::move(fn));
}

}  // namespace net
}  // namespace qves
