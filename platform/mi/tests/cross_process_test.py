#!/usr/bin/env python3
"""Media memory seen from two processes: a block allocated by one is mapped by its address in
another, both see each other's writes, copies by address cross processes, and addresses handed
out by either never collide. The library is reached through ctypes only."""
import ctypes
import os
import subprocess
import sys
import unittest

LIB = os.environ.get("MI_LIBRARY", "libmi.so")
NOT_FOUND = 0xA0000003
QEMU_USER = os.environ.get("LPR_QEMU_USER", "")  # set when the target's programs run under emulation


def load():
    lib = ctypes.CDLL(LIB)
    lib.MI_SYS_MMA_Alloc.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint64)]
    lib.MI_SYS_MMA_Free.argtypes = [ctypes.c_uint64]
    lib.MI_SYS_Mmap.argtypes = [ctypes.c_uint64, ctypes.c_uint32, ctypes.POINTER(ctypes.c_void_p), ctypes.c_uint8]
    lib.MI_SYS_Munmap.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    lib.MI_SYS_MemcpyPa.argtypes = [ctypes.c_uint64, ctypes.c_uint64, ctypes.c_uint32]
    lib.MI_SYS_MemsetPa.argtypes = [ctypes.c_uint64, ctypes.c_uint32, ctypes.c_uint32]
    for f in ("MI_SYS_MMA_Alloc", "MI_SYS_MMA_Free", "MI_SYS_Mmap", "MI_SYS_Munmap", "MI_SYS_MemcpyPa",
              "MI_SYS_MemsetPa"):
        getattr(lib, f).restype = ctypes.c_int32
    return lib


def status(v):
    return v & 0xFFFFFFFF


def mmap(lib, phy, size):
    vir = ctypes.c_void_p()
    rc = status(lib.MI_SYS_Mmap(phy, size, ctypes.byref(vir), 1))
    return rc, vir.value


def child(args):
    """Runs in the second process: <op> <phy> ..."""
    lib = load()
    op = args[0]
    if op == "check_and_write":
        phy, size = int(args[1], 0), int(args[2])
        rc, vir = mmap(lib, phy, size)
        assert rc == 0, hex(rc)
        data = ctypes.string_at(vir, size)
        assert data == bytes((i * 7) & 0xFF for i in range(size)), "pattern differs"
        # An interior, unaligned address maps the same bytes.
        rc, inner = mmap(lib, phy + 4100, 8)
        assert rc == 0, hex(rc)
        assert ctypes.string_at(inner, 8) == data[4100:4108]
        ctypes.memmove(vir + 10, b"child!", 6)
        lib.MI_SYS_Munmap(inner, 8)
        lib.MI_SYS_Munmap(vir, size)
        # A copy by address inside the first block.
        assert status(lib.MI_SYS_MemcpyPa(phy + 8192, phy + 10, 6)) == 0
        print("ok")
    elif op == "alloc":
        out = []
        for _ in range(int(args[1])):
            phy = ctypes.c_uint64()
            assert status(lib.MI_SYS_MMA_Alloc(None, 4096, ctypes.byref(phy))) == 0
            assert status(lib.MI_SYS_MemsetPa(phy.value, 0x5A5A5A5A, 4096)) == 0
            out.append(hex(phy.value))
        print(" ".join(out))
    elif op == "map":
        rc, _ = mmap(lib, int(args[1], 0), 4096)
        print(hex(rc))


@unittest.skipIf(QEMU_USER, "qemu-user %s: this PC's Python cannot load the target's 32-bit ARM library "
                 "(ctypes)" % QEMU_USER)
class CrossProcess(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ["MI_SHM_DOMAIN"] = "mipy%d" % os.getpid()
        cls.lib = load()

    @classmethod
    def tearDownClass(cls):
        for name in os.listdir("/dev/shm"):
            if name.startswith(os.environ["MI_SHM_DOMAIN"] + "."):
                os.unlink(os.path.join("/dev/shm", name))

    def run_child(self, *args):
        out = subprocess.run([sys.executable, __file__, "--child", *args], capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.strip()

    def alloc(self, size):
        phy = ctypes.c_uint64()
        self.assertEqual(status(self.lib.MI_SYS_MMA_Alloc(None, size, ctypes.byref(phy))), 0)
        return phy.value

    def test_second_process_maps_block_by_address(self):
        size = 3 * 4096
        phy = self.alloc(size)
        rc, vir = mmap(self.lib, phy, size)
        self.assertEqual(rc, 0)
        ctypes.memmove(vir, bytes((i * 7) & 0xFF for i in range(size)), size)
        self.assertEqual(self.run_child("check_and_write", hex(phy), str(size)), "ok")
        self.assertEqual(ctypes.string_at(vir + 10, 6), b"child!")
        self.assertEqual(ctypes.string_at(vir + 8192, 6), b"child!")
        self.lib.MI_SYS_Munmap(vir, size)
        self.assertEqual(status(self.lib.MI_SYS_MMA_Free(phy)), 0)
        # Once freed, the address means nothing to anybody.
        self.assertEqual(int(self.run_child("map", hex(phy)), 16), NOT_FOUND)

    def test_addresses_from_both_processes_never_collide(self):
        mine = [self.alloc(4096) for _ in range(4)]
        theirs = [int(p, 16) for p in self.run_child("alloc", "4").split()]
        self.assertEqual(len(set(mine) | set(theirs)), 8)
        # The child's blocks outlive it, with its writes.
        for p in theirs:
            rc, vir = mmap(self.lib, p, 4096)
            self.assertEqual(rc, 0)
            self.assertEqual(ctypes.string_at(vir, 4), b"ZZZZ")
            self.lib.MI_SYS_Munmap(vir, 4096)
        for p in mine + theirs:
            self.assertEqual(status(self.lib.MI_SYS_MMA_Free(p)), 0)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2:])
    else:
        unittest.main()
