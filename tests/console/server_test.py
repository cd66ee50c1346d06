#!/usr/bin/env python3
"""`ptzhost serve` over a real pseudo-terminal, as a page, a script and an
attacker on the same machine use it: every case checks the frames that
reach the line, read at its far end.

To know that everything a case made the server send has gone out, a case
ends by asking for a sentinel (go to preset 77) and reading the line up to
its frame: the line keeps the order, and the server answers only once the
frame is written.

usage: server_test.py PTZHOST [unittest args]
"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from ptzsupport import serve as h

PTZHOST = None
SENTINEL = h.goto_frame(1, 77)
MOVE = {"pan": 1200, "tilt": 0, "zoom": 0}
PAN_RIGHT = "A0 00 00 02 1C 00 AF 11"
CAMERA_2_STOP = h.stop_frame(2)
CAMERA_2_MOVE = "A0 01 00 02 1C 00 AF 10"


class Served(unittest.TestCase):
    """One server on one line for the cases of a class; each case reads
    the line to a sentinel of its own."""

    args = ["--address", "1", "--address", "2"]
    divisor = 1  # the server's time limits divided by it

    @classmethod
    def setUpClass(cls):
        cls.line = h.Line()
        cls.serve = h.Serve(PTZHOST, *cls.args, device=cls.line.path,
                            divisor=cls.divisor)

    @classmethod
    def tearDownClass(cls):
        # Ended as an operator ends it: a sanitizer's report would show in
        # the status, a stop that could not go out on standard error.
        status = cls.serve.stop()
        cls.serve.close()
        cls.line.close()
        if status != 128 + signal.SIGTERM or "did not" in "\n".join(
                cls.serve.stderr):
            raise AssertionError("serve ended with %r: %s" %
                                 (status, "\n".join(cls.serve.stderr)))

    def sent(self):
        """The frames since the last sentinel, up to a new one."""
        status, body = self.serve.post(
            "/api/execute", {"command": 102, "value": 77})
        self.assertEqual(status, 200, body)
        return self.line.until(SENTINEL)[:-1]

    def assertNothingSent(self):
        self.assertEqual(self.sent(), [])

    def raw(self, data):
        """Sends the bytes on a new connection; the first response and
        whether the server then closed the connection."""
        sock = self.serve.connect()
        try:
            sock.sendall(data)
            status, headers, body, _ = h.read_response(sock)
            return status, headers, body, h.closed_by_peer(sock)
        finally:
            sock.close()


class Requests(Served):
    def test_each_command_is_answered_once_its_frames_are_written(self):
        cases = [
            ("move", "/api/move", MOVE, [PAN_RIGHT]),
            ("stop", "/api/move", {"pan": 0, "tilt": 0, "zoom": 0},
             [h.STOP]),
            ("camera 2", "/api/move", dict(MOVE, camera=2), [CAMERA_2_MOVE]),
            ("stop camera 2", "/api/move",
             {"camera": 2, "pan": 0, "tilt": 0, "zoom": 0}, [CAMERA_2_STOP]),
            ("preset", "/api/execute", {"command": 103, "value": 5},
             ["A0 00 00 03 00 05 AF 09"]),
            ("button", "/api/event", {"id": "AUX2", "action": "release"},
             ["A0 00 00 0B 00 02 AF 06"]),
        ]
        for name, path, body, frames in cases:
            with self.subTest(name):
                status, answer = self.serve.post(path, body)
                self.assertEqual((status, answer["result"],
                                  answer["meaning"]), (200, 0, "done"))
                self.assertEqual(self.sent(), frames)

    def test_refused_with_the_reason_and_nothing_sent(self):
        cases = [
            ("pan past 64 bits, once read as pan left 63", "/api/move",
             '{"pan":18446744073709543616,"tilt":0,"zoom":0}', "pan"),
            ("pan past 32 bits", "/api/move",
             '{"pan":2147483648,"tilt":0,"zoom":0}', "32-bit"),
            ("tilt below 32 bits", "/api/move",
             '{"pan":0,"tilt":-2147483649,"zoom":0}', "32-bit"),
            ("a fraction", "/api/move", '{"pan":1.5,"tilt":0,"zoom":0}',
             "integer"),
            ("a number as text", "/api/move", '{"pan":"5","tilt":0,"zoom":0}',
             "integer"),
            ("a field missing", "/api/move", '{"pan":5,"tilt":0}', "zoom"),
            ("a camera past 32 bits", "/api/move",
             '{"camera":4294967297,"pan":5,"tilt":0,"zoom":0}', "camera"),
            ("a NUL in the button's id", "/api/event",
             '{"id":"AUX1\\u0000junk","action":"press"}', "NUL"),
            ("a button the document does not declare", "/api/event",
             '{"id":"AUX9","action":"press"}', "AUX9"),
            ("an unknown action", "/api/event",
             '{"id":"AUX1","action":"hold"}', "press"),
            ("preset 256, once sent as preset 0", "/api/execute",
             '{"command":102,"value":256}', "1-255"),
            ("preset 0", "/api/execute", '{"command":103,"value":0}',
             "1-255"),
            ("a command the driver does not know", "/api/execute",
             '{"command":18,"value":1}', "not recognised"),
            ("a name for going to a preset", "/api/execute",
             '{"command":102,"value":3,"name":"door"}', "storing a preset"),
            ("a preset's name that is not text", "/api/execute",
             '{"command":103,"value":3,"name":7}', "'name' must be a string"),
            ("a preset's name with a line break", "/api/execute",
             '{"command":103,"value":3,"name":"door\\nopen"}',
             "the preset name holds the control character U+000A"),
            ("a preset's name past 64 characters", "/api/execute",
             '{"command":103,"value":3,"name":"%s"}' % ("x" * 65),
             "has 65 characters, more than 64"),
            ("not latched", "/api/toggle", '{"id":"NORTH"}', "latched"),
            ("not an object", "/api/move", "[1,2,3]", "object"),
            ("pan 2^64", "/api/move",
             '{"pan":18446744073709551616,"tilt":0,"zoom":0}',
             "'pan' is outside the 32-bit range"),
            ("pan -2^64", "/api/move",
             '{"pan":-18446744073709551616,"tilt":0,"zoom":0}',
             "'pan' is outside the 32-bit range"),
            ("not JSON", "/api/move", "{pan:", "the body is not JSON"),
            ("invalid UTF-8 in a string", "/api/event",
             b'{"id":"AUX1\xff","action":"press"}',
             "the body is not valid UTF-8 (at byte 11)"),
            ("a raw NUL in a string", "/api/event",
             b'{"id":"AUX1\x00","action":"press"}',
             "the body holds a NUL byte (at byte 11)"),
            ("nested too deep", "/api/move", "[" * 9 + "]" * 9, "nests"),
        ]
        for name, path, body, reason in cases:
            with self.subTest(name):
                status, answer = self.serve.request(
                    "POST", path, body, {"Content-Type": "application/json"})
                self.assertEqual(status, 400, answer)
                self.assertIn(reason, answer["error"])
        self.assertNothingSent()

    def test_an_unknown_camera(self):
        status, _ = self.serve.post("/api/move", dict(MOVE, camera=3))
        self.assertEqual(status, 404)
        self.assertNothingSent()

    def test_pipelined_requests_are_answered_in_order(self):
        def post(body):
            text = json.dumps(body)
            return ("POST /api/move HTTP/1.1\r\nHost: %s\r\n"
                    "Content-Type: application/json\r\nContent-Length: %d"
                    "\r\n\r\n%s" % (self.serve.host, len(text), text))
        data = ("GET /api/session HTTP/1.1\r\nHost: %s\r\n\r\n" %
                self.serve.host + post(MOVE) +
                post({"pan": 0, "tilt": 0, "zoom": 0})).encode()
        sock = self.serve.connect()
        try:
            sock.sendall(data)
            answers = []
            rest = b""
            for _ in range(3):
                reader = _Prefixed(sock, rest)
                status, _, body, rest = h.read_response(reader)
                answers.append((status, json.loads(body)))
        finally:
            sock.close()
        self.assertEqual([status for status, _ in answers], [200, 200, 200])
        self.assertIn("cameras", answers[0][1])
        self.assertEqual(self.sent(), [PAN_RIGHT, h.STOP])

    def frames_taken(self):
        """The frames the server has queued on its line or written, as
        its metrics count them."""
        status, text = self.serve.request("GET", "/metrics")
        self.assertEqual(status, 200, text)
        counted = re.findall(r"^ptzhost_(?:frames_written_total|line_queued_"
                             r"frames)\{[^}]*\} (\d+)$", text.decode(), re.M)
        self.assertTrue(counted, text)
        return sum(int(number) for number in counted)

    def test_a_stop_supersedes_the_move_that_waits_before_it(self):
        # On three connections: the move waits behind the aux frame, and
        # the stop is sent once the server has taken the move (queued or
        # written), so that it truly comes after it. While the move waits
        # the stop replaces it (409); once written, the stop follows it.
        def send(sock, path, body):
            text = json.dumps(body)
            sock.sendall(("POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: "
                          "application/json\r\nContent-Length: %d\r\n\r\n"
                          "%s" % (path, self.serve.host, len(text),
                                  text)).encode())

        before = self.frames_taken()
        aux, move, stop = (self.serve.connect() for _ in range(3))
        try:
            send(aux, "/api/event", {"id": "AUX3", "action": "press"})
            send(move, "/api/move", MOVE)
            deadline = time.monotonic() + h.TIMEOUT
            while self.frames_taken() < before + 2:
                self.assertLess(time.monotonic(), deadline,
                                "the server never took the move")
            send(stop, "/api/move", {"pan": 0, "tilt": 0, "zoom": 0})
            answers = [h.read_response(s)[0] for s in (aux, move, stop)]
        finally:
            for sock in (aux, move, stop):
                sock.close()
        frames = self.sent()
        self.assertEqual(frames[-1], h.STOP, frames)
        if answers[1] == 409:
            self.assertNotIn(PAN_RIGHT, frames)
        else:
            self.assertEqual(answers[1], 200)
            self.assertIn(PAN_RIGHT, frames)
        self.assertEqual((answers[0], answers[2]), (200, 200))

    def test_latched_buttons_toggle_for_every_page(self):
        events = h.Events(self.serve)
        try:
            # The greeting: every latched button of every camera.
            events.until(lambda e: e["type"] == "latched" and
                         e["button"] == "AUX4" and e["camera"] == 2)
            for on, frame in ((True, "A0 00 00 09 00 01 AF 07"),
                              (False, "A0 00 00 0B 00 01 AF 05")):
                status, answer = self.serve.post("/api/toggle", {"id": "AUX1"})
                self.assertEqual((status, answer["on"]), (200, on))
                self.assertEqual(self.sent(), [frame])
                seen = events.until(lambda e: e["type"] == "latched")
                self.assertEqual(seen[-1], {"type": "latched", "camera": 1,
                                            "button": "AUX1", "on": on})
            self.serve.post("/api/toggle", {"camera": 2, "id": "AUX4"})
            self.assertEqual(self.sent(), ["A0 01 00 09 00 04 AF 03"])
            latched = self.serve.session()["latched"]
            self.assertEqual((latched["1"]["AUX1"], latched["2"]["AUX4"]),
                             (False, True))
        finally:
            events.close()
            self.serve.post("/api/toggle", {"camera": 2, "id": "AUX4"})
            self.sent()

    def test_the_session_lists_every_camera_and_the_line(self):
        session = self.serve.session()
        self.assertEqual(session["cameras"], [1, 2])
        self.assertEqual(session["line"], {"state": "ok"})
        self.assertFalse(session["virtual"])

    def test_stored_presets_are_asked_for_by_camera(self):
        cases = [("", 200, {"camera": 1, "presets": []}),
                 ("?camera=2", 200, {"camera": 2, "presets": []}),
                 ("?camera=9", 404, {"error": "no such camera"}),
                 ("?camera=two", 400, {"error": "'camera' must be an integer"})]
        for query, status, body in cases:
            with self.subTest(query):
                self.assertEqual(
                    self.serve.request("GET", "/api/presets" + query),
                    (status, body))

    def test_static_files_are_served_whole(self):
        status, whole = self.serve.request("GET", "/console.js")
        ranges = ",".join(["0-0"] * 1000)
        status, body = self.serve.request(
            "GET", "/console.js", headers={"Range": "bytes=" + ranges})
        self.assertEqual((status, body), (200, whole))


class _Prefixed:
    """A socket whose first bytes were already read."""

    def __init__(self, sock, first):
        self.sock, self.first = sock, first

    def recv(self, size):
        if self.first:
            data, self.first = self.first, b""
            return data
        return self.sock.recv(size)


class Attacks(Served):
    def padded(self, headers, body):
        head = "POST /api/move HTTP/1.1\r\nHost: %s\r\n" % self.serve.host
        for name, value in headers:
            head += "%s: %s\r\n" % (name, value)
        return (head + "Content-Length: %d\r\n\r\n" % len(body)).encode() + body

    def test_a_refused_request_leaves_nothing_to_be_read_as_another(self):
        # A page elsewhere sends no-cors text/plain with a move hidden past
        # the padding, or past a body shorter than what follows it.
        move = json.dumps({"pan": 8000, "tilt": 0, "zoom": 0})
        hidden = ("POST /api/move HTTP/1.1\r\nHost: %s\r\nContent-Type: "
                  "application/json\r\nContent-Length: %d\r\n\r\n%s" %
                  (self.serve.host, len(move), move)).encode()
        foreign = [("Origin", "http://127.0.0.1:1"),
                   ("Content-Type", "text/plain")]
        cases = [
            ("foreign origin, padded past 4 KiB", foreign,
             b" " * 5000 + hidden, 403),
            ("foreign origin, a short body", foreign, b"x" + hidden, 403),
            ("text/plain, padded", [("Content-Type", "text/plain")],
             b" " * 5000 + hidden, 415),
            ("a name that rebinds to this machine",
             [("Content-Type", "application/json")], b" " * 300 + hidden,
             None),
        ]
        for name, headers, body, status in cases:
            with self.subTest(name):
                data = self.padded(headers, body)
                if status is None:
                    data = data.replace(self.serve.host.encode(),
                                        b"camera.example", 1)
                    status = 403
                answer, _, _, closed = self.raw(data)
                self.assertEqual(answer, status)
                self.assertTrue(closed)
        # A body that declares less than it brings: whatever follows it on
        # the connection is never read after a refusal.
        data = self.padded(foreign, b"{}") + hidden
        self.assertEqual(self.raw(data)[0], 403)
        self.assertNothingSent()

    def flood(self, head, chunk, total):
        """Sends the head, then chunks until the server stops taking them
        or `total` bytes went; the answer and whether it closed."""
        sock = self.serve.connect()
        try:
            sock.sendall(head)
            sent = 0
            try:
                while sent < total:
                    sock.sendall(chunk)
                    sent += len(chunk)
            except OSError:
                pass  # the server closed its side: the point
            status, _, _, _ = h.read_response(sock)
            return status, h.closed_by_peer(sock), sent
        finally:
            sock.close()

    def test_floods_are_cut_off_at_their_limits(self):
        host = self.serve.host
        cases = [
            ("a 10 MB body of '['",
             ("POST /api/move HTTP/1.1\r\nHost: %s\r\nContent-Type: "
              "application/json\r\nContent-Length: 10000000\r\n\r\n" % host)
             .encode(), b"[" * 65536, 10000000, 413),
            ("an endless chunked body",
             ("POST /api/move HTTP/1.1\r\nHost: %s\r\nContent-Type: "
              "application/json\r\nTransfer-Encoding: chunked\r\n\r\n" % host)
             .encode(), b"1000\r\n" + b"[" * 4096 + b"\r\n", 10000000, 413),
            ("10,000 headers of 8 KB",
             ("GET /api/session HTTP/1.1\r\nHost: %s\r\n" % host).encode(),
             b"X-Pad: " + b"a" * 8192 + b"\r\n", 10000 * 8201, 431),
            ("many small headers",
             ("GET /api/session HTTP/1.1\r\nHost: %s\r\n" % host).encode(),
             b"".join(b"X-%d: 1\r\n" % i for i in range(100)) + b"\r\n",
             1, 431),
            ("a long target",
             b"GET /" + b"a" * 4000 + b" HTTP/1.1\r\n",
             ("Host: %s\r\n\r\n" % host).encode(), 1, 414),
        ]
        before = self.serve.memory_kib()
        for name, head, chunk, total, status in cases:
            with self.subTest(name):
                answer, closed, _ = self.flood(head, chunk, total)
                self.assertEqual(answer, status)
                self.assertTrue(closed)
        # The server held none of it: its peak grew by far less than the
        # floods carried (above 100 MB).
        self.assertLess(self.serve.memory_kib() - before, 16 * 1024)
        self.assertNothingSent()

    def test_a_stop_flood_collapses_and_leaves_room_for_moves(self):
        stop = json.dumps({"pan": 0, "tilt": 0, "zoom": 0})
        request = ("POST /api/move HTTP/1.1\r\nHost: %s\r\nContent-Type: "
                   "application/json\r\nContent-Length: %d\r\n\r\n%s" %
                   (self.serve.host, len(stop), stop)).encode()
        socks = [self.serve.connect() for _ in range(30)]
        counts = []

        def answers(sock):
            reader = _Prefixed(sock, b"")
            got = 0
            for _ in range(100):
                status, _, _, rest = h.read_response(reader)
                reader.first = rest
                got += status == 200
            counts.append(got)

        try:
            for sock in socks:
                sock.sendall(request * 100)  # 3,000 stops at once
            readers = [threading.Thread(target=answers, args=(s,))
                       for s in socks]
            for reader in readers:
                reader.start()
            # While they go out, a move from a new connection gets in.
            status, _ = self.serve.post("/api/move", dict(MOVE, camera=2))
            for reader in readers:
                reader.join(h.TIMEOUT)
        finally:
            for sock in socks:
                sock.close()
        self.assertEqual(status, 200)
        self.assertEqual(sum(counts), 3000)
        frames = self.sent()
        self.assertIn(CAMERA_2_MOVE, frames)
        # Camera 2's lease may run out while the flood lasts.
        self.assertLessEqual(set(frames), {h.STOP, CAMERA_2_MOVE,
                                           CAMERA_2_STOP})
        # Stops waiting together went out as one.
        self.assertLess(frames.count(h.STOP), 3000)
        self.serve.post("/api/move", {"camera": 2, "pan": 0, "tilt": 0,
                                      "zoom": 0})
        self.sent()

    def test_renewals_and_their_stop_keep_their_order_under_load(self):
        # The old server's pool let renewals wait behind slow connections
        # and go out after the page's stop.
        load = h.Load(self.serve, idle=0, streams=40, slow=100)
        try:
            for _ in range(5):
                self.assertEqual(self.serve.post("/api/move", MOVE)[0], 200)
            self.assertEqual(self.serve.post(
                "/api/move", {"pan": 0, "tilt": 0, "zoom": 0})[0], 200)
            frames = self.sent()
        finally:
            load.close()
        self.assertEqual(frames[-1], h.STOP)
        self.assertTrue(all(f == PAN_RIGHT for f in frames[:-1]), frames)


class ControlSocket(Served):
    def test_commands_are_answered_and_its_motion_stops_when_it_closes(self):
        events = h.Events(self.serve)
        ws = h.WebSocket(self.serve, origin="http://" + self.serve.host)
        try:
            self.assertEqual(ws.status, 101)
            ws.until(lambda m: m["type"] == "hello")
            ws.send({"type": "jump", "ref": 6})
            ws.send({"type": "event", "id": "AUX1", "action": "press",
                     "ref": "aux"})
            # The move last, so that its lease is fresh when the socket
            # closes.
            ws.send({"type": "move", "camera": 2, "pan": 1200, "tilt": 0,
                     "zoom": 0, "ref": 7})
            replies = [m for m in ws.until(lambda m: m.get("ref") == 7)
                       if m["type"] == "reply"]
            self.assertEqual([(m["ref"], m["status"]) for m in replies],
                             [(6, 400), ("aux", 200), (7, 200)])
        finally:
            ws.close()
        # Stopped at once, not by the watchdog when the lease runs out.
        stop = events.until(lambda e: e["type"] == "frame" and
                            e["hex"] == CAMERA_2_STOP)[-1]
        events.close()
        self.assertEqual(stop["source"], "page closed")
        self.assertEqual(self.sent(), ["A0 00 00 09 00 01 AF 07",
                                       CAMERA_2_MOVE, CAMERA_2_STOP])
        self.serve.post("/api/event", {"id": "AUX1", "action": "release"})
        self.sent()

    def test_the_access_rules_hold_for_the_socket(self):
        cases = [
            ("another page's origin", "/api/socket", "http://camera.example",
             403),
            ("not an upgrade", None, None, 426),
        ]
        for name, path, origin, status in cases:
            with self.subTest(name):
                if path is None:
                    answer = self.serve.request("GET", "/api/socket")[0]
                else:
                    answer = h.WebSocket(self.serve, path, origin).status
                self.assertEqual(answer, status)
        self.assertNothingSent()


class TimeLimits(Served):
    """What a client that waits out the server's limits meets, the limits
    shortened fivefold (PSP_TEST_TIME_DIVISOR) so as not to wait seconds."""

    divisor = 5

    def test_a_head_that_never_ends_is_cut_off(self):
        sock = self.serve.connect()
        try:
            sock.sendall(b"G")
            closed = threading.Event()

            def trickle():
                # A byte every tenth of the deadline: no pause is ever long.
                while not closed.wait(0.5 / self.divisor):
                    try:
                        sock.send(b"E")
                    except OSError:
                        return

            sender = threading.Thread(target=trickle)
            sender.start()
            try:
                self.assertTrue(h.closed_by_peer(sock))
            finally:
                closed.set()
                sender.join(h.TIMEOUT)
        finally:
            sock.close()

    def test_a_socket_that_pings_stays_and_one_that_falls_silent_goes(self):
        ws = h.WebSocket(self.serve, origin="http://" + self.serve.host)
        try:
            ws.until(lambda m: m["type"] == "hello")
            # As the page's heartbeat: answered each time, past the 1.5 s
            # (shortened) that a silent socket is given.
            for ref in range(8):
                ws.send({"type": "ping", "ref": ref})
                ws.until(lambda m: m == {"type": "pong", "ref": ref})
                time.sleep(0.4 / self.divisor)  # the heartbeat's pace
            # Silent, and deaf to the server's own pings: closed.
            with self.assertRaises((AssertionError, ConnectionError)):
                ws.until(lambda m: False)
        finally:
            ws.close()
        self.assertNothingSent()


class TheLine(unittest.TestCase):
    def test_a_lost_line_is_reported_reopened_and_stopped_first(self):
        # Reopened every 0.1 s, not every second (the divisor).
        pulled = h.PulledLine()
        serve = h.Serve(PTZHOST, "--address", "1", "--address", "2",
                        device=pulled.path, divisor=10)
        try:
            self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
            pulled.pull()
            # The pty may take a write or two before it hangs up.
            for _ in range(100):
                status, answer = serve.post("/api/move", MOVE)
                if status != 200:
                    break
            self.assertEqual(status, 503, answer)
            self.assertIn("line lost: ", answer["error"])
            line = serve.session()["line"]
            self.assertEqual(line["state"], "lost")
            self.assertTrue(line["message"].startswith("line lost: "))
            events = h.Events(serve)
            h.until_line(events, "lost")
            pulled.plug()  # it comes back at the same name
            h.until_line(events, "ok")
            events.close()
            self.assertEqual(pulled.line.next(), h.STOP)
            self.assertEqual(pulled.line.next(), CAMERA_2_STOP)
            self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
            self.assertEqual(pulled.line.next(), PAN_RIGHT)
            self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)
            self.assertEqual(pulled.line.next(), h.STOP)
        finally:
            serve.close()
            pulled.close()

    def test_every_camera_of_a_full_bus_gets_its_stop_at_the_end(self):
        # 200 stops take 3.3 s at the line's pace: the end waits for them.
        line = h.Line()
        serve = h.Serve(PTZHOST, "--address", "1-200", device=line.path)
        try:
            self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)
            stops = [line.next() for _ in range(200)]
            self.assertEqual(stops, [h.stop_frame(n) for n in range(1, 201)])
            self.assertNotIn("did not", "\n".join(serve.stderr))
        finally:
            serve.close()
            line.close()

    def test_a_stalled_line_stalls_nothing_else_and_sigint_still_ends(self):
        line = h.Line()
        serve = h.Serve(PTZHOST, device=line.path)
        try:
            self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
            self.assertEqual(line.next(), PAN_RIGHT)
            line.stall()
            status, answer = serve.post("/api/move",
                                        {"pan": -1200, "tilt": 0, "zoom": 0})
            self.assertEqual(status, 503, answer)
            self.assertIn("line lost: ", answer["error"])
            # The server still answers while the line is stuck.
            self.assertEqual(serve.session()["line"]["state"], "lost")
            self.assertEqual(serve.request("GET", "/")[0], 200)
            self.assertEqual(serve.stop(signal.SIGINT), 128 + signal.SIGINT)
            self.assertIn("the all-stop frame did not go out",
                          "\n".join(serve.stderr))
        finally:
            serve.close()
            line.close()

    def test_a_far_end_that_died_is_said_at_the_end_with_the_stop_unsent(self):
        # Nothing between the move and the signal finds the line gone: the
        # stop at the end is its first write to fail.
        pulled = h.PulledLine()
        serve = h.Serve(PTZHOST, device=pulled.path)
        try:
            self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
            self.assertEqual(pulled.line.next(), PAN_RIGHT)
            pulled.pull()
            self.assertEqual(serve.stop(signal.SIGINT), 128 + signal.SIGINT)
            # One line: the server that ends reopens nothing.
            said = " error ptzhost serve: line lost: %s: write failed: " \
                "Input/output error; the all-stop frame did not go out" % \
                pulled.path
            self.assertEqual(len(serve.stderr), 1, serve.stderr)
            self.assertTrue(serve.stderr[0].endswith(said), serve.stderr)
        finally:
            serve.close()
            pulled.close()

    def test_a_connection_dropped_before_the_end_gets_its_stop_on_a_new_one(
            self):
        # The device server drops the connection while the camera moves;
        # the stop at the end finds it gone, and a new connection carries
        # it, or says why none could.
        for telnet in (False, True):
            for back in (True, False):
                with self.subTest(telnet=telnet, back=back):
                    far = h.DeviceServer(telnet)
                    self.addCleanup(far.close)
                    serve = h.Serve(PTZHOST, device=far.url)
                    self.addCleanup(serve.close)
                    self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
                    self.assertEqual(far.next(), (1, PAN_RIGHT))
                    if back:
                        far.drop()
                    else:
                        far.close()
                    self.assertEqual(serve.stop(signal.SIGINT),
                                     128 + signal.SIGINT)
                    if back:
                        self.assertEqual(far.next(), (2, h.STOP))
                        self.assertEqual(serve.stderr, [])
                        continue
                    said = (" error ptzhost serve: line lost: %s: the "
                            "connection was dropped; a new connection "
                            "failed: %s: connection refused; the all-stop "
                            "frame did not go out" % (far.url, far.url))
                    self.assertEqual(len(serve.stderr), 1, serve.stderr)
                    self.assertTrue(serve.stderr[0].endswith(said),
                                    serve.stderr)


class FarEndStopsReading(unittest.TestCase):
    """A line behind a device server that stops reading, raw and over RFC
    2217: the backlog is found within a few frames, the line is lost ("the
    far end stopped reading"), no stop is answered 200 behind moves that
    wait unsent, and once the far end reads again the all-stop comes first
    on the new connection."""

    # The raw far end's kernel takes what its receive buffer holds before
    # the host can see anything: a device server of the smallest buffer,
    # on a fast line, so that it fills in a second rather than at 4800
    # baud's pace. The RFC 2217 one answers the query after each write
    # only once it has read what came before, whatever its buffers: found
    # within the stall deadline's frames at 4800 baud. (case, telnet, the
    # receive buffer asked for, serve's options)
    ENDS = [("tcp://, the smallest receive buffer", False, 1,
             ["--line", "115200,8N1"]),
            ("rfc2217://, the system's buffers", True, None, [])]

    def lose_the_line(self, far, options):
        """The far end pauses under a page's moves; the moves answered 200
        after the pause, and the refusal that ended them."""
        # Reopened every 0.1 s, not every second (the divisor).
        serve = h.Serve(PTZHOST, *options, device=far.url, divisor=10)
        self.addCleanup(serve.close)
        self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
        self.assertEqual(far.next()[1], PAN_RIGHT)
        far.pause()
        answered = 0
        for i in range(2000):
            status, body = serve.post("/api/move", dict(
                MOVE, pan=(1200, 2400)[i % 2]))
            if status != 200:
                break
            answered += 1
        self.assertEqual(status, 503, body)
        self.assertIn("line lost: %s: the far end stopped reading" %
                      far.url, body["error"])
        status, body = serve.post("/api/move", {"pan": 0, "tilt": 0,
                                                "zoom": 0})
        self.assertEqual(status, 503, "a stop behind unsent moves: %r" % body)
        self.assertEqual(serve.session()["line"]["state"], "lost")
        return serve, answered

    def test_a_far_end_that_pauses_gets_the_all_stop_first_again(self):
        for name, telnet, buffer, options in self.ENDS:
            with self.subTest(name):
                far = h.DeviceServer(telnet, buffer)
                self.addCleanup(far.close)
                serve, answered = self.lose_the_line(far, options)
                far.resume()
                # What the old connection still held, then the new one.
                seen = []
                while not seen or seen[-1][0] == 1:
                    seen.append(far.next())
                self.assertEqual(seen[-1], (2, h.STOP), seen[-5:])
                self.assertLessEqual(len(seen) - 1, answered,
                                     "no move that was refused went out")
                self.assertEqual(serve.stop(), 128 + signal.SIGTERM,
                                 serve.stderr)

    def test_a_far_end_that_never_reads_is_lost_within_a_few_frames(self):
        for name, telnet, buffer, options in self.ENDS:
            with self.subTest(name):
                far = h.DeviceServer(telnet, buffer)
                self.addCleanup(far.close)
                serve, answered = self.lose_the_line(far, options)
                # What the raw far end's kernel takes (its buffer's worth
                # of frames); the stall deadline's frames and the few that
                # may wait unacknowledged for RFC 2217.
                self.assertLess(answered * 8 if not telnet else answered,
                                far.receive_buffer if not telnet else 30)
                self.assertEqual(serve.stop(), 128 + signal.SIGTERM,
                                 serve.stderr)
                self.assertTrue(far.frames.empty(), "nothing was read")


def soap(operation):
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
            '<s:Body>%s</s:Body></s:Envelope>' % operation)


PTZ_SERVICE = "/onvif/ptz_service"
PTZ = 'xmlns="http://www.onvif.org/ver20/ptz/wsdl"'


def onvif_move(x):
    return soap(
        '<ContinuousMove %s><ProfileToken>Profile_1</ProfileToken><Velocity>'
        '<PanTilt xmlns="http://www.onvif.org/ver10/schema" x="%s" y="0"/>'
        '</Velocity></ContinuousMove>' % (PTZ, x))


ONVIF_STOP = soap('<Stop %s><ProfileToken>Profile_1</ProfileToken></Stop>'
                  % PTZ)
ONVIF_PAN_RIGHT = {"1": "A0 00 00 02 3F 00 AF 32",
                   "0.5": "A0 00 00 02 2F 00 AF 22"}


class OnvifBeside(unittest.TestCase):
    """The ONVIF front end on the console's server: its answers, too, mean
    that the frames went out."""

    def setUp(self):
        if not h.has_onvif(PTZHOST):
            self.skipTest("ptzhost is built without the ONVIF front end")

    def serve(self, line):
        state = tempfile.NamedTemporaryFile(suffix=".state", delete=False)
        state.close()
        os.unlink(state.name)
        self.addCleanup(lambda: os.path.exists(state.name) and
                        os.unlink(state.name))
        return h.Serve(PTZHOST, "--onvif", "--no-discovery", "--state",
                       state.name, device=line.path)

    def call(self, serve, body):
        return serve.request("POST", PTZ_SERVICE, body,
                             {"Content-Type": "application/soap+xml"})

    def test_moves_answered_are_on_the_line_before_their_stop(self):
        # Back to back: each request comes as soon as the one before is
        # answered, and the stop must not replace a move that a client was
        # told had been done while it still waited for the line.
        line = h.Line()
        serve = self.serve(line)
        try:
            for x in ("1", "0.5"):
                self.assertEqual(self.call(serve, onvif_move(x))[0], 200)
            self.assertEqual(self.call(serve, ONVIF_STOP)[0], 200)
            self.assertEqual([line.next() for _ in range(3)],
                             [ONVIF_PAN_RIGHT["1"], ONVIF_PAN_RIGHT["0.5"],
                              h.STOP])
        finally:
            self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)
            serve.close()
            line.close()

    def test_a_cameras_own_port_serves_that_camera_alone(self):
        # --onvif-ports: camera 2's own device, on a port of its own,
        # moves camera 2 on the line and no other; there the console is
        # not served, and on the console's port it still is.
        probes = [socket.socket() for _ in range(2)]
        for probe in probes:
            probe.bind(("127.0.0.1", 0))
        ports = [probe.getsockname()[1] for probe in probes]
        for probe in probes:
            probe.close()
        line = h.Line()
        state = tempfile.mkdtemp()
        self.addCleanup(lambda: shutil.rmtree(state, ignore_errors=True))
        serve = h.Serve(PTZHOST, "--onvif", "--no-discovery", "--state",
                        os.path.join(state, "onvif.state"), "--address",
                        "1-2", "--onvif-ports", "%d,%d" % tuple(ports),
                        device=line.path)

        def at_own(method, path, body=None):
            connection = http.client.HTTPConnection("127.0.0.1", ports[1],
                                                    timeout=h.TIMEOUT)
            try:
                connection.request(method, path, body=body, headers={
                    "Content-Type": "application/soap+xml"})
                reply = connection.getresponse()
                return reply.status, reply.read()
            finally:
                connection.close()

        try:
            move = onvif_move("1").replace("Profile_1", "Profile_2")
            status, body = at_own("POST", PTZ_SERVICE, move)
            self.assertEqual(status, 200, body)
            self.assertEqual(line.next(), "A0 01 00 02 3F 00 AF 33")
            status, body = at_own("POST", PTZ_SERVICE, onvif_move("1"))
            self.assertIn(b"ter:NoProfile", body)
            for path in ("/", "/api/session"):
                self.assertEqual(at_own("GET", path)[0], 404, path)
            self.assertEqual(serve.request("GET", "/api/session")[0], 200)
        finally:
            self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)
            self.assertNotIn(ONVIF_PAN_RIGHT["1"], line.until(CAMERA_2_STOP),
                             "camera 1 never moved; camera 2 stopped")
            serve.close()
            line.close()

    def test_a_move_the_line_lost_is_a_fault(self):
        line = h.Line()
        serve = self.serve(line)
        try:
            line.stall()
            status, body = self.call(serve, onvif_move("1"))
            self.assertEqual(status, 500, body)
            self.assertIn(b"the serial line failed", body)
        finally:
            serve.stop()
            serve.close()
            line.close()


class SmallDisk:
    """A small tmpfs at a folder of its own, mounted in a mount namespace
    that a holder process keeps: the disk can be filled and a program run
    over it, and it is gone with the holder."""

    def __init__(self, size="64k"):
        self.path = tempfile.mkdtemp()
        self.holder = subprocess.Popen(
            ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
             'mount -t tmpfs -o size=%s tmpfs "$1" && echo mounted && '
             "exec cat" % size, "sh", self.path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        said = self.holder.stdout.readline()
        if said != "mounted\n":
            self.close()
            raise AssertionError("no tmpfs in a namespace of its own: %r"
                                 % said)
        self.within = ["nsenter", "--target", str(self.holder.pid), "--user",
                       "--mount", "--preserve-credentials"]

    def fill(self):
        """Writes until the disk is full."""
        filled = subprocess.run(
            self.within + ["sh", "-c", 'cat /dev/zero > "$1"/filler', "sh",
                           self.path],
            capture_output=True, text=True, timeout=h.TIMEOUT, check=False)
        assert "No space left" in filled.stderr, filled.stderr

    def close(self):
        self.holder.stdin.close()
        self.holder.wait(h.TIMEOUT)
        self.holder.stdout.close()
        shutil.rmtree(self.path, ignore_errors=True)


def onvif_set_preset(token, name):
    return soap('<SetPreset %s><ProfileToken>Profile_1</ProfileToken>'
                '<PresetName>%s</PresetName><PresetToken>%s</PresetToken>'
                '</SetPreset>' % (PTZ, name, token))


ONVIF_GET_PRESETS = soap('<GetPresets %s><ProfileToken>Profile_1'
                         '</ProfileToken></GetPresets>' % PTZ)


class OnvifPresetsOnAFullDisk(unittest.TestCase):
    """A preset's name is kept before the dome stores the position: on a
    full disk the client (ONVIF's, or the page) is told it failed and the
    dome is sent nothing, and a restart over the intact state file
    starts."""

    def setUp(self):
        if not h.has_onvif(PTZHOST):
            self.skipTest("ptzhost is built without the ONVIF front end")
        self.disk = SmallDisk()
        self.addCleanup(self.disk.close)
        self.line = h.Line()
        self.addCleanup(self.line.close)

    def serve(self):
        serve = h.Serve(PTZHOST, "--onvif", "--no-discovery", "--state",
                        os.path.join(self.disk.path, "onvif.state"),
                        device=self.line.path, within=self.disk.within)
        self.addCleanup(serve.close)
        return serve

    def call(self, serve, body):
        return serve.request("POST", PTZ_SERVICE, body,
                             {"Content-Type": "application/soap+xml"})

    def test_a_name_that_cannot_be_kept_sends_nothing(self):
        serve = self.serve()
        status, body = self.call(serve, onvif_set_preset(3, "Door"))
        self.assertEqual(status, 200, body)
        self.assertEqual(self.line.next(), "A0 00 00 03 00 03 AF 0F")
        self.disk.fill()
        cases = [
            ("ONVIF stores 3 as Lobby",
             lambda: self.call(serve, onvif_set_preset(3, "Lobby")),
             b"could not be saved"),
            ("ONVIF stores 4 as Gate",
             lambda: self.call(serve, onvif_set_preset(4, "Gate")),
             b"could not be saved"),
            ("the page stores 4 as Gate",
             lambda: serve.post("/api/execute", {"command": 103, "value": 4,
                                                 "name": "Gate"}),
             "could not be kept"),
        ]
        for name, store, said in cases:
            with self.subTest(name):
                status, body = store()
                self.assertEqual(status, 500, body)
                self.assertIn(said, body if isinstance(body, bytes)
                              else body["error"])
        status, body = serve.post("/api/execute", {"command": 102,
                                                   "value": 77})
        self.assertEqual(status, 200, body)
        self.assertEqual(self.line.until(SENTINEL), [SENTINEL],
                         "no set-preset frame went out")
        status, body = self.call(serve, ONVIF_GET_PRESETS)
        self.assertIn(b">Door<", body)
        self.assertNotIn(b"Lobby", body)
        self.assertNotIn(b"Gate", body)
        self.assertEqual(serve.request("GET", "/api/presets"),
                         (200, {"camera": 1, "presets": [
                             {"number": 3, "name": "Door"}]}))
        self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)

        again = self.serve()
        status, body = self.call(again, ONVIF_GET_PRESETS)
        self.assertIn(b">Door<", body)
        self.assertEqual(again.stop(), 128 + signal.SIGTERM, again.stderr)


ONVIF_SET_PRESET_1 = soap(
    '<SetPreset %s><ProfileToken>Profile_1</ProfileToken>'
    '<PresetToken>1</PresetToken></SetPreset>' % PTZ)


class OnvifAttacks(Served):
    """The server's access rule holds on the ONVIF paths as on the
    console's own: a page elsewhere that reaches the loopback listener
    (with no-cors, or by rebinding its name) moves nothing."""

    users = None  # "NAME:PASSWORD" lines, for the cases with a user

    @classmethod
    def setUpClass(cls):
        if not h.has_onvif(PTZHOST):
            raise unittest.SkipTest("ptzhost is built without ONVIF")
        cls.folder = tempfile.TemporaryDirectory()
        cls.args = ["--onvif", "--no-discovery", "--state",
                    os.path.join(cls.folder.name, "onvif.state")]
        if cls.users:
            path = os.path.join(cls.folder.name, "users")
            with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600),
                      "w") as users:
                users.write(cls.users)
            cls.args += ["--onvif-users", path]
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.folder.cleanup()

    def onvif(self, body, headers, host=None):
        head = "POST %s HTTP/1.1\r\nHost: %s\r\n" % (
            PTZ_SERVICE, host or self.serve.host)
        for name, value in headers:
            head += "%s: %s\r\n" % (name, value)
        data = body.encode()
        return self.raw((head + "Content-Length: %d\r\n\r\n" % len(data))
                        .encode() + data)

    def test_a_page_elsewhere_moves_nothing(self):
        own = "http://" + self.serve.host
        soap_type = ("Content-Type", "application/soap+xml; charset=utf-8")
        cases = [
            ("no-cors ContinuousMove, typeless, from evil.example",
             onvif_move("1"), [("Origin", "http://evil.example")], None, 403),
            ("no-cors SetPreset 1, typeless, from evil.example",
             ONVIF_SET_PRESET_1, [("Origin", "http://evil.example")], None,
             403),
            ("SOAP's type from evil.example", onvif_move("1"),
             [("Origin", "http://evil.example"), soap_type], None, 403),
            ("a name rebound to this machine", onvif_move("1"), [soap_type],
             "evil.example", 403),
            ("a rebound name with its port", ONVIF_SET_PRESET_1, [soap_type],
             "evil.example:%d" % self.serve.port, 403),
            ("the page's own origin, as text", onvif_move("1"),
             [("Origin", own), ("Content-Type", "text/plain")], None, 415),
            ("no type at all", ONVIF_SET_PRESET_1, [], None, 415),
            ("a form", onvif_move("1"),
             [("Content-Type", "application/x-www-form-urlencoded")], None,
             415),
        ]
        for name, body, headers, host, status in cases:
            with self.subTest(name):
                answer, answered, text, closed = self.onvif(body, headers,
                                                            host)
                self.assertEqual(answer, status, text)
                self.assertIn("application/soap+xml",
                              answered.get("content-type", ""))
                self.assertTrue(closed)
                self.assertNothingSent()

    def test_a_client_still_moves_the_camera(self):
        # What an ONVIF client sends: no Origin, this server's address,
        # SOAP's type.
        if self.users:
            self.skipTest("signed requests: the real clients' tests")
        for name, media in [("SOAP 1.2", "application/soap+xml"),
                            ("SOAP 1.1's type", "text/xml; charset=utf-8")]:
            headers = [("Content-Type", media), ("Connection", "close")]
            with self.subTest(name):
                answer, _, text, _ = self.onvif(onvif_move("1"), headers)
                self.assertEqual(answer, 200, text)
                answer, _, text, _ = self.onvif(ONVIF_STOP, headers)
                self.assertEqual(answer, 200, text)
                # The stop, and another as the connection of the move
                # closed, in whichever order.
                frames = self.sent()
                self.assertEqual(frames[0], ONVIF_PAN_RIGHT["1"], frames)
                self.assertEqual(set(frames[1:]), {h.STOP}, frames)


class OnvifAttacksWithAUser(OnvifAttacks):
    """The same refusals, and from the server's rule rather than the
    device's users, when the device has a user."""

    users = "operator:a long password\n"


class SoapFlood:
    """Connections that each send a request again as soon as it is
    answered, until closed; the statuses they were answered with."""

    def __init__(self, serve, body, connections=32):
        self.request = (
            "POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: "
            "application/soap+xml\r\nContent-Length: %d\r\n\r\n" %
            (PTZ_SERVICE, serve.host, len(body))).encode() + body.encode()
        self.serve = serve
        self.statuses = []
        self.done = threading.Event()
        self.threads = [threading.Thread(target=self.loop)
                        for _ in range(connections)]
        for thread in self.threads:
            thread.start()

    def loop(self):
        sock = self.serve.connect()
        try:
            while not self.done.is_set():
                sock.sendall(self.request)
                status, headers, _, _ = h.read_response(sock)
                self.statuses.append(status)
                if headers.get("connection") == "close":
                    sock.close()
                    sock = self.serve.connect()
        except OSError:
            pass
        finally:
            sock.close()

    def close(self):
        self.done.set()
        for thread in self.threads:
            thread.join(h.TIMEOUT)


class OnvifFlood(unittest.TestCase):
    """Peers without credentials send the largest SOAP requests the server
    takes, each of those that cost it the most to read, as fast as it
    answers, on 32 connections: a page's move and its stop, each on a new
    connection, still reach the line, and nothing the flood sent does."""

    # Refused unread by the bounds, or read and refused for want of a user.
    BODIES = [("attributes", 400), ("references", 401), ("prefixed", 401)]

    def test_a_pages_stop_gets_through(self):
        if not h.has_onvif(PTZHOST):
            self.skipTest("ptzhost is built without the ONVIF front end")
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        users = os.path.join(folder, "users")
        with open(os.open(users, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("operator:a long password\n")
        for kind, status in self.BODIES:
            with self.subTest(kind):
                self.stop_through(folder, users, h.LARGEST_SOAP[kind](),
                                  status)

    def stop_through(self, folder, users, body, status):
        line = h.Line()
        self.addCleanup(line.close)
        serve = h.Serve(PTZHOST, "--onvif", "--no-discovery", "--state",
                        os.path.join(folder, "onvif.state"), "--onvif-users",
                        users, device=line.path)
        self.addCleanup(serve.close)
        flood = SoapFlood(serve, body)
        try:
            for _ in range(3):
                self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
                self.assertEqual(line.next(), PAN_RIGHT)
                self.assertEqual(serve.post("/api/move", {
                    "pan": 0, "tilt": 0, "zoom": 0})[0], 200)
                self.assertEqual(line.next(), h.STOP)
        finally:
            flood.close()
        self.assertTrue(flood.statuses)
        self.assertEqual(set(flood.statuses), {status})
        self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)
        rest = []
        while not line.frames.empty():
            rest.append(line.frames.get()[1])
        self.assertEqual(set(rest) - {h.STOP}, set(),
                         "nothing but stops reached the line")

if __name__ == "__main__":
    PTZHOST = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
