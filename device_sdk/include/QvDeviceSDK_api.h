/* Export marker of the device SDK. The library is built with hidden visibility; every
 * function and data symbol of the public interface carries QVDEVSDK_API. */
#ifndef QV_DEVICESDK_API_H
#define QV_DEVICESDK_API_H

#define QVDEVSDK_API __attribute__((visibility("default")))

#endif
