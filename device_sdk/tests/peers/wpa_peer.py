#!/usr/bin/python3
"""wpa_supplicant control socket stand-in for the Wi-Fi tests.

usage: wpa_peer.py READY_FILE LOG_FILE MODE_FILE
Serves the unix datagram socket /tmp/wpa_supplicant/wlan0. Every command is logged as one line.
MODE_FILE holds what the next connect does: connected, wrongkey, tempdisabled or notfound, and
optionally a second word, the wpa_state that STATUS reports (default COMPLETED). An unsolicited
event precedes every answer, as a real wpa_supplicant may send them at any time.
"""
import os
import socket
import sys
import time

ready, log, mode_file = sys.argv[1:4]
path = "/tmp/wpa_supplicant/wlan0"
os.makedirs(os.path.dirname(path), exist_ok=True)
if os.path.exists(path):
    os.unlink(path)
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
networks = 0
with open(ready, "w") as f:
    f.write("ready\n")


def mode():
    try:
        words = open(mode_file).read().split()
    except OSError:
        words = []
    return (words + ["connected", "COMPLETED"])[:2] if words else ["connected", "COMPLETED"]


def events(result):
    if result == "connected":
        return ["<3>CTRL-EVENT-SCAN-RESULTS", "<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:01 completed"]
    if result == "wrongkey":
        return ["<3>WPA: 4-Way Handshake failed - pre-shared key may be incorrect"]
    if result == "tempdisabled":
        return ['<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid="x" auth_failures=1 duration=10']
    if result == "notfound":
        return ["<3>CTRL-EVENT-SCAN-RESULTS"] * 6
    return []


while True:
    data, peer = s.recvfrom(4096)
    cmd = data.decode("latin-1")
    with open(log, "a") as f:
        f.write(cmd.replace("\n", "\\n") + "\n")
    result, state = mode()
    if cmd == "LIST_NETWORKS":
        answer = "network id / ssid / bssid / flags\n" + ("0\tx\tany\t[DISABLED]\n" if networks else "")
    elif cmd == "ADD_NETWORK":
        networks = 1
        answer = "0\n"
    elif cmd == "STATUS":
        answer = "bssid=02:00:00:00:00:01\nssid=x\nwpa_state=%s\n" % state
    elif cmd.startswith(("SET_NETWORK 0 ", "ENABLE_NETWORK 0", "DISABLE_NETWORK ")) or cmd == "ATTACH":
        answer = "OK\n"
    else:
        answer = "FAIL\n"
    s.sendto(b"<2>CTRL-EVENT-BSS-ADDED 0 02:00:00:00:00:01", peer)
    s.sendto(answer.encode(), peer)
    if cmd == "ATTACH":
        time.sleep(0.05)
        for e in events(result):
            s.sendto(e.encode(), peer)
