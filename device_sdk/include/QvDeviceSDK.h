/* The device SDK: every family header that this build has. */
#ifndef QV_DEVICESDK_H
#define QV_DEVICESDK_H

#include "QvDeviceSDK_init.h"

#if __has_include("QvDeviceSDK_Gpio.h")
#include "QvDeviceSDK_Gpio.h"
#endif
#if __has_include("QvDeviceSDK_Led.h")
#include "QvDeviceSDK_Led.h"
#endif
#if __has_include("QvDeviceSDK_Motor.h")
#include "QvDeviceSDK_Motor.h"
#endif
#if __has_include("QvDeviceSDK_Rtc.h")
#include "QvDeviceSDK_Rtc.h"
#endif
#if __has_include("QvDeviceSDK_TTY.h")
#include "QvDeviceSDK_TTY.h"
#endif
#if __has_include("QvDeviceSDK_LLLog.h")
#include "QvDeviceSDK_LLLog.h"
#endif
#if __has_include("QvDeviceSDK_PanTilt.h")
#include "QvDeviceSDK_PanTilt.h"
#endif
#if __has_include("QvDeviceSDK_Eth.h")
#include "QvDeviceSDK_Eth.h"
#endif
#if __has_include("QvDeviceSDK_Wifi.h")
#include "QvDeviceSDK_Wifi.h"
#endif
#if __has_include("QvDeviceSDK_4G.h")
#include "QvDeviceSDK_4G.h"
#endif
#if __has_include("QvDeviceSDK_Flash.h")
#include "QvDeviceSDK_Flash.h"
#endif
#if __has_include("QvDeviceSDK_Disk.h")
#include "QvDeviceSDK_Disk.h"
#endif
#if __has_include("QvDeviceSDK_BleSPP.h")
#include "QvDeviceSDK_BleSPP.h"
#endif
#if __has_include("QvDeviceSDK_BlueTooth.h")
#include "QvDeviceSDK_BlueTooth.h"
#endif

#endif
