/* Internal steps of the frame that other families use (not exported). */
#ifndef QVDEV_FRAME_H
#define QVDEV_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flash type from the kernel command line: 0 NAND, 2 eMMC, -1 unknown. */
int _get_board_lewLevel_Flash_type(void);
/* Reads the 768-byte device record (under semaphore 0); the static record or NULL. */
unsigned char *Qv_DeviceSDK_GetQvHwInfoNew(void);
/* Maps [addr, addr + len) of physical memory; the address of addr, or NULL. */
void *memmap(uint32_t addr, uint32_t len);
/* Writes /tmp/drv_ver; 0 or -1. */
int _create_devicesdk_ver_file(void);

#ifdef __cplusplus
}
#endif

#endif
