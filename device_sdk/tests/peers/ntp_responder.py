#!/usr/bin/python3
"""Small NTP responder for the SNTP tests.

usage: ntp_responder.py READY_FILE LOG_FILE ADDR=MODE ...
Serves UDP port 123 on every ADDR (IPv4 or IPv6 text) and answers each request as MODE says:
  right        the current time
  skew:N       the current time plus N seconds
  late:S       the current time, S seconds late
  otherport    the current time, sent from another port
  badorigin    the current time, with an origin time that is not the request's
  short        a 36-byte answer
  silent       nothing
Each request is logged as "ADDR HEX-OF-REQUEST". READY_FILE is written once all are bound.
"""
import select
import socket
import struct
import sys
import threading
import time

NTP_OFFSET = 2208988800


def answer(request, skew, mode):
    now = time.time() + skew
    secs = int(now) + NTP_OFFSET
    frac = int((now % 1) * (1 << 32))
    origin = request[40:48]
    if mode == "badorigin":
        origin = bytes(b ^ 0x5A for b in origin)
    pkt = bytes([0x1C, 2, request[2], 0xEC]) + bytes(8) + b"LOCL" + struct.pack(">II", secs - 10, 0)
    pkt += origin + struct.pack(">II", secs, frac) + struct.pack(">II", secs, frac)
    assert len(pkt) == 48
    return pkt[:36] if mode == "short" else pkt


def main():
    ready, log = sys.argv[1], sys.argv[2]
    socks = {}
    for entry in sys.argv[3:]:
        addr, mode = entry.rsplit("=", 1)
        fam = socket.AF_INET6 if ":" in addr else socket.AF_INET
        s = socket.socket(fam, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((addr, 123))
        socks[s] = (addr, mode, fam)
    with open(ready, "w") as f:
        f.write("ready\n")
    while True:
        r, _, _ = select.select(list(socks), [], [])
        for s in r:
            data, peer = s.recvfrom(2048)
            addr, mode, fam = socks[s]
            with open(log, "a") as f:
                f.write("%s %s\n" % (addr, data.hex()))
            if mode == "silent" or len(data) < 48:
                continue
            skew = float(mode.split(":")[1]) if mode.startswith("skew:") else 0.0
            pkt = answer(data, skew, mode)
            if mode.startswith("late:"):
                delay = float(mode.split(":")[1])
                threading.Timer(delay, s.sendto, (pkt, peer)).start()
            elif mode == "otherport":
                o = socket.socket(fam, socket.SOCK_DGRAM)
                o.bind((addr, 0))
                o.sendto(pkt, peer)
                o.close()
            else:
                s.sendto(pkt, peer)


if __name__ == "__main__":
    main()
