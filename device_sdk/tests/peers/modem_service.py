#!/usr/bin/python3
"""Modem service stand-in for the 4G tests, on the System V message queues (libc via ctypes).

usage: modem_service.py post-status SIGNAL LINK ICCID   post one status message (type 1)
       modem_service.py post-gps GGA VTG                 post one GPS message (type 3)
       modem_service.py answer-imei IMEI                 wait up to 5 s for a request (type 2), answer (type 4)
       modem_service.py read-nat                         print every waiting NAT message, one a line
Modem messages carry 260 bytes behind the type: a 32-bit word and 256 data bytes.
"""
import ctypes
import struct
import sys
import time

libc = ctypes.CDLL(None, use_errno=True)
IPC_CREAT, IPC_NOWAIT = 0o1000, 0o4000
MODEM_KEY, NAT_KEY = 0x223340, 0x223360


class Msg(ctypes.Structure):
    _fields_ = [("type", ctypes.c_long), ("body", ctypes.c_ubyte * 260)]


def queue(key):
    q = libc.msgget(key, IPC_CREAT | 0o666)
    if q < 0:
        sys.exit("msgget failed")
    return q


def send(q, mtype, body):
    m = Msg()
    m.type = mtype
    ctypes.memmove(m.body, body.ljust(260, b"\0"), 260)
    if libc.msgsnd(q, ctypes.byref(m), 260, IPC_NOWAIT) != 0:
        sys.exit("msgsnd failed")


def recv(q, mtype, size=260):
    m = Msg()
    n = libc.msgrcv(q, ctypes.byref(m), size, mtype, IPC_NOWAIT)
    return None if n < 0 else bytes(m.body)[:n]


def main():
    cmd = sys.argv[1]
    if cmd == "post-status":
        status = struct.pack("<iiii16si64s", int(sys.argv[2]), int(sys.argv[3]), 2, 1, b"", 5, sys.argv[4].encode())
        assert len(status) == 100
        send(queue(MODEM_KEY), 1, struct.pack("<i", 0) + status)
    elif cmd == "post-gps":
        send(queue(MODEM_KEY), 3, struct.pack("<i", 0) + sys.argv[2].encode().ljust(128, b"\0") + sys.argv[3].encode())
    elif cmd == "answer-imei":
        q = queue(MODEM_KEY)
        deadline = time.time() + 5
        while time.time() < deadline:
            if recv(q, 2) is not None:
                send(q, 4, struct.pack("<i", 0) + sys.argv[2].encode())
                return
            time.sleep(0.01)
        sys.exit("no IMEI request")
    elif cmd == "read-nat":
        q = queue(NAT_KEY)
        while True:
            body = recv(q, 0, 68)
            if body is None:
                break
            word, = struct.unpack("<i", body[:4])
            print("%d %s" % (word, body[4:68].rstrip(b"\0").decode()))


if __name__ == "__main__":
    main()
