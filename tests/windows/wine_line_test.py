#!/usr/bin/env python3
"""The Windows tools under Wine on COM ports that are real pseudo-terminals:
the Wine prefix's dosdevices/comN link points at a pty behind which the
Linux virtual dome (ptzdome --pty --json) or the Linux bench host is. The
frames that reach the far end are checked as in the Linux end-to-end test
(tests/ptzhost/ptz_e2e_test.py), through the same helpers
(tests/support/python/ptzsupport).

Ctrl-C comes from ctrl_c_launcher.exe (wine_console.py). ptzhost.exe serve
is driven through its JSON API, as the Linux end-to-end test drives the
Linux one.

usage: wine_line_test.py PREFIX BIN_DIR NATIVE_PTZHOST NATIVE_PTZDOME DEMO
                         EMULATOR... [-- unittest args]
"""
import json
import os
import re
import select
import subprocess
import sys
import tempfile
import threading
import tty
import unittest

import wine_console
from ptzsupport import SENTINEL, STOP, Lines
from ptzsupport.dome import GUARDED_BOUND, DomeLine, ListeningDome, killed
from ptzsupport.log import messages
from ptzsupport.serve import ServeApi

PREFIX = BIN = NATIVE_PTZHOST = NATIVE_PTZDOME = DEMO = None
EMULATOR = []
# Generous: a Wine program's start, on a busy machine.
TIMEOUT = 120
MOVE = "A0 00 00 02 1C 00 AF 11"  # move 1200 0 0: pan right 28
CAMERA_2_STOP = "A0 01 00 00 00 00 AF 0E"
MOVING_SCRIPT = "move 1200 0 0\nwait 600000\n"


def windows(program):
    return os.path.join(BIN, program)


def link_port(name, path):
    """Points the prefix's COM port (e.g. "com5") at a device path."""
    link = os.path.join(PREFIX, "dosdevices", name)
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(path, link)


def wine(*args, **popen):
    """A Windows program run to its end."""
    return subprocess.run(EMULATOR + list(args), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=TIMEOUT,
                          **popen)


def script_file(test, text):
    tmp = tempfile.TemporaryDirectory()
    test.addCleanup(tmp.cleanup)
    path = os.path.join(tmp.name, "test.ptz")
    with open(path, "w") as f:
        f.write(text)
    return path


class OnConsole(Lines):
    """A Windows program started by ctrl_c_launcher.exe on a console of its
    own, its standard output read line by line; ctrl_c() presses Ctrl-C."""

    def __init__(self, *args):
        self.console = wine_console.Console(
            EMULATOR, windows("ctrl_c_launcher.exe"), args,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        super().__init__(self.console.proc, args[0])

    def ctrl_c(self):
        self.console.ctrl_c()

    def finished(self, timeout=TIMEOUT):
        result = super().finished(timeout)
        self.console.close()
        return result

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.finished()


class ServeOnConsole(OnConsole, ServeApi):
    """ptzhost.exe serve on a free loopback port, on a console of its own,
    once it has printed its address."""

    def __init__(self, *args):
        super().__init__(windows("ptzhost.exe"), "serve",
                         "--listen", "127.0.0.1:0", *args)
        self.read_address()


class OnTheVirtualDome(unittest.TestCase):
    """ptzhost.exe, and its console, on COM5, behind which the Linux ptzdome
    listens."""

    def setUp(self):
        self.dome = DomeLine(NATIVE_PTZDOME)
        self.addCleanup(self.dome.close)
        link_port("com5", self.dome.path)

    def moving_host(self):
        """ptzhost.exe on COM5, its camera moving, until Ctrl-C."""
        host = OnConsole(windows("ptzhost.exe"), "--device", "COM5",
                         "--script", script_file(self, MOVING_SCRIPT))
        self.addCleanup(host.kill)
        self.assertEqual([e["bytes"] for e in self.dome.events_until(MOVE)],
                         [MOVE])
        return host

    def test_the_demo_delivers_exactly_the_frames_of_the_linux_run(self):
        linux = subprocess.run(
            [NATIVE_PTZHOST, "--device", self.dome.path, "--script", DEMO],
            capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        on_linux = [e["bytes"] for e in self.dome.frames_sent()]
        result = wine(windows("ptzhost.exe"), "--device", "COM5",
                      "--script", DEMO)
        self.assertEqual(result.returncode, 0, result.stderr)
        on_windows = [e["bytes"] for e in self.dome.frames_sent()]
        self.assertEqual(on_windows, on_linux)
        # The demo ends while camera 2 moves: the all-stop goes out.
        self.assertEqual(on_windows[-1], CAMERA_2_STOP)
        self.assertEqual(result.stdout, linux.stdout)

    def test_ctrl_c_sends_the_all_stop_frame(self):
        host = self.moving_host()
        host.ctrl_c()
        returncode, _, err = host.finished()
        self.assertEqual(returncode, 130, err)  # 128 + SIGINT, as on Linux
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         [STOP])

    def test_a_second_program_on_a_port_in_use_sends_nothing(self):
        host = self.moving_host()
        # However the port is written, it is the same port.
        seconds = [
            ("ptzhost.exe", "COM5", "ptzhost: "),
            ("ptzhost.exe", "\\\\.\\COM5", "ptzhost: "),
            ("ptzdome.exe", "com5", "ptzdome: "),
        ]
        for program, port, prefix in seconds:
            with self.subTest(program=program, port=port):
                args = ["--device", port]
                if program == "ptzhost.exe":
                    args += ["move", "0", "1200", "0"]
                result = wine(windows(program), *args)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, prefix + port +
                                 " is in use by another program\n")
        host.ctrl_c()
        returncode, _, err = host.finished()
        self.assertEqual(returncode, 130, err)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         [STOP])

    def test_the_console_drives_the_line_until_ctrl_c_stops_it(self):
        server = ServeOnConsole("--device", "COM5")
        self.addCleanup(server.kill)
        session = server.get("/api/session")
        self.assertEqual((session["cameras"], session["virtual"],
                          session["line"]), ([1], False, {"state": "ok"}))
        status, body = server.post("/api/move",
                                   {"pan": 1200, "tilt": 0, "zoom": 0})
        self.assertEqual((status, body),
                         (200, {"result": 0, "meaning": "done"}))
        # Answered once written: the sentinel, written after the answer,
        # comes after the move.
        sent = [e["bytes"] for e in self.dome.frames_sent()]
        self.assertEqual(sent[:1], [MOVE])
        # Nothing renews the move: the watchdog stops it.
        watchdog = sent[1:] or [e["bytes"]
                                for e in self.dome.events_until(STOP)]
        self.assertEqual(watchdog, [STOP])
        # A second console on the same port is refused.
        port = server.base.rsplit(":", 1)[1]
        second = wine(windows("ptzhost.exe"), "serve", "--quiet",
                      "--listen", "127.0.0.1:" + port)
        self.assertEqual((second.returncode, messages(second.stderr)),
                         (2, [("error", "ptzhost serve: cannot listen on "
                               "127.0.0.1:%s" % port)]))
        server.ctrl_c()
        returncode, _, err = server.finished()
        self.assertEqual(returncode, 130, err)
        # The log says what was sent and why, as on Linux: the held move
        # in two lines (its start, and its end by the watchdog), then the
        # shutdown's stop.
        logged = [re.sub(r"^\S+ ", "", line) for line in err.splitlines()
                  if re.match(r"\d{4}-\d\d-\d\dT", line)]
        self.assertEqual(len(logged), 3, err)
        self.assertEqual(logged[0],
                         "info camera 1: page from 127.0.0.1: pan right 28, "
                         "held")
        self.assertRegex(logged[1], r"^info camera 1: page from 127\.0\.0\.1: "
                         r"pan right 28 ended after .* by stop \(watchdog\)$")
        self.assertEqual(logged[2], "info camera 1: shutdown: stop")
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         [STOP])


class Killed(Lines, ServeApi):
    """A Windows program run straight under Wine, the process itself (no
    launcher) for the test to kill."""

    def __init__(self, *args):
        super().__init__(subprocess.Popen(
            EMULATOR + [windows("ptzhost.exe")] + list(args),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True), "ptzhost.exe")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.finished()


class KilledOutright(unittest.TestCase):
    def test_the_guardian_stops_the_moving_camera(self):
        # No handler runs: the guardian, waiting on the program's process,
        # writes the stop; once only, the move already written.
        pty = DomeLine(NATIVE_PTZDOME)
        self.addCleanup(pty.close)
        link_port("com5", pty.path)
        listening = ListeningDome(NATIVE_PTZDOME)
        self.addCleanup(listening.close)
        lines = [("COM5", pty), (listening.url, listening)]
        for device, dome in lines:
            for mode in ("script", "serve"):
                with self.subTest(line=device, mode=mode):
                    if mode == "script":
                        host = Killed("--device", device, "--script",
                                      script_file(self, MOVING_SCRIPT))
                    else:
                        host = Killed("serve", "--listen", "127.0.0.1:0",
                                      "--device", device)
                        host.read_address()
                        host.post("/api/move",
                                  {"pan": 1200, "tilt": 0, "zoom": 0})
                    self.addCleanup(host.kill)
                    self.assertEqual(dome.frames_until(MOVE), [MOVE])
                    frames, elapsed = killed(host.proc, dome)
                    self.assertEqual(frames, [STOP])
                    self.assertLess(elapsed, GUARDED_BOUND)


class PortErrors(unittest.TestCase):
    def test_a_port_that_does_not_exist_is_named(self):
        for port in ("COM42", "\\\\.\\COM42", "COM142"):
            with self.subTest(port=port):
                result = wine(windows("ptzhost.exe"), "--device", port,
                              "stop")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr,
                                 "ptzhost: %s: no such port\n" % port)

    def test_a_line_that_nobody_reads_stalls_and_ends_the_host(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        tty.setraw(slave)
        link_port("com7", os.ttyname(slave))
        result = wine(windows("ptzhost.exe"), "--quiet", "--device", "COM7",
                      "--script", script_file(self, "move 1200 0 0\n" * 20000))
        self.assertEqual(result.returncode, 1, result.stderr)
        # As on Linux: the stall, and the all-stop that stalls too.
        self.assertEqual(result.stderr,
                         "ptzhost: could not send the all-stop frame to "
                         "camera 1: COM7: the line stalled: nothing was "
                         "written for 0.2 s\n")


class Relay:
    """Two pseudo-terminals joined as by a null-modem cable, one way: what
    is written to the first's far end comes out of the second's."""

    def __init__(self):
        self.ends = [os.openpty() for _ in range(2)]
        for _, slave in self.ends:
            tty.setraw(slave)  # as a serial port: no echo, no line editing
        self.paths = [os.ttyname(slave) for _, slave in self.ends]
        self.running = True
        self.thread = threading.Thread(target=self.carry, daemon=True)
        self.thread.start()

    def carry(self):
        source, sink = self.ends[0][0], self.ends[1][0]
        while self.running:
            if select.select([source], [], [], 0.1)[0]:
                os.write(sink, os.read(source, 4096))

    def write(self, hex_bytes):
        """Bytes into the first pty, as another program writes them."""
        with open(self.paths[0], "wb", buffering=0) as line:
            line.write(bytes.fromhex(hex_bytes))

    def close(self):
        self.running = False
        self.thread.join(TIMEOUT)
        for pair in self.ends:
            for fd in pair:
                os.close(fd)


class TheVirtualDomeOnWindows(unittest.TestCase):
    def test_ptzdome_exe_decodes_the_frames_of_the_linux_host(self):
        relay = Relay()
        self.addCleanup(relay.close)
        link_port("com6", relay.paths[1])
        dome = OnConsole(windows("ptzdome.exe"), "--device", "COM6", "--json")
        self.addCleanup(dome.kill)
        # The line holds what the host writes until the dome reads it.
        host = subprocess.run(
            [NATIVE_PTZHOST, "--device", relay.paths[0], "move", "1200", "-40",
             "0", "tap", "AUX1", "goto", "95", "camera", "3", "focus", "1"],
            capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(host.returncode, 0, host.stderr)
        sent = [l[:23] for l in host.stdout.splitlines()]
        relay.write(SENTINEL)
        decoded = []
        while not decoded or decoded[-1].get("bytes") != SENTINEL:
            line = dome.next_line(TIMEOUT)
            self.assertIsNotNone(line, "ptzdome.exe ended: %r" % decoded)
            decoded.append(json.loads(line))
        decoded.pop()
        self.assertEqual([e["event"] for e in decoded],
                         ["frame"] * len(sent), decoded)
        self.assertEqual([e["bytes"] for e in decoded], sent)
        self.assertTrue(decoded[1]["dome"]["aux"][0])  # aux 1 went on
        self.assertEqual(decoded[-1]["address"], 3)
        dome.ctrl_c()
        returncode, _, err = dome.finished()
        self.assertEqual(returncode, 0, err)


if __name__ == "__main__":
    PREFIX, BIN, NATIVE_PTZHOST, NATIVE_PTZDOME, DEMO = sys.argv[1:6]
    rest = sys.argv[6:]
    split = rest.index("--") if "--" in rest else len(rest)
    EMULATOR = rest[:split]
    ServeApi.timeout = TIMEOUT
    missing = [p for p in (NATIVE_PTZHOST, NATIVE_PTZDOME)
               if not os.path.exists(p)]
    if missing:
        sys.exit("wine_line_test.py: %s missing: build the native tools first "
                 "(cmake --preset default && cmake --build --preset default)"
                 % ", ".join(missing))
    unittest.main(argv=[sys.argv[0]] + rest[split + 1:], verbosity=2)
