#!/usr/bin/env python3
"""ptzhost and ptzdome on lines through serial device servers: the real
ser2net, started on the network line's configuration
(tests/network/ser2net.yaml.in) and stopped by its PID, with the virtual
dome (ptzdome --pty --json) on the pseudo-terminal behind it; ptzdome
reading from ser2net; ptzdome --listen as the far end of a raw TCP line;
and the faults of a line that does not open, each in words.

Nothing here sleeps and hopes: every wait is for an event (a line from a
program, its exit, a port that answers, a terminal's settings) with a
generous bound. The helpers of ptz_e2e_test.py (the dome, the host) serve
here too.

usage: device_server_test.py PTZHOST PTZDOME SER2NET CONFIG DEMO
           [unittest args]
"""
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import urllib.error

import ptz_e2e_test as e2e
from ptz_e2e_test import MOVE, Dome, finished
from ptzsupport import SENTINEL, STOP, TIMEOUT, Lines, wait_until
from ptzsupport.dome import ListeningDome

SER2NET = CONFIG = DEMO = None

# Frames with the byte FF that telnet doubles: at address 256, and one
# whose checksum is FF (address 241).
FF_FRAMES = [("256", "A0 FF 00 00 00 00 AF F0"),
             ("241", "A0 F0 00 00 00 00 AF FF")]
# Eight bytes of ten bits at 4800 baud: 16.67 ms, 60 frames a second; a
# little under, for the rounding of the clocks.
FRAME_TIME = 0.0166
AUX1 = ["A0 00 00 09 00 01 AF 07", "A0 00 00 0B 00 01 AF 05"]
PROBE = SENTINEL  # a frame that no test sends otherwise


def free_ports(names):
    """A free port for each name, all held at once so that they differ;
    on ::1 for the names of IPv6 ways."""
    held = []
    try:
        for name in names:
            family, host = ((socket.AF_INET6, "::1") if name.endswith("V6")
                            else (socket.AF_INET, "127.0.0.1"))
            s = socket.socket(family)
            held.append(s)
            s.bind((host, 0))
        return {name: s.getsockname()[1] for name, s in zip(names, held)}
    finally:
        for s in held:
            s.close()


def speed(path):
    """The output speed of a terminal, as termios gives it."""
    line = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return termios.tcgetattr(line)[5]
    finally:
        os.close(line)


class Ser2net:
    """ser2net on the network line's configuration: its pseudo-terminals
    are those given by the configuration's names (TCP, RFC2217,
    RFC2217_V6), and spare ones for the others."""

    WAYS = {"TCP": "tcp://127.0.0.1:%d", "RFC2217": "rfc2217://127.0.0.1:%d",
            "RFC2217_V6": "rfc2217://[::1]:%d"}

    def __init__(self, ptys):
        self.dir = tempfile.mkdtemp(prefix="psp-ser2net-")
        self.spares = []
        with open(CONFIG) as f:
            config = f.read()
        self.ports = free_ports(re.findall(r"@(\w+)_PORT@", config))
        for name, port in self.ports.items():
            config = config.replace("@%s_PORT@" % name, str(port))
        for name in re.findall(r"@(\w+)_PTY@", config):
            config = config.replace("@%s_PTY@" % name,
                                    ptys.get(name) or self.spare())
        self.config = os.path.join(self.dir, "ser2net.yaml")
        with open(self.config, "w") as f:
            f.write(config)
        self.log = os.path.join(self.dir, "ser2net.log")
        self.proc = None
        self.start()

    def spare(self):
        master, slave = os.openpty()
        self.spares += [master, slave]
        return os.ttyname(slave)

    def url(self, way):
        return self.WAYS[way] % self.ports[way]

    def start(self):
        """Starts ser2net in the foreground; returns once its echo port
        answers."""
        with open(self.log, "a") as log:
            self.proc = subprocess.Popen(
                [SER2NET, "-n", "-d", "-c", self.config], stdout=log,
                stderr=subprocess.STDOUT)
        wait_until(self.echoes, "ser2net up")

    def echoes(self):
        if self.proc.poll() is not None:
            with open(self.log) as f:
                raise AssertionError("ser2net ended: " + f.read())
        try:
            with socket.create_connection(
                    ("127.0.0.1", self.ports["PROBE"]), timeout=1) as probe:
                probe.sendall(b"up")
                return probe.recv(2) != b""
        except OSError:
            return False

    def stop(self):
        """Stops ser2net by its PID and waits until it has ended."""
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(TIMEOUT)

    def close(self):
        self.stop()
        for fd in self.spares:
            os.close(fd)
        shutil.rmtree(self.dir)


def received(dome, count):
    """The frames at a dome: the next count, then any that follow before a
    sentinel that the test writes to its line."""
    events = []
    while len(events) < count:
        line = dome.next_line()
        if line is None:
            raise AssertionError("ptzdome ended; events: %r" % events)
        events.append(json.loads(line))
    events += dome.frames_sent()
    for e in events:
        if e["event"] != "frame":
            raise AssertionError("rejected bytes on the line: %r" % e)
    return events


class DomesBehindSer2net(unittest.TestCase):
    """A virtual dome on each of ser2net's ports: raw TCP, RFC 2217, RFC
    2217 over IPv6."""

    def setUp(self):
        # A raw stream leaves ser2net's port as it opened it, at 9600n81:
        # the dome there is set alike, or it would reject every byte.
        self.domes = {}
        for way in Ser2net.WAYS:
            self.domes[way] = Dome(*(["--line", "9600,8N1"] if way == "TCP"
                                     else []))
            self.addCleanup(self.domes[way].close)
        self.server = Ser2net({way: dome.path
                               for way, dome in self.domes.items()})
        self.addCleanup(self.server.close)

    def test_the_demo_scripts_frames_arrive_exactly(self):
        # The demo's commands without its waits (seconds of them), which
        # change no frame. The run on the virtual dome says what the frames
        # are.
        with open(DEMO) as f:
            script = "".join(line for line in f
                             if line.split("#")[0].split()[:1] != ["wait"])
        alone = subprocess.Popen([e2e.PTZHOST, "--script", "-"],
                                 stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        ways = ["TCP", "RFC2217"]
        hosts = [e2e.started_host(script, "--quiet", "--device",
                                  self.server.url(way)) for way in ways]
        out, _ = alone.communicate(script, timeout=TIMEOUT)
        self.assertEqual(alone.returncode, 0)
        expected = [line[:23] for line in out.splitlines()]
        self.assertGreater(len(expected), 10)
        for way, proc in zip(ways, hosts):
            with self.subTest(way=way):
                self.assertEqual(finished(proc), (0, ""))
                events = received(self.domes[way], len(expected))
                self.assertEqual([e["bytes"] for e in events], expected)

    def test_frames_with_the_byte_ff_arrive_intact(self):
        for way in ("RFC2217", "RFC2217_V6"):
            for address, frame in FF_FRAMES:
                with self.subTest(way=way, address=address):
                    result = e2e.host("--device", self.server.url(way),
                                      "--address", address, "stop")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    [event] = received(self.domes[way], 1)
                    self.assertEqual(event["bytes"], frame)
                    self.assertEqual(event["address"], int(address))
                    self.assertIsNotNone(event["dome"])

    def test_rfc2217_sets_the_port_up_at_4800_8n1(self):
        # ser2net opens its ports at 9600n81: a raw stream leaves them so;
        # RFC 2217 sets them up as --line says, or as the document does.
        for way, options, baud in (("RFC2217", [], termios.B4800),
                                   ("TCP", [], termios.B9600),
                                   ("RFC2217", ["--line", "19200,8N2"],
                                    termios.B19200)):
            with self.subTest(way=way, options=options):
                proc = e2e.started_host("stop\nwait 600000\n", "--device",
                                        self.server.url(way), *options)
                # ser2net has the port once the dome hears anything: the
                # frame, or at 19200 the framing errors of a dome at 4800.
                self.domes[way].next_line()
                line = os.open(self.domes[way].path,
                               os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                try:
                    iflag, _, cflag, _, ispeed, ospeed, _ = \
                        termios.tcgetattr(line)
                finally:
                    os.close(line)
                proc.terminate()
                self.assertEqual(finished(proc)[0], 128 + signal.SIGTERM)
                self.assertEqual((ispeed, ospeed), (baud, baud))
                self.assertEqual(cflag & termios.CSIZE, termios.CS8)
                self.assertEqual(cflag & (termios.PARENB | termios.CRTSCTS),
                                 0)
                self.assertEqual(cflag & termios.CSTOPB,
                                 termios.CSTOPB if options else 0)
                self.assertEqual(iflag & (termios.IXON | termios.IXOFF), 0)

    def test_frames_leave_no_faster_than_the_line_sends(self):
        # Frame k cannot arrive before k frame times after the host began.
        count = 60
        for way in ("TCP", "RFC2217"):
            with self.subTest(way=way):
                began = time.monotonic()
                proc = e2e.started_host("tap AUX1\n" * (count // 2),
                                        "--quiet", "--device",
                                        self.server.url(way))
                for k in range(count):
                    event = json.loads(self.domes[way].next_line())
                    self.assertEqual(event["bytes"], AUX1[k % 2])
                    self.assertGreaterEqual(time.monotonic() - began,
                                            k * FRAME_TIME, "frame %d" % k)
                self.assertEqual(finished(proc), (0, ""))
                self.assertEqual(self.domes[way].frames_sent(), [])

    def test_a_server_stopped_mid_run_is_a_dropped_connection(self):
        # Found while the host waits, not at its next frame: the wait
        # outlasts the test's bound many times over, and the move after it
        # never goes out. The all-stop then goes out on a new connection,
        # where the server is back. The host is held (SIGSTOP) while the
        # server goes and comes back, so that it looks only after that.
        script = "move 1200 0 0\nwait 600000\nmove -1200 0 0\n"
        for way, back in (("TCP", True), ("TCP", False), ("RFC2217", True),
                          ("RFC2217", False)):
            with self.subTest(way=way, back=back):
                if self.server.proc.poll() is not None:
                    self.server.start()
                url = self.server.url(way)
                proc = e2e.started_host(script, "--device", url)
                self.domes[way].events_until(MOVE)
                os.kill(proc.pid, signal.SIGSTOP)
                self.server.stop()
                if back:
                    self.server.start()
                os.kill(proc.pid, signal.SIGCONT)
                returncode, err = finished(proc)
                self.assertEqual(returncode, 1, err)
                dropped = url + ": the connection was dropped"
                if back:
                    self.assertEqual(err, "ptzhost: %s\n" % dropped)
                    self.assertEqual(
                        [e["bytes"] for e in self.domes[way].events_until(
                            STOP)], [STOP])
                else:
                    self.assertEqual(
                        err, "ptzhost: could not send the all-stop frame to "
                        "camera 1: %s; a new connection failed: %s: "
                        "connection refused\n" % (dropped, url))
                self.assertEqual(self.domes[way].frames_sent(), [],
                                 "the move after the wait never went out")


    def test_serve_keeps_serving_and_stops_the_camera_when_the_line_is_back(
            self):
        # ser2net goes away under serve: the watchdog's stop finds the
        # connection gone, the line is lost and said so, requests are
        # refused, and the device is opened again every second; once ser2net
        # is back, the all-stop goes out first. (Opened again every 0.1 s
        # here: PSP_TEST_TIME_DIVISOR.)
        way = "TCP"
        serve = e2e.Serve(self.server.url(way),
                          env=dict(os.environ, PSP_TEST_TIME_DIVISOR="10"))
        self.addCleanup(
            lambda: serve.proc.poll() is None and serve.proc.kill())
        move = {"pan": 1200, "tilt": 0, "zoom": 0}
        self.assertEqual(serve.post("/api/move", move)[0], 200)
        self.domes[way].events_until(MOVE)
        self.server.stop()
        deadline = time.monotonic() + TIMEOUT
        while serve.get("/api/session")["line"]["state"] != "lost":
            self.assertLess(time.monotonic(), deadline, "never said lost")
            time.sleep(0.05)  # polled: the state, not the time, is waited for
        with self.assertRaises(urllib.error.HTTPError) as refused:
            serve.post("/api/move", move)
        self.assertEqual(refused.exception.code, 503)
        self.domes[way].frames_sent()  # what went out before ser2net left
        self.server.start()
        self.assertEqual(
            [e["bytes"] for e in self.domes[way].events_until(STOP)], [STOP])
        while serve.get("/api/session")["line"]["state"] != "ok":
            self.assertLess(time.monotonic(), deadline, "never back")
            time.sleep(0.05)
        self.assertEqual(serve.post("/api/move", move)[0], 200)
        self.domes[way].events_until(MOVE)
        serve.proc.send_signal(signal.SIGTERM)
        returncode, _, err = serve.finished()
        self.assertEqual(returncode, 128 + signal.SIGTERM, err)


class DomeReadsFromSer2net(unittest.TestCase):
    """ptzdome --device URL: the dome at the far end of ser2net, which
    reads the bus from a pseudo-terminal that the test writes."""

    def setUp(self):
        self.buses = {}
        for way in ("TCP", "RFC2217"):
            master, slave = os.openpty()  # the pty starts at 38400 baud
            self.buses[way] = (master, os.ttyname(slave))
            self.addCleanup(os.close, master)
            self.addCleanup(os.close, slave)
        self.server = Ser2net({way: path
                               for way, (_, path) in self.buses.items()})
        self.addCleanup(self.server.close)

    def dome_on(self, way):
        """ptzdome reading from ser2net, once a probe frame written to the
        bus has come through: what the bus brings while the line opens is
        not the dome's to read (an RFC 2217 client drops what came before
        the far port was set up)."""
        dome = Lines(subprocess.Popen(
            [e2e.PTZDOME, "--json", "--device", self.server.url(way)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True),
            "ptzdome")
        self.addCleanup(lambda: dome.proc.poll() is None and dome.proc.kill())
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            os.write(self.buses[way][0], bytes.fromhex(PROBE))
            try:
                line = dome.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            self.assertEqual(json.loads(line)["bytes"], PROBE, line)
            return dome
        raise AssertionError("no probe came through in %d s" % TIMEOUT)

    def test_the_dome_decodes_what_the_bus_brings(self):
        # ptzdome sets the port up as its --line says, at 4800 8N1.
        frames = [frame for _, frame in FF_FRAMES] + [MOVE]
        for way, baud in (("TCP", termios.B9600),
                          ("RFC2217", termios.B4800)):
            with self.subTest(way=way):
                dome = self.dome_on(way)
                self.assertEqual(speed(self.buses[way][1]), baud)
                os.write(self.buses[way][0],
                         bytes.fromhex(" ".join(frames + [PROBE])))
                # Probes written before the frames may still come first.
                got = []
                while len(got) < len(frames):
                    event = json.loads(dome.next_line())
                    if event["bytes"] != PROBE:
                        got.append(event["bytes"])
                self.assertEqual(got, frames)
                self.assertEqual(json.loads(dome.next_line())["bytes"], PROBE)
                dome.proc.terminate()
                self.assertEqual(dome.proc.wait(TIMEOUT), 0)
                dome.proc.stdout.close()
                dome.proc.stderr.close()

    def test_a_server_that_goes_away_ends_the_dome(self):
        dome = self.dome_on("TCP")
        self.server.stop()
        self.assertEqual(dome.proc.wait(TIMEOUT), 1)
        with dome.proc.stderr:
            self.assertEqual(dome.proc.stderr.read(),
                             "ptzdome: %s: the connection was dropped\n"
                             % self.server.url("TCP"))
        dome.proc.stdout.close()


class HostIntoListeningDome(unittest.TestCase):
    def setUp(self):
        self.dome = ListeningDome(e2e.PTZDOME)
        self.addCleanup(self.dome.close)

    def test_frames_are_paced_at_the_lines_rate(self):
        # At 2400 baud a frame takes 33.3 ms: frame k cannot arrive before
        # k of them after the host began.
        count = 30
        began = time.monotonic()
        proc = e2e.started_host("tap AUX1\n" * (count // 2), "--quiet",
                                "--line", "2400,8N1", "--device",
                                self.dome.url)
        for k in range(count):
            event = json.loads(self.dome.next_line())
            self.assertEqual(event["bytes"], AUX1[k % 2])
            self.assertGreaterEqual(time.monotonic() - began,
                                    k * 2 * FRAME_TIME, "frame %d" % k)
        self.assertEqual(finished(proc)[0], 0)

    def test_one_connection_at_a_time(self):
        # The second host's frames wait until the first host has gone.
        first = e2e.started_host("move 1200 0 0\nwait 600000\n", "--device",
                                 self.dome.url)
        self.dome.events_until(MOVE)
        second = e2e.started_host("tap AUX1\n", "--quiet", "--device",
                                  self.dome.url)
        first.terminate()
        self.assertEqual(finished(first)[0], 128 + signal.SIGTERM)
        self.assertEqual(finished(second), (0, ""))
        events = self.dome.events_until(AUX1[-1])
        self.assertEqual([e["bytes"] for e in events], [STOP] + AUX1)

    def test_serve_drives_the_dome_over_tcp(self):
        server = e2e.Serve(self.dome.url)
        self.addCleanup(lambda: server.proc.poll() is None
                        and server.proc.kill())
        status, body = server.post("/api/move",
                                   {"pan": 1200, "tilt": 0, "zoom": 0})
        self.assertEqual((status, body["result"]), (200, 0), body)
        self.dome.events_until(MOVE)
        server.proc.terminate()
        returncode, _, err = server.finished()
        self.assertEqual(returncode, 128 + signal.SIGTERM, err)
        self.dome.events_until(STOP)


class LinesThatDoNotOpen(unittest.TestCase):
    """Each fault in words, exit status 1, and nothing sent: the same for
    ptzhost and for ptzdome --device."""

    def setUp(self):
        self.held = []
        self.addCleanup(lambda: [s.close() for s in self.held])

    def listener(self):
        s = socket.socket()
        self.held.append(s)
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        return s.getsockname()[1]

    def refused(self):
        return free_ports(["REFUSED"])["REFUSED"]

    def silent(self):
        """A listener that the kernel answers for and nobody reads."""
        return self.listener()

    def full(self):
        """A listener whose queue is full: a new connection is never
        answered."""
        port = self.listener()
        while True:
            s = socket.socket()
            self.held.append(s)
            s.settimeout(0.2)
            try:
                s.connect(("127.0.0.1", port))
            except socket.timeout:
                return port

    def test_each_fault_in_words(self):
        # A connect timeout of 0.1 s: the servers that never answer are
        # found so within a second in all.
        cases = [
            ("refused", "tcp://127.0.0.1:%d", self.refused,
             "connection refused"),
            ("no answer", "rfc2217://127.0.0.1:%d", self.full,
             "no answer from 127.0.0.1:%(port)d within 100 ms"),
            ("no RFC 2217", "rfc2217://127.0.0.1:%d", self.silent,
             "the device server did not accept RFC 2217 (COM port "
             "control): no answer within 100 ms"),
            ("no such name", "tcp://nosuch.invalid:%d", lambda: 7001,
             "nosuch.invalid does not resolve"),
        ]
        programs = [("ptzhost", [e2e.PTZHOST], ["stop"]),
                    ("ptzdome", [e2e.PTZDOME], [])]
        for name, form, make, message in cases:
            for program, before, after in programs:
                with self.subTest(name, program=program):
                    port = make()
                    url = form % port
                    result = subprocess.run(
                        before + ["--connect-timeout", "0.1", "--device", url]
                        + after, capture_output=True, text=True,
                        timeout=TIMEOUT)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(result.stderr, "%s: %s: %s\n" % (
                        program, url, message % {"port": port}))


if __name__ == "__main__":
    e2e.PTZHOST, e2e.PTZDOME, SER2NET, CONFIG, DEMO = sys.argv[1:6]
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
