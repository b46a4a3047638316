"""Client of the camera's configuration store (docs/kvdb-protocol.md).

    import kvdb
    c = kvdb.KvdbClient("kvdb", "127.0.0.1", 6102)
    c.set("net_port", b'{"http":80}')
    c.get("net_port")          # -> bytes, or None when the key is absent
    c.keys()                   # -> sorted list of str
    c.delete("net_port")       # -> True, or False when the key was absent

Failures other than a missing key raise KvdbError (status and text of the server's answer,
status None for a broken connection). Standard library only.
"""

import socket
import struct

MAGIC = 0x4B56
VERSION = 1
HEADER = struct.Struct(">HBBIBBHI")  # request; the answer has the same size
ANSWER = struct.Struct(">HBBIBBHI")
ANSWER_BIT = 0x80

OP_GET, OP_SET, OP_DELETE, OP_LIST, OP_BACKUP, OP_RESET = 1, 2, 3, 4, 5, 6

OK, NOT_FOUND, UNKNOWN_STORE, BAD_KEY, TOO_LARGE, BAD_REQUEST, IO_ERROR = range(7)
STATUS_NAMES = {
    OK: "ok",
    NOT_FOUND: "no such key",
    UNKNOWN_STORE: "unknown store",
    BAD_KEY: "bad key",
    TOO_LARGE: "value too large",
    BAD_REQUEST: "bad request",
    IO_ERROR: "i/o error",
}

DEFAULT_PORT = 6102
RECV_STEP = 64 * 1024


class KvdbError(Exception):
    def __init__(self, status, text):
        super().__init__("%s: %s" % (STATUS_NAMES.get(status, "transport"), text))
        self.status = status
        self.text = text


def _bytes(x):
    return x if isinstance(x, (bytes, bytearray)) else str(x).encode("utf-8")


class KvdbClient:
    """One store on one server; one kept connection, made again when it breaks."""

    def __init__(self, store, host="127.0.0.1", port=DEFAULT_PORT, timeout=3.0):
        self.store = _bytes(store)
        self.host = host
        self.port = port
        self.timeout = timeout
        self._sock = None
        self._seq = 0

    def close(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- operations ------------------------------------------------------------------------

    def get(self, key):
        status, data = self.request(OP_GET, key)
        if status == NOT_FOUND:
            return None
        self._check(status, data)
        return data

    def set(self, key, value):
        status, data = self.request(OP_SET, key, _bytes(value))
        self._check(status, data)

    def delete(self, key):
        status, data = self.request(OP_DELETE, key)
        if status == NOT_FOUND:
            return False
        self._check(status, data)
        return True

    def keys(self):
        status, data = self.request(OP_LIST)
        self._check(status, data)
        return [k.decode("utf-8", "replace") for k in data.split(b"\0") if k]

    def backup(self):
        self._check(*self.request(OP_BACKUP))

    def reset(self):
        self._check(*self.request(OP_RESET))

    # -- frames ----------------------------------------------------------------------------

    @staticmethod
    def _check(status, data):
        if status != OK:
            raise KvdbError(status, data.decode("utf-8", "replace"))

    def request(self, op, key=b"", value=b""):
        """Sends one request; returns (status, payload). Retries once on a kept connection
        that turns out to be broken (the server restarted)."""
        key = _bytes(key)
        value = bytes(_bytes(value))
        # The header's length fields: a name that does not fit is the caller's error, not a crash.
        if len(self.store) > 0xFF or len(key) > 0xFFFF or len(value) > 0xFFFFFFFF:
            raise KvdbError(BAD_REQUEST, "store name, key or value too long for a request")
        for _ in (0, 1):
            fresh = self._sock is None
            if fresh:
                self._connect()
            try:
                return self._exchange(op, key, value)
            except socket.timeout:
                self.close()
                raise KvdbError(None, "no answer in time")
            except (OSError, EOFError) as e:
                self.close()
                if fresh:
                    raise KvdbError(None, str(e) or "connection closed")

    def _connect(self):
        try:
            self._sock = socket.create_connection((self.host, self.port), timeout=self.timeout)
        except OSError as e:
            raise KvdbError(None, "connect: %s" % e)
        self._sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def _exchange(self, op, key, value):
        self._seq = (self._seq + 1) & 0xFFFFFFFF
        head = HEADER.pack(MAGIC, VERSION, op, self._seq, len(self.store), 0, len(key), len(value))
        self._sock.sendall(head + self.store + key + bytes(value))
        magic, ver, aop, seq, status, _, _, length = ANSWER.unpack(self._recv(ANSWER.size))
        if magic != MAGIC or ver != VERSION or aop != (op | ANSWER_BIT) or seq != self._seq:
            self.close()
            raise KvdbError(None, "malformed answer")
        return status, self._recv(length)

    def _recv(self, n):
        buf = bytearray()
        while len(buf) < n:
            # recv() allocates what it is asked for: ask in steps, not the announced length.
            chunk = self._sock.recv(min(n - len(buf), RECV_STEP))
            if not chunk:
                raise EOFError("connection closed by the server")
            buf += chunk
        return bytes(buf)
