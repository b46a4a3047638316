/* Media SDK stand-in: basic types and status codes shared by every module. */
#ifndef MI_COMMON_H
#define MI_COMMON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t MI_S32;
typedef uint32_t MI_U32;
typedef uint16_t MI_U16;
typedef uint8_t MI_U8;
typedef uint64_t MI_U64;
typedef uint64_t MI_PHY; /* synthetic physical address of media memory */
typedef uint8_t MI_BOOL;

#define MI_SUCCESS 0
/* Failures; every call returns one of these or MI_SUCCESS. */
#define MI_ERR_ILLEGAL_PARAM ((MI_S32)0xA0000001)  /* argument out of range or null */
#define MI_ERR_NO_MEM ((MI_S32)0xA0000002)         /* no media memory or table slot left */
#define MI_ERR_NOT_FOUND ((MI_S32)0xA0000003)      /* address or mapping unknown */
#define MI_ERR_NOT_SUPPORT ((MI_S32)0xA0000004)    /* pixel format or mode not handled */
#define MI_ERR_BUSY ((MI_S32)0xA0000005)           /* handle already in use */
#define MI_ERR_UNEXIST ((MI_S32)0xA0000006)        /* handle not created */
#define MI_ERR_SYS ((MI_S32)0xA0000007)            /* operating-system call failed */
#define MI_ERR_INJECTED ((MI_S32)0xA00000FF)       /* default code of an injected failure */

#ifdef __cplusplus
}
#endif

#endif
