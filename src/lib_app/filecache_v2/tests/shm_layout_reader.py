#!/usr/bin/python3
"""Reads the shared-memory containers with nothing but ctypes and struct.

Usage: shm_layout_reader.py RING_KEY QUEUE_KEY MAP_BASE  (a "-" skips that part)

Attaches each System V segment read-only, checks every head field and record
against the documented byte layout, and prints what it found as JSON:
  {"ring": {...}, "queue": {...}, "map": {...}}
Any layout mismatch ends the script with a message and exit status 1.
"""
import ctypes
import json
import struct
import sys
import zlib

SHM_RDONLY = 0o10000

libc = ctypes.CDLL(None, use_errno=True)
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmget.restype = ctypes.c_int
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmdt.argtypes = [ctypes.c_void_p]
libc.shmdt.restype = ctypes.c_int


class LayoutError(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise LayoutError(what)


def segment(name):
    """Bytes and permission bits of the segment named by a hex key text."""
    key = int(name, 16)
    ckey = key - (1 << 32) if key >= (1 << 31) else key
    shmid = libc.shmget(ckey, 0, 0)
    expect(shmid >= 0, "shmget %s: errno %d" % (name, ctypes.get_errno()))
    size = perms = None
    with open("/proc/sysvipc/shm") as f:
        next(f)
        for line in f:
            cols = line.split()
            if int(cols[1]) == shmid:
                perms, size = int(cols[2], 8), int(cols[3])
    expect(size is not None, "segment %s not listed" % name)
    addr = libc.shmat(shmid, None, SHM_RDONLY)
    expect(addr not in (None, ctypes.c_void_p(-1).value), "shmat %s" % name)
    try:
        data = ctypes.string_at(addr, size)
    finally:
        libc.shmdt(addr)
    return data, perms & 0o777


def ring_bytes(area, off, n):
    d = len(area)
    first = min(n, d - off)
    return area[off:off + first] + area[:n - first]


def read_ring(name):
    seg, perms = segment(name)
    (magic, r0, ver, head_size, next_seq, rd, wr, ctime, n, d) = struct.unpack_from("<8sHHIQQQQQQ", seg, 0)
    expect(magic == b"SyncBuf\0", "ring magic %r" % magic)
    expect((r0, ver, head_size) == (0, 1, 128), "ring version/head size")
    expect(len(seg) == 128 + 4 * n + d and d % 8 == 0, "ring size")
    # Bytes 64..127: the writers' lock ("LOCK" once its mutex at 72 is set up), otherwise zero.
    expect(seg[64:68] in (b"LOCK", bytes(4)) and seg[68:72] == bytes(4) and seg[120:128] == bytes(8),
           "ring head lock bytes")
    expect(next_seq >> 32 == ctime or next_seq >> 32 >= ctime, "sequence origin")
    index = struct.unpack_from("<%dI" % n, seg, 128)
    area = seg[128 + 4 * n:]
    records = []
    pos = rd
    steps = 0
    while pos != wr:
        steps += 1
        expect(steps <= d // 32, "ring walk does not end")
        expect(pos % 8 == 0 and d - pos >= 24, "record head position %d" % pos)
        mark, _, length, seq, sec, usec = struct.unpack_from("<HHIQII", area, pos)
        expect(mark == 0x57C0, "head mark at %d" % pos)
        padded = (length + 7) & ~7
        payload = ring_bytes(area, (pos + 24) % d, length)
        tail = (pos + 24 + padded) % d
        tmark, _, tlen = struct.unpack_from("<HHI", area, tail)
        expect(tmark == 0x57C1 and tlen == length, "tail at %d" % tail)
        expect(index[seq % n] * 8 == pos, "index word of seq %d" % seq)
        if records:
            expect(seq == records[-1]["seq"] + 1, "sequence gap")
        records.append({"seq": seq, "sec": sec, "usec": usec, "data": payload.hex()})
        pos = (pos + padded + 32) % d
        if d - pos < 24:
            pos = 0
    if records:
        expect(records[-1]["seq"] + 1 == next_seq, "next sequence number")
    return {"perms": perms, "data_size": d, "index_num": n, "next_seq": next_seq, "create_time": ctime,
            "records": records}


def read_queue(name):
    seg, perms = segment(name)
    (magic, r0, ver, head_size, align, r1, head, tail, ctime, dsize) = struct.unpack_from("<8sHHIIIQQQQ", seg, 0)
    expect(magic == b"Queue\0\0\0", "queue magic %r" % magic)
    expect((r0, ver, head_size, align, r1) == (0, 1, 128, 64, 0), "queue head fields")
    expect(seg[56:128] == bytes(72), "queue reserved bytes")
    expect(len(seg) == 128 + dsize and dsize % 64 == 0, "queue size")
    area = seg[128:]
    records = []
    pos = head
    while pos != tail:
        tag, kind, zero, length = struct.unpack_from("<HBBI", area, pos)
        expect(tag == 0x9CEC and zero == 0, "node tag at %d" % pos)
        if kind == 2:
            expect(length == dsize - pos - 8, "wrap node length")
            pos = 0
            continue
        expect(kind == 1, "node type %d" % kind)
        records.append(area[pos + 8:pos + 8 + length].hex())
        pos += (length + 71) & ~63
        expect(pos < dsize, "node runs past the area")
    return {"perms": perms, "data_size": dsize, "records": records}


def is_prime(v):
    if v < 2:
        return False
    i = 2
    while i * i <= v:
        if v % i == 0:
            return False
        i += 1
    return True


def read_map(base):
    table, tperms = segment(base + "0")
    links, lperms = segment(base + "1")
    (magic, r0, ver, hsize, nsize, nodes, b0, ratio, rows, maxrow, ctime) = struct.unpack_from(
        "<8sHHIIIIIIIQ", table, 0)
    expect(magic == b"HashTab2", "hash magic %r" % magic)
    expect((r0, ver, hsize, nsize, ratio) == (0, 1, 112, 16, 60), "hash head fields")
    expect(len(table) == 112 + 16 * nodes, "hash size")
    primes, starts, bound, total = [], [], b0, 0
    while bound > 1 and len(primes) < rows:
        p = bound
        while not is_prime(p):
            p -= 1
        primes.append(p)
        starts.append(total)
        total += bound
        bound = bound * ratio // 100
    expect(len(primes) == rows and total == nodes, "hash rows")

    (lmagic, lr0, lver, lhsize, k, m, free_head, last_id, free_num, used, total_bytes, lctime) = struct.unpack_from(
        "<8sHHIIIIIIIQQ", links, 0)
    expect(lmagic == b"LinkTab\0", "link magic %r" % lmagic)
    expect((lr0, lver, lhsize) == (0, 1, 120), "link head fields")
    expect(len(links) == 120 + m * k, "link size")

    def block(i):
        return 120 + i * k

    def value(first, buf_id):
        nxt, bid, length, crc = struct.unpack_from("<IIII", links, block(first))
        expect(bid == buf_id | 0x80000000, "first block id")
        first_part = links[block(first) + 16:block(first) + 16 + min(length, k - 16)]
        expect(zlib.crc32(first_part) == crc, "crc of value %d" % buf_id)
        out, left, count = first_part, length - len(first_part), 1
        while left > 0:
            expect(0 < nxt < m, "chain ends early")
            nnext, nid = struct.unpack_from("<II", links, block(nxt))
            expect(nid == buf_id, "block id in chain")
            take = min(left, k - 8)
            out += links[block(nxt) + 8:block(nxt) + 8 + take]
            left -= take
            nxt = nnext
            count += 1
        expect(nxt == 0 and count == (length + k - 1) // (k - 8), "block count")
        return out, count

    entries, blocks_used, bytes_used = {}, 0, 0
    for r in range(rows):
        for c in range(primes[r]):
            key, first, buf_id = struct.unpack_from("<QII", table, 112 + 16 * (starts[r] + c))
            if first == 0 and buf_id == 0:
                continue
            expect(key % (1 << 32) % primes[r] == c, "key %d in the wrong node" % key)
            data, count = value(first, buf_id)
            entries[str(key)] = data.hex()
            blocks_used += count
            bytes_used += len(data)
    free, i = 0, free_head
    while i != 0:
        expect(i < m and free < m, "free list")
        free += 1
        i = struct.unpack_from("<I", links, block(i))[0]
    expect(free == free_num and free + blocks_used == m - 1, "free block count")
    expect(used == len(entries) and total_bytes == bytes_used, "usage counters")
    return {"perms": [tperms, lperms], "rows": primes, "nodes": nodes, "block_size": k, "blocks": m,
            "entries": entries}


def main():
    try:
        out = {}
        for part, reader, arg in (("ring", read_ring, sys.argv[1]), ("queue", read_queue, sys.argv[2]),
                                  ("map", read_map, sys.argv[3])):
            if arg != "-":
                out[part] = reader(arg)
    except LayoutError as e:
        print("layout mismatch: %s" % e, file=sys.stderr)
        return 1
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
