"""`ptzhost serve` on a real pseudo-terminal, for the console's tests and
its load benchmark: the line's far end (every frame as it arrives), the
HTTP API, the event stream, a small WebSocket client, and the load of idle
connections, event streams and slow heads; and the JSON API of a serve
that another harness started (ServeApi).

Nothing here sleeps and hopes: every wait is for an event (a frame on the
line, a line of output, an answer, a closed socket) with a generous bound.
"""
import base64
import http.client
import json
import os
import queue
import resource
import select
import selectors
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import termios
import threading
import time
import urllib.request

from ptzsupport import TIMEOUT, console_url, output_line
# The console's tests reach these through this module too (h.STOP, ...).
from ptzsupport import STOP, frame, hexed, stop_frame  # noqa: F401


def has_onvif(ptzhost):
    """Whether serve was built with its ONVIF front end."""
    usage = subprocess.run([ptzhost, "serve", "--help"], capture_output=True,
                           text=True, timeout=TIMEOUT, check=False).stdout
    return "--onvif" in usage


def goto_frame(address, preset):
    return frame(address, 0, 0x07, 0, preset)


def is_move(hex_frame):
    """A standard frame with a direction or lens bit: not a stop, not an
    extended command."""
    b = bytes.fromhex(hex_frame)
    return b[3] & 1 == 0 and (b[2] | b[3]) != 0


class Line:
    """The far end of a pseudo-terminal; the server writes to its near end
    (the path). Every frame that arrives is queued with its arrival time."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.frames = queue.Queue()
        self.closed = False
        # The reader is woken and gone before the descriptors close, so
        # that it never reads from another file given the same number.
        self.wake_read, self.wake_write = os.pipe()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        pending = b""
        while True:
            ready, _, _ = select.select([self.master, self.wake_read], [], [])
            if self.wake_read in ready:
                return
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic()
            pending += data
            while len(pending) >= 8:
                start = pending.find(b"\xA0")
                if start < 0:
                    pending = b""
                    break
                pending = pending[start:]
                if len(pending) < 8:
                    break
                self.frames.put((now, hexed(pending[:8])))
                pending = pending[8:]

    def next(self, timeout=TIMEOUT):
        try:
            return self.frames.get(timeout=timeout)[1]
        except queue.Empty:
            raise AssertionError("no frame on the line in %d s" % timeout)

    def until(self, hex_frame):
        """Every frame up to and including the first with these bytes."""
        seen = []
        while True:
            seen.append(self.next())
            if seen[-1] == hex_frame:
                return seen

    def stall(self):
        """The far end stops taking bytes: a write on the line blocks."""
        termios.tcflow(self.slave, termios.TCOOFF)

    def close(self):
        if not self.closed:
            self.closed = True
            os.write(self.wake_write, b"x")
            self.reader.join(TIMEOUT)
            for fd in (self.master, self.slave, self.wake_read,
                       self.wake_write):
                os.close(fd)


class PulledLine:
    """A line at a name of its own, whose adapter can be pulled out and
    plugged back in: a new pseudo-terminal at the same name."""

    def __init__(self):
        self.folder = tempfile.mkdtemp()
        self.path = os.path.join(self.folder, "line")
        self.line = Line()
        os.symlink(self.line.path, self.path)

    def pull(self):
        self.line.close()

    def plug(self):
        self.line = Line()
        os.symlink(self.line.path, self.path + ".new")
        os.rename(self.path + ".new", self.path)

    def close(self):
        self.line.close()
        os.unlink(self.path)
        os.rmdir(self.folder)


def until_line(events, state):
    """The event stream's events up to the line's change to this state."""
    return events.until(lambda e: e["type"] == "line" and e["state"] == state)


class DeviceServer:
    """A serial device server the test plays, raw (tcp://) or RFC 2217
    (rfc2217://): it takes one connection at a time, answers the RFC 2217
    set-up and every query as a server does (the setting in effect), and
    queues each frame it reads as (connection number, frame). Paused, it
    reads nothing: the kernel takes bytes until its receive buffer is full
    (`receive_buffer`: what the test asks for, 1 for the smallest the
    kernel allows; then the size in effect, as the kernel counts it)."""

    COM_PORT = 44
    IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253

    def __init__(self, telnet, receive_buffer=None):
        self.telnet = telnet
        self.listener = socket.socket()
        if receive_buffer:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF,
                                     receive_buffer)
        self.receive_buffer = self.listener.getsockopt(socket.SOL_SOCKET,
                                                       socket.SO_RCVBUF)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.url = "%s://127.0.0.1:%d" % (
            "rfc2217" if telnet else "tcp", self.listener.getsockname()[1])
        self.frames = queue.Queue()
        self.reading = threading.Event()
        self.reading.set()
        self.paused = threading.Event()
        self.dropping = threading.Event()
        self.dropped = threading.Event()
        self.closed = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        number = 0
        while not self.closed:
            ready, _, _ = select.select([self.listener], [], [], 0.05)
            if not ready:
                continue
            sock, _ = self.listener.accept()
            number += 1
            try:
                self.carry(sock, number)
            except OSError:
                pass  # reset by the host
            finally:
                sock.close()

    def carry(self, sock, number):
        data = bytearray()
        pending = b""
        while not self.closed:
            if self.dropping.is_set():
                self.dropping.clear()
                self.dropped.set()
                return
            if not self.reading.is_set():
                self.paused.set()
                self.reading.wait(0.05)
                continue
            ready, _, _ = select.select([sock], [], [], 0.05)
            if not ready:
                continue
            chunk = sock.recv(4096)
            if not chunk:
                return
            pending += chunk
            pending = self.answer(sock, pending, data)
            while len(data) >= 8:
                start = data.find(0xA0)
                if start < 0:
                    data.clear()
                    break
                del data[:start]
                if len(data) < 8:
                    break
                self.frames.put((number, hexed(data[:8])))
                del data[:8]

    def answer(self, sock, pending, data):
        """Takes the telnet commands out of what came, answering them; the
        rest is data. Returns what is not whole yet."""
        if not self.telnet:
            data += pending
            return b""
        i = 0
        while i < len(pending):
            byte = pending[i]
            if byte != self.IAC:
                data.append(byte)
                i += 1
                continue
            if i + 1 >= len(pending):
                return pending[i:]
            verb = pending[i + 1]
            if verb == self.IAC:
                data.append(self.IAC)
                i += 2
            elif verb == self.SB:
                end = pending.find(bytes([self.IAC, self.SE]), i)
                if end < 0:
                    return pending[i:]
                command, value = pending[i + 3], pending[i + 4:end]
                if command == 1 and value == b"\0\0\0\0":
                    value = struct.pack("!I", 4800)  # the query's answer
                sock.sendall(bytes([self.IAC, self.SB, self.COM_PORT,
                                    command + 100]) + value +
                             bytes([self.IAC, self.SE]))
                i = end + 2
            else:
                if i + 2 >= len(pending):
                    return pending[i:]
                if verb == self.WILL and pending[i + 2] == self.COM_PORT:
                    sock.sendall(bytes([self.IAC, self.DO, self.COM_PORT]))
                i += 3
        return b""

    def next(self, timeout=TIMEOUT):
        try:
            return self.frames.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no frame at the device server in %d s" %
                                 timeout)

    def pause(self):
        """Once it returns, nothing more is read."""
        self.paused.clear()
        self.reading.clear()
        if not self.paused.wait(TIMEOUT):
            raise AssertionError("the device server did not pause")

    def resume(self):
        self.reading.set()

    def drop(self):
        """Closes the connection it carries and takes the next; once it
        returns, the host's is gone."""
        self.dropped.clear()
        self.dropping.set()
        if not self.dropped.wait(TIMEOUT):
            raise AssertionError("the device server did not drop the "
                                 "connection")

    def close(self):
        self.closed = True
        self.reading.set()
        self.thread.join(TIMEOUT)
        self.listener.close()


class Serve:
    """A running `ptzhost serve`; its standard error is kept. Over TLS
    (an https address printed), `fingerprint` is the one it printed and
    every connection is TLS, the certificate taken as it comes: the tests
    check it by that fingerprint, as a user does."""

    def __init__(self, ptzhost, *args, device=None, files=None, within=(),
                 log_level=None, env=None, divisor=1, journal=False):
        # `within`: a command that runs the server, such as nsenter's.
        # `env`: its environment (default: this one's). `divisor`: the
        # server's time limits (deadlines, the control socket's silence)
        # divided by it, for a test that waits for one. `journal`: its
        # standard error is named in JOURNAL_STREAM, as systemd names the
        # journal's stream for a service.
        argv = list(within)
        argv += [ptzhost, "serve", "--listen", "127.0.0.1:0"]
        argv += ["--log-level", log_level] if log_level else ["--quiet"]
        argv += ["--device", device] if device else ["--virtual"]
        argv += list(args)

        def limit():
            if files is not None:  # (soft, hard) open files
                resource.setrlimit(resource.RLIMIT_NOFILE, files)

        env = dict(os.environ if env is None else env,
                   PSP_TEST_TIME_DIVISOR=str(divisor))
        stderr = subprocess.PIPE
        if journal:
            read_end, stderr = os.pipe()
            named = os.fstat(stderr)
            env["JOURNAL_STREAM"] = "%d:%d" % (named.st_dev, named.st_ino)
        self.proc = subprocess.Popen(
            argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=stderr, text=True, preexec_fn=limit,
            env=env)
        if journal:
            os.close(stderr)
            self.proc.stderr = os.fdopen(read_end)
        self.stderr = []
        self.stderr_changed = threading.Condition()
        url = console_url(self.proc, output_line(self.proc))
        self.port = url.port
        self.host = "127.0.0.1:%d" % self.port
        self.tls = None
        self.fingerprint = None
        if url.scheme == "https":
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            self.tls.check_hostname = False
            self.tls.verify_mode = ssl.CERT_NONE
            # Printed with the first line: already read, or on its way.
            second = self.proc.stdout.readline()
            self.fingerprint = second.split()[-1] if second.startswith(
                "TLS certificate SHA-256 ") else second
        self.stderr_reader = threading.Thread(target=self.keep_stderr,
                                              daemon=True)
        self.stderr_reader.start()

    def keep_stderr(self):
        for line in self.proc.stderr:
            with self.stderr_changed:
                self.stderr.append(line.rstrip("\n"))
                self.stderr_changed.notify_all()

    def stderr_until(self, match, start=0):
        """The lines of standard error from `start` up to and including the
        first that matches."""
        with self.stderr_changed:
            if not self.stderr_changed.wait_for(
                    lambda: any(match(l) for l in self.stderr[start:]),
                    TIMEOUT):
                raise AssertionError("no matching line on standard error in "
                                     "%d s; the last: %r" % (TIMEOUT, self.stderr[-20:]))
            lines = self.stderr[start:]
            return lines[:next(i for i, l in enumerate(lines)
                               if match(l)) + 1]

    def request(self, method, path, body=None, headers=None):
        """(status, decoded JSON or text) on a new connection."""
        if self.tls:
            connection = http.client.HTTPSConnection(
                "127.0.0.1", self.port, timeout=TIMEOUT, context=self.tls)
        else:
            connection = http.client.HTTPConnection("127.0.0.1", self.port,
                                                    timeout=TIMEOUT)
        try:
            sent = dict(headers or {})
            if body is not None and not isinstance(body, (bytes, str)):
                body = json.dumps(body)
                sent.setdefault("Content-Type", "application/json")
            connection.request(method, path, body=body, headers=sent)
            reply = connection.getresponse()
            data = reply.read()
            if "json" in (reply.getheader("Content-Type") or ""):
                return reply.status, json.loads(data)
            return reply.status, data
        finally:
            connection.close()

    def post(self, path, body):
        return self.request("POST", path, body)

    def session(self):
        status, body = self.request("GET", "/api/session")
        assert status == 200, (status, body)
        return body

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port),
                                        timeout=TIMEOUT)
        return self.tls.wrap_socket(sock) if self.tls else sock

    def connect_plain(self):
        """A connection without TLS, whatever the server speaks."""
        return socket.create_connection(("127.0.0.1", self.port),
                                        timeout=TIMEOUT)

    def memory_kib(self, field="VmHWM"):
        """The server's resident memory, now or at its peak, in KiB."""
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise AssertionError("no %s for the server" % field)

    def open_files(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def open_file_limit(self):
        """The server's soft limit on open files, as it now stands."""
        with open("/proc/%d/limits" % self.proc.pid) as limits:
            for line in limits:
                if line.startswith("Max open files"):
                    return int(line.split()[3])
        raise AssertionError("no limit on open files for the server")

    def stop(self, sig=signal.SIGTERM):
        """Its exit status after the signal: 128 + the signal when it
        stopped as it should. Its standard error is then whole."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            status = self.proc.wait(TIMEOUT)
        finally:
            self.proc.stdout.close()
        if not self.stderr_taken():
            raise AssertionError("the server's standard error did not end "
                                 "in %d s after the server did" % TIMEOUT)
        return status

    def stderr_taken(self):
        """Once the server has ended, its last words may still be in the
        pipe: waits until the reader has taken every line, up to the end."""
        self.stderr_reader.join(TIMEOUT)
        return not self.stderr_reader.is_alive()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(TIMEOUT)
        if not self.proc.stdout.closed:
            self.proc.stdout.close()
        self.stderr_taken()  # not closed under the reader
        self.proc.stderr.close()


class ServeApi:
    """The JSON API of a started ptzhost serve whose standard output a
    `Lines` reads (its own harness: on a line of its own, or another
    system's program): the address from the first line it prints, then
    requests from this machine, as the page makes them."""

    timeout = TIMEOUT  # a harness of slower starts (Wine's) sets its own

    def read_address(self):
        url = console_url(self.proc, self.next_line())
        self.base = "%s://%s" % (url.scheme, url.netloc)

    def post(self, path, body):
        """A JSON POST: (status, the answer's JSON)."""
        request = urllib.request.Request(
            self.base + path, data=json.dumps(body).encode(),
            headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(request,
                                    timeout=self.timeout) as response:
            return response.status, json.load(response)

    def get(self, path):
        """A JSON GET."""
        with urllib.request.urlopen(self.base + path,
                                    timeout=self.timeout) as response:
            return json.load(response)


def read_response(sock):
    """(status, headers, body) of one response read from a socket."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("closed before a response: %r" % data)
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return status, headers, body[:length], body[length:]


def closed_by_peer(sock):
    """True once the other side has closed, however much it still sends
    before that (read and dropped)."""
    while True:
        try:
            if not sock.recv(65536):
                return True
        except ConnectionResetError:
            return True


class Events:
    """An event stream, its events read by a thread into a queue."""

    def __init__(self, serve, token=None):
        self.sock = serve.connect()
        path = "/api/events" + ("?token=" + token if token else "")
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" %
                           (path, serve.host)).encode())
        self.events = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        data = b""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                data += chunk
                while b"\n\n" in data:
                    message, _, data = data.partition(b"\n\n")
                    for line in message.decode().split("\n"):
                        if line.startswith("data: "):
                            self.events.put(json.loads(line[6:]))
        except OSError:
            pass
        self.events.put(None)

    def until(self, match):
        """Every event up to and including the first that matches."""
        seen = []
        while True:
            try:
                event = self.events.get(timeout=TIMEOUT)
            except queue.Empty:
                raise AssertionError("no matching event in %d s: %r" %
                                     (TIMEOUT, seen))
            if event is None:
                raise AssertionError("the stream ended: %r" % seen)
            seen.append(event)
            if match(event):
                return seen

    def close(self):
        self.sock.close()


class WebSocket:
    """A WebSocket client as small as the tests need: text messages."""

    def __init__(self, serve, path="/api/socket", origin=None):
        self.sock = serve.connect()
        key = base64.b64encode(os.urandom(16)).decode()
        head = ("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                "Sec-WebSocket-Version: 13\r\n" % (path, serve.host, key))
        if origin:
            head += "Origin: %s\r\n" % origin
        self.sock.sendall((head + "\r\n").encode())
        self.status, _, _, self.pending = read_response(self.sock)

    def send(self, message):
        data = json.dumps(message).encode()
        mask = os.urandom(4)
        if len(data) < 126:
            head = struct.pack("!BB", 0x81, 0x80 | len(data))
        else:
            head = struct.pack("!BBH", 0x81, 0x80 | 126, len(data))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(head + mask + masked)

    def take(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("the socket closed")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def receive(self):
        """The next text message, as JSON."""
        while True:
            first, second = self.take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self.take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self.take(8))[0]
            payload = self.take(length)
            if first & 0x0F == 0x1:
                return json.loads(payload)
            if first & 0x0F == 0x8:
                raise AssertionError("the server closed the socket")

    def until(self, match):
        seen = []
        while True:
            seen.append(self.receive())
            if match(seen[-1]):
                return seen

    def close(self):
        self.sock.close()


class Load:
    """Connections that hold the server: idle ones that never send, event
    streams that never read, and slow heads that send a byte every
    `every` seconds. Each is reopened when the server closes it, so the
    load stays while it runs."""

    def __init__(self, serve, idle=1000, streams=100, slow=100, every=2.0):
        self.serve = serve
        self.counts = {"idle": idle, "stream": streams, "slow": slow}
        self.every = every
        self.socks = {}  # socket -> kind
        self.closed = {"idle": 0, "stream": 0, "slow": 0}
        self.running = True
        self.selector = selectors.DefaultSelector()
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        for kind, count in self.counts.items():
            for _ in range(count):
                self.open(kind)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def open(self, kind):
        sock = socket.create_connection(("127.0.0.1", self.serve.port),
                                        timeout=TIMEOUT)
        if kind == "stream":
            sock.sendall(("GET /api/events HTTP/1.1\r\nHost: %s\r\n\r\n" %
                          self.serve.host).encode())
        sock.setblocking(False)
        with self.lock:
            self.socks[sock] = kind
        # Streams are not read: they only fall behind.
        if kind != "stream":
            self.selector.register(sock, selectors.EVENT_READ)

    def run(self):
        next_byte = time.monotonic() + self.every
        while self.running:
            for key, _ in self.selector.select(0.2):
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    self.reopen(key.fileobj)
            if time.monotonic() >= next_byte:
                next_byte += self.every
                with self.lock:
                    slow = [s for s, k in self.socks.items() if k == "slow"]
                for sock in slow:
                    try:
                        sock.send(b"G")
                    except OSError:
                        self.reopen(sock)

    def reopen(self, sock):
        with self.lock:
            kind = self.socks.pop(sock, None)
            if kind is not None:
                self.closed[kind] += 1
                self.changed.notify_all()
        if kind is not None and kind != "stream":
            self.selector.unregister(sock)
        sock.close()
        if kind is not None and self.running:
            self.open(kind)

    def wait_closed(self, kind, count):
        """Waits until the server has closed `count` of a kind."""
        with self.lock:
            return self.changed.wait_for(
                lambda: self.closed[kind] >= count, TIMEOUT)

    def close(self):
        self.running = False
        self.thread.join(TIMEOUT)
        with self.lock:
            for sock in self.socks:
                sock.close()
            self.socks.clear()
        self.selector.close()


# The largest SOAP request the ONVIF front end takes, and the bodies of
# that size that cost it the most to read before it knows the user.
SOAP_SIZE = 64 * 1024
SOAP_HEAD = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
             '<s:Body><GetStatus xmlns="http://www.onvif.org/ver20/ptz/wsdl"')
SOAP_TAIL = ('><ProfileToken>Profile_1</ProfileToken></GetStatus></s:Body>'
             '</s:Envelope>')


def filled_soap(piece, closing=""):
    """The envelope with `piece(i)` repeated inside it up to SOAP_SIZE
    bytes."""
    room = SOAP_SIZE - len(SOAP_HEAD) - len(SOAP_TAIL) - len(closing)
    parts, used, i = [], 0, 0
    while used + len(piece(i)) <= room:
        parts.append(piece(i))
        used += len(parts[-1])
        i += 1
    return SOAP_HEAD + "".join(parts) + closing + SOAP_TAIL


LARGEST_SOAP = {
    # As many attributes on one element as fit: a start tag that libxml2
    # would take tens of milliseconds over.
    "attributes": lambda: filled_soap(lambda i: " a%d=''" % i),
    # Character references, each decoded: a body read whole.
    "references": lambda: filled_soap(
        lambda i: "&#x41;" if i else "/><z>", "</z><GetStatus"),
    # 126 namespaces of long names declared around 880 prefixed names,
    # each looked up through them: the most the bounds let through.
    "prefixed": lambda: (SOAP_HEAD + "/><d" + "".join(
        " xmlns:p%d='urn:%s%d'" % (i, "u" * 400, i) for i in range(126)) +
        ">" + "".join("<p%d:e/>" % (i % 126) for i in range(880)) +
        "</d><GetStatus" + SOAP_TAIL),
}


def percentile(values, share):
    """The value below which `share` of the values lie, for benchmarks."""
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def raise_own_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
