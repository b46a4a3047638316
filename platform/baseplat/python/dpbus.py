"""Client of the camera's local message bus, for tests and people (standard library only).

    import dpbus
    with dpbus.DpBus("127.0.0.1", 6101, "my_tool") as bus:
        bus.listen("SYS_SRV_IP_CHANGED")                # notifications (and request copies)
        bus.listen("MY_REQUEST", answer=True)           # this client answers MY_REQUEST
        bus.notify("SOME_NOTIFY", b'{"type":"x"}')
        reply = bus.request("AVS_REQUEST_MESSAGE", '{"type":"req_media_base_info"}', 5000)
        msg = bus.receive(timeout=1.0)                  # a Message, or None
        if msg is not None and msg.expects_response:
            bus.respond(msg, b'{"state":200}')

The frame layout is described in docs/bus-protocol.md.
"""

import queue
import socket
import struct
import threading

MAGIC = 0x44504231
VERSION = 1
HEADER = struct.Struct(">IBBBBHhIIIII")
HEADER_SIZE = HEADER.size  # 32
MAX_METHOD = 255
MAX_BODY = 32 << 20

HELLO, WELCOME, LISTEN, UNLISTEN, ACK, NOTIFY, REQUEST, DELIVER, RESPONSE, REPLY = range(1, 11)
FLAG_ANSWER = 0x01       # LISTEN
FLAG_REQUEST = 0x01      # DELIVER: the sender waits for an answer
FLAG_ANSWERER = 0x02     # DELIVER: this client is the one to answer

TYPE_NOTIFY = 0
TYPE_REQUEST = 1

OK = 1
ERR_ARGS = -1
ERR_NOT_CONNECTED = -2
ERR_TIMEOUT = -3
ERR_NO_ANSWERER = -4
ERR_PEER_LOST = -5
ERR_BUSY = -6
ERR_NOT_ANSWERER = -7
ERR_NOT_LISTENING = -8

ERROR_TEXT = {
    ERR_ARGS: "bad arguments",
    ERR_NOT_CONNECTED: "not connected to the hub",
    ERR_TIMEOUT: "no answer in time",
    ERR_NO_ANSWERER: "nobody answers this method",
    ERR_PEER_LOST: "the answering party or the hub went away",
    ERR_BUSY: "too much unsent data",
    ERR_NOT_ANSWERER: "not this client's request to answer",
    ERR_NOT_LISTENING: "not listening to this method",
}


class DpError(Exception):
    """A bus call failed; `code` is one of the ERR_* values."""

    def __init__(self, code, what=""):
        self.code = code
        text = ERROR_TEXT.get(code, "error %d" % code)
        super().__init__("%s: %s" % (what, text) if what else text)


class Message:
    """One message received from the hub."""

    __slots__ = ("method", "msg_id", "type", "session", "data", "expects_response", "_key")

    def __init__(self, method, msg_id, type_, session, data, expects_response, key):
        self.method = method
        self.msg_id = msg_id
        self.type = type_
        self.session = session
        self.data = data
        self.expects_response = expects_response
        self._key = key

    def __repr__(self):
        return "Message(%s, id=%d, type=%d, session=%d, %d bytes%s)" % (
            self.method, self.msg_id, self.type, self.session, len(self.data),
            ", answer expected" if self.expects_response else "")


def _bytes(data):
    if data is None:
        return b""
    if isinstance(data, str):
        return data.encode("utf-8")
    return bytes(data)


def _check_method(method):
    try:
        raw = method.encode("ascii") if isinstance(method, str) else bytes(method)
    except (UnicodeEncodeError, TypeError):
        raise DpError(ERR_ARGS, "method %r" % (method,)) from None
    if not 0 < len(raw) <= MAX_METHOD or any(c <= 0x20 or c >= 0x7F for c in raw):
        raise DpError(ERR_ARGS, "method %r" % (method,))
    return raw


def frame(type_, method=b"", body=b"", flags=0, status=0, seq=0, msg_id=0, session=0,
          timeout_ms=0, magic=MAGIC, version=VERSION, header_len=HEADER_SIZE, body_len=None):
    """Bytes of one frame. The keyword arguments after `timeout_ms` exist to build bad frames."""
    return HEADER.pack(magic, version, header_len, type_, flags, len(method), status, seq, msg_id,
                       session, timeout_ms, len(body) if body_len is None else body_len) \
        + method + body


class DpBus:
    """One connection to the hub. Messages are read by a background thread; receive() hands
    them out in the order the hub sent them. Calls may come from any thread."""

    def __init__(self, host="127.0.0.1", port=6101, name="dpbus.py", connect_timeout=3.0):
        if host in ("0.0.0.0", ""):
            host = "127.0.0.1"
        self._sock = socket.create_connection((host, port), timeout=connect_timeout)
        self._sock.settimeout(None)
        self._sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._send_lock = threading.Lock()
        self._lock = threading.Lock()
        self._waiters = {}
        self._seq = 0
        self._closed = False
        self._messages = queue.Queue()
        self.session = 0
        name_raw = name.encode("utf-8")[:MAX_METHOD]
        self._send(frame(HELLO, name_raw))
        self._reader = threading.Thread(target=self._read_loop, name="dpbus-reader", daemon=True)
        self._reader.start()

    # -- public ---------------------------------------------------------------------------

    def listen(self, method, answer=False, timeout=2.0):
        """Subscribes to `method`; with answer=True as its answering party."""
        raw = _check_method(method)
        status, _ = self._call(lambda seq: frame(LISTEN, raw, flags=FLAG_ANSWER if answer else 0,
                                                 seq=seq), timeout)
        if status != 0:
            raise DpError(status, "listen %s" % method)

    def unlisten(self, method, timeout=2.0):
        raw = _check_method(method)
        status, _ = self._call(lambda seq: frame(UNLISTEN, raw, seq=seq), timeout)
        if status != 0:
            raise DpError(status, "unlisten %s" % method)

    def notify(self, method, data=b"", msg_id=0):
        """Sends a notification to every subscriber of `method`."""
        raw = _check_method(method)
        body = _bytes(data)
        if len(body) > MAX_BODY:
            raise DpError(ERR_ARGS, "body of %d bytes" % len(body))
        self._send(frame(NOTIFY, raw, body, msg_id=msg_id))

    def request(self, method, data=b"", timeout_ms=1000, msg_id=0):
        """Sends a request and returns the answer's bytes; raises DpError on failure."""
        raw = _check_method(method)
        body = _bytes(data)
        if len(body) > MAX_BODY:
            raise DpError(ERR_ARGS, "body of %d bytes" % len(body))
        timeout_ms = int(timeout_ms)
        if timeout_ms <= 0:
            timeout_ms = 5000
        status, answer = self._call(
            lambda seq: frame(REQUEST, raw, body, seq=seq, msg_id=msg_id, timeout_ms=timeout_ms),
            timeout_ms / 1000.0)
        if status <= 0:
            raise DpError(status, "request %s" % method)
        return answer

    def receive(self, timeout=None):
        """The next message, or None on time-out or once the connection is closed."""
        if self._closed and self._messages.empty():
            return None
        try:
            return self._messages.get(timeout=timeout)
        except queue.Empty:
            return None

    def respond(self, message, body=b""):
        """Answers a request received as its answering party."""
        if not message.expects_response:
            raise DpError(ERR_NOT_ANSWERER, "respond")
        data = _bytes(body)
        if len(data) > MAX_BODY:
            raise DpError(ERR_ARGS, "reply of %d bytes" % len(data))
        self._send(frame(RESPONSE, b"", data, seq=message._key))

    @property
    def closed(self):
        return self._closed

    def close(self):
        self._closed = True
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._reader.join(timeout=2.0)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- inside ---------------------------------------------------------------------------

    def _send(self, data):
        if self._closed:
            raise DpError(ERR_NOT_CONNECTED)
        try:
            with self._send_lock:
                self._sock.sendall(data)
        except OSError:
            raise DpError(ERR_NOT_CONNECTED) from None

    def _call(self, make_frame, timeout):
        done = threading.Event()
        slot = [done, ERR_PEER_LOST, b""]
        with self._lock:
            if self._closed:
                raise DpError(ERR_NOT_CONNECTED)
            self._seq = (self._seq + 1) & 0xFFFFFFFF or 1
            seq = self._seq
            self._waiters[seq] = slot
        try:
            self._send(make_frame(seq))
        except DpError:
            with self._lock:
                self._waiters.pop(seq, None)
            raise
        if not done.wait(timeout):
            with self._lock:
                self._waiters.pop(seq, None)
            if not done.is_set():
                return ERR_TIMEOUT, b""
        return slot[1], slot[2]

    def _recv_exact(self, n):
        chunks = []
        while n:
            chunk = self._sock.recv(min(n, 1 << 20))
            if not chunk:
                raise EOFError
            chunks.append(chunk)
            n -= len(chunk)
        return b"".join(chunks)

    def _read_loop(self):
        try:
            while True:
                (magic, version, header_len, type_, flags, method_len, status, seq, msg_id, session,
                 _timeout, body_len) = HEADER.unpack(self._recv_exact(HEADER_SIZE))
                if (magic != MAGIC or version != VERSION or header_len != HEADER_SIZE
                        or method_len > MAX_METHOD or body_len > MAX_BODY):
                    break
                method = self._recv_exact(method_len) if method_len else b""
                body = self._recv_exact(body_len) if body_len else b""
                if type_ == WELCOME:
                    self.session = session
                elif type_ in (ACK, REPLY):
                    with self._lock:
                        slot = self._waiters.pop(seq, None)
                    if slot is not None:
                        slot[1], slot[2] = status, body
                        slot[0].set()
                elif type_ == DELIVER:
                    request = bool(flags & FLAG_REQUEST)
                    self._messages.put(Message(
                        method.decode("ascii", "replace"), msg_id,
                        TYPE_REQUEST if request else TYPE_NOTIFY, session, body,
                        request and bool(flags & FLAG_ANSWERER), seq))
                else:
                    break
        except (EOFError, OSError):
            pass
        # A broken or unreadable stream ends the connection: nothing more can be read from it.
        self._closed = True
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        with self._lock:
            waiters, self._waiters = self._waiters, {}
        for slot in waiters.values():
            slot[1] = ERR_PEER_LOST
            slot[0].set()
        self._messages.put(None)
