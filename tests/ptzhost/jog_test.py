#!/usr/bin/env python3
"""ptzhost jog as an installer meets it: a real pseudo-terminal sends the
keys and shows the status line, and ptzdome on a second one reads the
frames. Each row is what was typed and the frames the dome got; then the
ways out, each of which must leave the terminal as it found it.

Nothing here sleeps and hopes: every wait is for text on the screen, a
frame at the dome or the exit of a process, with a generous bound. Where a
row holds a motion across keys, it takes a lease far longer than any test
runs, so that no lease can run out under a busy machine.

usage: jog_test.py PTZHOST PTZDOME [unittest args]
"""
import fcntl
import http.client
import json
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from ptzsupport import (STOP, TIMEOUT, console_url, output_line,
                        wait_for_state)
from ptzsupport.dome import GUARDED_BOUND, DomeLine, ListeningDome, killed

PTZHOST = PTZDOME = None
LONG = ["--lease", "600000"]  # a motion that only a key ends

UP, DOWN, RIGHT, LEFT = b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D"
PAN_RIGHT = "A0 00 00 02 1C 00 AF 11"  # speed 1200: code 28
PAN_LEFT = "A0 00 00 04 1C 00 AF 17"
SET_AUX_1 = "A0 00 00 09 00 01 AF 07"
CLEAR_AUX_1 = "A0 00 00 0B 00 01 AF 05"
PAN_RIGHT_3 = "A0 02 00 02 1C 00 AF 13"
STOP_3 = "A0 02 00 00 00 00 AF 0D"
TWO = ["--address", "1", "--address", "3"]


class Jog:
    """ptzhost jog on a pseudo-terminal of its own; a thread keeps what it
    shows."""

    def __init__(self, *args, columns=200, **popen):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", 24, columns, 0, 0))
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen(
            [PTZHOST, "jog"] + list(args),
            stdin=self.slave, stdout=self.slave, stderr=subprocess.PIPE,
            **popen)
        self.shown = b""
        self.changed = threading.Condition()
        self.gone = threading.Event()
        self.screen = threading.Thread(target=self.read_screen, daemon=True)
        self.screen.start()
        self.wait_for(b"camera ")  # the status line: keys are read now

    def read_screen(self):
        while not self.gone.is_set():
            if not select.select([self.master], [], [], 0.1)[0]:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            with self.changed:
                self.shown += data
                self.changed.notify_all()

    def hang_up(self):
        """The far side of the terminal goes away."""
        self.gone.set()
        self.screen.join(TIMEOUT)
        os.close(self.master)

    def wait_for(self, text):
        end = time.monotonic() + TIMEOUT
        with self.changed:
            while text not in self.shown:
                left = end - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError("%r not shown: %r" % (text,
                                                               self.shown))
                self.changed.wait(min(left, 0.1))

    def keys(self, data):
        os.write(self.master, data)

    def finished(self):
        """Exit status and standard error."""
        self.proc.wait(TIMEOUT)
        with self.proc.stderr:
            return self.proc.returncode, self.proc.stderr.read().decode()

    def restored(self):
        return termios.tcgetattr(self.slave) == self.before

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(TIMEOUT)
        if not self.gone.is_set():
            self.hang_up()
        os.close(self.slave)
        self.proc.stderr.close()


# (case, options, the keys typed before q, the frames the dome got)
KEYS = [
    ("right arrow", [], RIGHT, [PAN_RIGHT, STOP]),
    ("left arrow", [], LEFT, [PAN_LEFT, STOP]),
    ("up arrow", [], UP, ["A0 00 00 08 00 23 AF 24", STOP]),
    ("down arrow", [], DOWN, ["A0 00 00 10 00 23 AF 3C", STOP]),
    ("an arrow in application mode", [], b"\x1bOD", [PAN_LEFT, STOP]),
    ("an arrow with shift", [], b"\x1b[1;2C", [PAN_RIGHT, STOP]),
    ("zoom tele", [], b"+", ["A0 00 00 20 00 00 AF 2F", STOP]),
    ("zoom wide", [], b"-", ["A0 00 00 40 00 00 AF 4F", STOP]),
    ("focus near", [], b"n", ["A0 00 02 00 00 00 AF 0D", STOP]),
    ("focus far", [], b"f", ["A0 00 01 00 00 00 AF 0E", STOP]),
    ("iris open", [], b"o", ["A0 00 04 00 00 00 AF 0B", STOP]),
    ("iris close", [], b"i", ["A0 00 08 00 00 00 AF 07", STOP]),
    ("c, an address and Enter: the old camera stops first", LONG,
     RIGHT + b"c3\r" + RIGHT, [PAN_RIGHT, STOP, PAN_RIGHT_3, STOP_3]),
    ("a digit taken back from the address", [], b"c34\x7f\r" + RIGHT,
     [STOP, PAN_RIGHT_3, STOP_3]),
    ("Esc forgets the address", [], b"c3\x1b" + RIGHT, [PAN_RIGHT, STOP]),
    ("Tab goes through the --address cameras and round", LONG + TWO,
     RIGHT + b"\t" + RIGHT + b"\t", [PAN_RIGHT, STOP, PAN_RIGHT_3, STOP_3]),
    ("each camera has outputs of its own", [], b"a1c3\ra1",
     [SET_AUX_1, STOP, "A0 02 00 09 00 01 AF 05", STOP_3]),
    ("the help screen takes the next key", [], b"?" + RIGHT + b"h" + b"q",
     [STOP]),  # the q goes back from the second; the last q leaves
    ("faster", [], b"]" + RIGHT, ["A0 00 00 02 29 00 AF 24", STOP]),
    ("slower twice", [], b"[[" + RIGHT, ["A0 00 00 02 13 00 AF 1E", STOP]),
    ("a held key is one motion", LONG, RIGHT * 5, [PAN_RIGHT, STOP]),
    ("another key is another motion", LONG, RIGHT + RIGHT + LEFT,
     [PAN_RIGHT, PAN_LEFT, STOP]),
    ("a new speed while moving", LONG, RIGHT + b"]",
     [PAN_RIGHT, "A0 00 00 02 29 00 AF 24", STOP]),
    ("space stops", LONG, RIGHT + b" ", [PAN_RIGHT, STOP]),
    ("go to a preset", [], b"12g", ["A0 00 00 07 00 0C AF 04", STOP]),
    ("store a preset", [], b"12s", ["A0 00 00 03 00 0C AF 00", STOP]),
    ("backspace takes a digit back", [], b"123\x7fg",
     ["A0 00 00 07 00 0C AF 04", STOP]),
    ("escape forgets the number", [], b"12\x1bg", [STOP]),
    ("a preset outside the range", [], b"300g", [STOP]),
    ("an auxiliary output on", [], b"a1", [SET_AUX_1, STOP]),
    ("and off again", [], b"a1a1", [SET_AUX_1, CLEAR_AUX_1, STOP]),
    ("an output that is not declared", [], b"a9", [STOP]),
    ("another camera", ["--address", "3"], RIGHT,
     ["A0 02 00 02 1C 00 AF 13", "A0 02 00 00 00 00 AF 0D"]),
]

# (case, what the status line shows after the keys)
SHOWN = [
    (b"12", b"preset 12_"),
    (b"12g", b"A0 00 00 07 00 0C AF 04  go to preset 12"),
    (b"300g", b"preset 300 is outside the driver's range 1-255"),
    (b"a", b"aux _"),
    (b"a9", b"a takes 1 to 4"),
    (b"g", b"type the preset's number first"),
    (b"]]]]]]]", b"speed 8000"),
    (b"c3\r", b"camera 3  speed 1200  aux off"),
    (b"a1", b"aux 1 on"),
    (b"a1a3", b"aux 1 3 on"),
    (b"c2", b"camera 2_"),
    (b"c999\r", b"c takes a camera's address, 1..256, then Enter"),
    (b"x", b"'x' does nothing: ? shows the keys"),
    (b"\x01", b"Ctrl-A does nothing"),
    (b"\t", b"Tab goes through the cameras given with --address: give more "
     b"than one"),
]


class Keys(unittest.TestCase):
    def setUp(self):
        self.dome = DomeLine(PTZDOME)
        self.addCleanup(self.dome.close)

    def jog(self, *args):
        jog = Jog("--device", self.dome.path, *args)
        self.addCleanup(jog.close)
        return jog

    def test_keys_and_their_frames(self):
        for case, args, keys, frames in KEYS:
            with self.subTest(case):
                jog = self.jog(*args)
                jog.keys(keys + b"q")
                status, err = jog.finished()
                self.assertEqual(status, 0, err)
                self.assertEqual(
                    [e["bytes"] for e in self.dome.frames_sent()], frames)

    def test_the_status_line(self):
        for keys, text in SHOWN:
            with self.subTest(keys=keys):
                jog = self.jog()
                jog.keys(keys)
                jog.wait_for(text)
                jog.keys(b"q")
                self.assertEqual(jog.finished()[0], 0)
                self.dome.frames_sent()

    def test_the_help_screen_shows_every_key_until_any_key(self):
        for key in (b"?", b"h"):
            with self.subTest(key=key):
                jog = self.jog()
                jog.keys(key)
                jog.wait_for(b"any key goes back")
                for listed in (b"arrows", b"+ or =, -", b"Backspace", b"Esc",
                               b"a, then 1 to 4", b"c, an address, Enter",
                               b"Tab", b"space", b"? or h",
                               b"q, Ctrl-C, Ctrl-D"):
                    self.assertIn(b"\n" + listed + b"  ", jog.shown)
                jog.keys(b"x")  # goes back, and does nothing else
                jog.wait_for(b"camera 1  speed")
                jog.keys(b"q")
                self.assertEqual(jog.finished()[0], 0)
                self.assertNotIn(b"does nothing", jog.shown)
                self.assertEqual(
                    [e["bytes"] for e in self.dome.frames_sent()], [STOP])

    def test_a_message_wider_than_the_terminal_wraps(self):
        jog = Jog("--device", self.dome.path, columns=40)
        self.addCleanup(jog.close)
        jog.keys(b"300g")
        jog.wait_for(b"1-255")
        jog.keys(b"q")
        self.assertEqual(jog.finished()[0], 0)
        self.dome.frames_sent()
        # The draw that says it, from its start to the next one.
        said = jog.shown.index(b"1-255")
        start = jog.shown.rindex(b"\x1b[J", 0, said) + 3
        end = jog.shown.find(b"\x1b[", said)
        lines = jog.shown[start:end if end >= 0 else None].split(b"\n")
        self.assertGreater(len(lines), 1, lines)
        self.assertTrue(all(len(line.strip(b"\r")) < 40 for line in lines),
                        lines)
        self.assertIn(b"preset 300 is outside the driver's range 1-255",
                      b" ".join(line.strip(b"\r") for line in lines))

    def test_letting_go_stops_by_itself(self):
        jog = self.jog()
        jog.keys(RIGHT)
        # No key after it: the lease runs out, the all-stop follows.
        events = self.dome.events_until(STOP)
        self.assertEqual([e["bytes"] for e in events], [PAN_RIGHT, STOP])
        jog.wait_for(STOP.encode() + b"  stop")
        jog.keys(b"q")  # stopped already: nothing more is sent
        self.assertEqual(jog.finished()[0], 0)
        self.assertEqual(self.dome.frames_sent(), [])

    def test_every_way_out_stops_and_gives_the_terminal_back(self):
        # (case, how it leaves, exit status, the frames the dome got)
        hang_up = lambda jog: jog.proc.send_signal(signal.SIGHUP)
        cases = [
            ("q", lambda jog: jog.keys(b"q"), 0),
            ("Ctrl-C", lambda jog: jog.keys(b"\x03"), 0),
            ("Ctrl-D", lambda jog: jog.keys(b"\x04"), 0),
            ("SIGINT", lambda jog: jog.proc.send_signal(signal.SIGINT), 130),
            ("SIGTERM", lambda jog: jog.proc.send_signal(signal.SIGTERM),
             143),
            ("hang-up", hang_up, 129),
            ("SIGQUIT", lambda jog: jog.proc.send_signal(signal.SIGQUIT),
             131),
        ]
        for case, leave, status in cases:
            with self.subTest(case):
                jog = self.jog(*LONG)
                jog.keys(RIGHT)
                jog.wait_for(PAN_RIGHT.encode())
                self.assertFalse(jog.restored())  # raw while it runs
                leave(jog)
                returncode, err = jog.finished()
                self.assertEqual(returncode, status, err)
                self.assertTrue(jog.restored())
                self.assertEqual(
                    [e["bytes"] for e in self.dome.frames_sent()],
                    [PAN_RIGHT, STOP])

    def test_a_suspension_stops_the_camera_and_gives_the_terminal_back(self):
        # Sent from outside (in raw mode Ctrl-Z is a key), or the terminal
        # used from the background. A process group of its own, which the
        # test can continue.
        for sig in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=sig.name):
                jog = Jog("--device", self.dome.path, *LONG, process_group=0)
                self.addCleanup(jog.close)
                jog.keys(RIGHT)
                jog.wait_for(PAN_RIGHT.encode())
                jog.proc.send_signal(sig)
                wait_for_state(jog.proc, "T")
                self.assertEqual(
                    [e["bytes"] for e in self.dome.events_until(STOP)],
                    [PAN_RIGHT, STOP])
                self.assertTrue(jog.restored())
                jog.proc.send_signal(signal.SIGCONT)
                # Keys again, and nothing moved meanwhile.
                jog.keys(b"a1")
                jog.wait_for(SET_AUX_1.encode())
                self.assertFalse(jog.restored())
                jog.keys(b"q")
                returncode, err = jog.finished()
                self.assertEqual(returncode, 0, err)
                self.assertEqual(
                    [e["bytes"] for e in self.dome.frames_sent()],
                    [SET_AUX_1, STOP])

    def test_a_fatal_signal_still_gives_the_terminal_back(self):
        # SIGQUIT is a stop signal like the others above; these two are not.
        for sig in (signal.SIGABRT, signal.SIGSEGV):
            with self.subTest(signal=sig.name):
                jog = self.jog()
                self.assertFalse(jog.restored())
                jog.proc.send_signal(sig)
                self.assertEqual(jog.finished()[0], -sig)
                self.assertTrue(jog.restored())

    def test_the_terminal_going_away_stops_the_camera(self):
        jog = self.jog(*LONG)
        jog.keys(RIGHT)
        jog.wait_for(PAN_RIGHT.encode())
        jog.hang_up()
        returncode, err = jog.finished()
        self.assertEqual(returncode, 0, err)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         [PAN_RIGHT, STOP])


class Killed(unittest.TestCase):
    def test_kill_9_stops_the_camera(self):
        # No handler runs: the line's guardian sends the stop.
        pty = DomeLine(PTZDOME)
        self.addCleanup(pty.close)
        listening = ListeningDome(PTZDOME)
        self.addCleanup(listening.close)
        for kind, dome, device in [("pty", pty, pty.path),
                                   ("tcp", listening, listening.url)]:
            with self.subTest(line=kind):
                jog = Jog("--device", device, *LONG)
                self.addCleanup(jog.close)
                jog.keys(RIGHT)
                self.assertEqual(dome.frames_until(PAN_RIGHT), [PAN_RIGHT])
                frames, elapsed = killed(jog.proc, dome)
                self.assertEqual(frames, [STOP])
                self.assertLess(elapsed, GUARDED_BOUND)


class LostLine(unittest.TestCase):
    def test_a_lost_line_is_opened_again_and_the_camera_stopped_first(self):
        # Tried again every 0.1 s, not every second (PSP_TEST_TIME_DIVISOR).
        dome = ListeningDome(PTZDOME)
        jog = Jog("--device", dome.url, *LONG,
                  env=dict(os.environ, PSP_TEST_TIME_DIVISOR="10"))
        self.addCleanup(jog.close)
        jog.keys(RIGHT)
        self.assertEqual(dome.frame(), PAN_RIGHT)
        dome.close()  # the device server goes away
        jog.keys(LEFT)
        jog.wait_for(b"LINE LOST: ")
        jog.keys(RIGHT)
        jog.wait_for(b"refused: the line is lost")
        dome = ListeningDome(PTZDOME, dome.port)  # back, where it was
        self.addCleanup(dome.close)
        self.assertEqual(dome.frame(), STOP)
        jog.wait_for(b"the line is back")
        jog.keys(RIGHT + b"q")
        self.assertEqual([dome.frame(), dome.frame()], [PAN_RIGHT, STOP])
        status, err = jog.finished()
        self.assertEqual(status, 0, err)


class AtAnotherRate(unittest.TestCase):
    def test_the_line_is_set_to_its_rate(self):
        # A dome at 9600 baud takes only what is sent at 9600.
        dome = DomeLine(PTZDOME, "--line", "9600,8N1")
        self.addCleanup(dome.close)
        jog = Jog("--device", dome.path, "--line", "9600,8N1")
        self.addCleanup(jog.close)
        line = os.open(dome.path, os.O_RDWR | os.O_NOCTTY)
        try:
            self.assertEqual(termios.tcgetattr(line)[4:6],
                             [termios.B9600, termios.B9600])
        finally:
            os.close(line)
        jog.keys(RIGHT + b"q")
        status, err = jog.finished()
        self.assertEqual(status, 0, err)
        self.assertEqual(err.count("the line at 9600 baud"), 1, err)
        self.assertEqual([e["bytes"] for e in dome.frames_sent()],
                         [PAN_RIGHT, STOP])


class VirtualDome(unittest.TestCase):
    def test_the_frames_show_on_the_status_line(self):
        jog = Jog()
        self.addCleanup(jog.close)
        jog.keys(b"12g")
        jog.wait_for(b"A0 00 00 07 00 0C AF 04  go to preset 12")
        jog.keys(b"q")
        status, err = jog.finished()
        self.assertEqual(status, 0, err)
        self.assertIn("the frames go to the virtual dome", err)


PTZ = 'xmlns="http://www.onvif.org/ver20/ptz/wsdl"'
SET_PRESET_8_GATE = (
    '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>'
    '<SetPreset %s><ProfileToken>Profile_1</ProfileToken>'
    '<PresetName>gate</PresetName><PresetToken>8</PresetToken></SetPreset>'
    '</s:Body></s:Envelope>' % PTZ)
SET_PRESET_7 = "A0 00 00 03 00 07 AF 0B"


class Gateway:
    """serve --onvif over the virtual dome, keeping its state in `state`."""

    def __init__(self, state):
        self.proc = subprocess.Popen(
            [PTZHOST, "serve", "--listen", "127.0.0.1:0", "--onvif",
             "--no-discovery", "--state", state],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = console_url(self.proc, output_line(self.proc)).port

    def request(self, method, path, body=None, kind="application/json"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port,
                                                timeout=TIMEOUT)
        try:
            connection.request(method, path, body, {"Content-Type": kind})
            answer = connection.getresponse()
            return answer.status, answer.read()
        finally:
            connection.close()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(TIMEOUT)
        self.proc.stdout.close()
        self.proc.stderr.close()


class PresetNames(unittest.TestCase):
    """jog keeps the presets it stores in the gateway's state file, so that
    the page and ONVIF list them, and lists theirs by name."""

    def setUp(self):
        # The state file is the ONVIF front end's: a build without it has
        # no --state option (its help still names the key that lists).
        usage = subprocess.run([PTZHOST, "jog", "--help"],
                               capture_output=True).stdout
        if re.search(rb"^\s*--state\b", usage, re.M) is None:
            self.skipTest("ptzhost is built without the ONVIF front end")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.state = os.path.join(folder.name, "onvif.state")
        self.dome = DomeLine(PTZDOME)
        self.addCleanup(self.dome.close)

    def test_stored_here_and_named_elsewhere_are_listed_by_all(self):
        gateway = Gateway(self.state)
        status, body = gateway.request("POST", "/onvif/ptz_service",
                                       SET_PRESET_8_GATE,
                                       "application/soap+xml")
        gateway.stop()
        self.assertEqual(status, 200, body)

        jog = Jog("--device", self.dome.path, "--state", self.state)
        self.addCleanup(jog.close)
        jog.keys(b"p")
        jog.wait_for(b"stored presets: 8 gate")
        jog.keys(b"7s")
        self.assertEqual([e["bytes"] for e in
                          self.dome.events_until(SET_PRESET_7)],
                         [SET_PRESET_7])
        jog.keys(b"p")
        jog.wait_for(b"stored presets: 7, 8 gate")
        jog.keys(b"q")
        status, err = jog.finished()
        self.assertEqual(status, 0, err)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         [STOP])

        gateway = Gateway(self.state)
        status, body = gateway.request("GET", "/api/presets")
        gateway.stop()
        self.assertEqual((status, json.loads(body)),
                         (200, {"camera": 1, "presets": [
                             {"number": 7, "name": ""},
                             {"number": 8, "name": "gate"}]}))

    def test_a_state_file_that_cannot_be_read_sends_nothing(self):
        jog = subprocess.run(
            [PTZHOST, "jog", "--device", self.dome.path, "--state",
             self.folder], stdin=subprocess.DEVNULL, capture_output=True,
            timeout=TIMEOUT)
        self.assertEqual(jog.returncode, 1, jog.stderr)
        self.assertIn(b"ptzhost jog: " + self.folder.encode(), jog.stderr)
        self.assertEqual(self.dome.frames_sent(), [])


if __name__ == "__main__":
    PTZHOST, PTZDOME = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
