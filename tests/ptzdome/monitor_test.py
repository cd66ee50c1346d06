#!/usr/bin/env python3
"""ptzdome --monitor on a real pseudo-terminal, as a second adapter on a bus
would see it: each row is bytes on the line and the lines it prints for
them, after their time stamps; bytes sent at another rate; the counts when
it ends and every so often; the log and the wall clock; and it never writes
to the line.

Nothing here sleeps and hopes: every wait is for a line of the monitor's,
with a generous bound. A sentinel frame after each row shows that the
monitor has read everything before it.

usage: monitor_test.py PTZDOME [unittest args]
"""
import datetime
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import unittest

from ptzsupport import SENTINEL, TIMEOUT, Lines

PTZDOME = None
STAMPED = re.compile(r"^ *(\d+) ms  (.*)$")
CLOCK = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z  (.*)$")
RATE_HINT = ("the bus may be at another rate than 4800 baud; try "
             "--line 2400,8N1 (or 9600, 19200, 38400)")
D_HINT = ("hint  a host on this bus speaks the D protocol, which P-protocol "
          "domes ignore; set the host or the dome to the other's protocol")

# (case, the bytes on the line, the lines printed after the time stamps)
ROWS = [
    ("a frame", "A0 00 00 02 11 00 AF 1C",
     ["address 1  A0 00 00 02 11 00 AF 1C  pan right 17"]),
    ("the highest address", "A0 FF 00 00 00 00 AF F0",
     ["address 256  A0 FF 00 00 00 00 AF F0  stop"]),
    ("frames to several domes",
     "A0 04 00 07 00 01 AF 0D A0 02 00 00 00 00 AF 0D",
     ["address 5  A0 04 00 07 00 01 AF 0D  go to preset 1",
      "address 3  A0 02 00 00 00 00 AF 0D  stop"]),
    ("bytes outside a frame", "12 34 A0 00 00 00 00 00 AF 0F",
     ["rejected  12 34  no start byte",
      "address 1  A0 00 00 00 00 00 AF 0F  stop"]),
    ("a bad checksum", "A0 00 00 00 00 00 AF 00",
     ["rejected  A0 00 00 00 00 00 AF 00  bad checksum"]),
    ("a bad end byte", "A0 00 00 00 00 00 AE 0F",
     ["rejected  A0 00 00 00 00 00 AE 0F  bad end byte"]),
    ("a D-protocol frame, named once as such",
     "FF 01 00 02 20 00 23 FF 0A 00 07 00 03 14",
     ["D-protocol  address 1  FF 01 00 02 20 00 23  pan right 32", D_HINT,
      "D-protocol  address 10  FF 0A 00 07 00 03 14  go to preset 3"]),
    ("bytes that never form a frame, as at another rate",
     " ".join(["E6"] * 30),
     ["rejected  " + " ".join(["E6"] * 30) + "  no start byte",
      "hint  30 bytes and no frame: " + RATE_HINT]),
]


class Monitor:
    """ptzdome --pty --monitor with the class's ARGS, the test's side of its
    line, and what it prints."""
    ARGS = []

    def setUp(self):
        self.output = Lines(subprocess.Popen(
            [PTZDOME, "--pty", "--monitor"] + self.ARGS,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True),
            "ptzdome")
        self.proc = self.output.proc
        path = self.next_line()
        self.line = os.open(path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(self.stop)

    def next_line(self):
        line = self.output.next_line()
        if line is None:
            raise AssertionError("ptzdome ended: " + self.proc.stderr.read())
        return line

    def stop(self):
        os.close(self.line)
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(TIMEOUT)
        self.output.reader.join(TIMEOUT)
        self.proc.stdout.close()
        self.proc.stderr.close()

    def rest(self):
        """Every line until the monitor has ended."""
        lines = []
        while (line := self.output.next_line()) is not None:
            lines.append(line)
        return lines

    def text(self, line):
        match = STAMPED.match(line)
        self.assertIsNotNone(match, line)
        return int(match.group(1)), match.group(2)

    def shown(self, hex_bytes):
        """What the monitor prints for the bytes: (stamp, text) pairs."""
        os.write(self.line, bytes.fromhex(hex_bytes + " " + SENTINEL))
        shown = []
        while True:
            stamp, text = self.text(self.next_line())
            if text.endswith(SENTINEL + "  set aux 8"):
                return shown
            shown.append((stamp, text))

    def until(self, prefix):
        """The texts printed up to the first that begins with prefix."""
        texts = []
        while not texts or not texts[-1].startswith(prefix):
            texts.append(self.text(self.next_line())[1])
        return texts

    def set_rate(self, rate):
        """The rate the sending side of the line is set to."""
        attributes = termios.tcgetattr(self.line)
        attributes[4] = attributes[5] = rate
        termios.tcsetattr(self.line, termios.TCSANOW, attributes)


class MonitorOnALine(Monitor, unittest.TestCase):
    def test_frames_and_rejected_bytes_with_their_times(self):
        stamps = []
        for case, hex_bytes, lines in ROWS:
            with self.subTest(case):
                shown = self.shown(hex_bytes)
                self.assertEqual([text for _, text in shown], lines)
                stamps += [stamp for stamp, _ in shown]
        self.assertEqual(stamps, sorted(stamps))

    def test_a_frame_in_two_pieces_is_one_frame(self):
        os.write(self.line, bytes.fromhex("A0 00 00 02"))
        self.assertEqual([text for _, text in self.shown("11 00 AF 1C")],
                         ["address 1  A0 00 00 02 11 00 AF 1C  pan right 17"])

    def test_bytes_sent_at_another_rate_come_with_framing_errors(self):
        self.set_rate(termios.B9600)
        os.write(self.line, bytes.fromhex("A0 00 00 02 11 00 AF 1C"))
        texts = self.until("hint")
        self.assertEqual(texts[-1], "hint  framing errors: " + RATE_HINT)
        counted = [re.match(r"framing errors  (\d+) bytes? came with framing "
                            r"or parity errors$", t) for t in texts[:-1]]
        self.assertTrue(all(counted), texts)
        self.assertEqual(sum(int(m.group(1)) for m in counted), 8)
        # Back at the monitor's rate, frames are frames again.
        self.set_rate(termios.B4800)
        self.assertEqual([text for _, text in self.shown("")], [])

    def ends_with_the_counts(self, number):
        self.shown("A0 00 00 00 00 00 AF 0F A0 04 00 07 00 01 AF 0D "
                   "A0 00 00 00 00 00 AF 00 FF 02 00 00 00 00 02 12 34 "
                   "A0 FF 00 00 00 00 AF F0")
        self.proc.send_signal(number)
        texts = [self.text(line)[1] for line in self.rest()]
        self.assertRegex(texts[0], r"^summary  after \d+\.\d s: "
                         r"4 frames, 1 D-protocol frame, 2 rejected "
                         r"\(10 bytes\), 0 bytes with framing errors$")
        self.assertEqual(texts[1:], [
            "summary  address 1: 1 frame, 1 rejected",
            "summary  address 5: 1 frame",
            "summary  address 256: 2 frames",
            "summary  D-protocol address 2: 1 frame",
            "summary  no address: 1 rejected"])
        self.assertEqual(self.proc.wait(TIMEOUT), 0)

    def test_the_counts_per_address_after_ctrl_c(self):
        self.ends_with_the_counts(signal.SIGINT)

    def test_the_counts_per_address_when_terminated(self):
        self.ends_with_the_counts(signal.SIGTERM)

    def test_it_never_writes_to_the_line(self):
        for _, hex_bytes, _ in ROWS:
            self.shown(hex_bytes)
        # Whatever it had to say to the line would be here by now.
        self.assertEqual(select.select([self.line], [], [], 0)[0], [])


class MonitorEverySoOften(Monitor, unittest.TestCase):
    ARGS = ["--summary", "0.2"]

    def test_the_counts_come_without_an_end(self):
        self.shown("A0 04 00 07 00 01 AF 0D")
        texts = self.until("summary  address 5")
        self.assertEqual(texts[-2:], [texts[-2], "summary  address 5: 1 frame"])
        self.assertIsNone(self.proc.poll())


class MonitorLogAndClock(Monitor, unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.log = os.path.join(folder.name, "bus.log")
        with open(self.log, "w") as log:
            log.write("an earlier run\n")
        self.ARGS = ["--log", self.log, "--clock"]
        super().setUp()

    def text(self, line):
        match = CLOCK.match(line)
        self.assertIsNotNone(match, line)
        when = datetime.datetime.fromisoformat(match.group(1)).replace(
            tzinfo=datetime.timezone.utc)
        now = datetime.datetime.now(datetime.timezone.utc)
        self.assertLess(abs((now - when).total_seconds()), TIMEOUT)
        return when, match.group(2)

    def test_the_log_gets_every_line_after_what_it_held(self):
        self.shown("A0 04 00 07 00 01 AF 0D 12")
        self.proc.terminate()
        printed = self.rest()
        with open(self.log) as log:
            logged = log.read().splitlines()
        self.assertEqual(logged[0], "an earlier run")
        self.assertEqual(logged[-len(printed):], printed)
        self.assertEqual([self.text(line)[1] for line in logged[1:3]], [
            "address 5  A0 04 00 07 00 01 AF 0D  go to preset 1",
            "rejected  12  no start byte"])


class MonitorLogThatCannotBeWritten(unittest.TestCase):
    def test_it_says_so_before_the_line_opens(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "no such folder", "bus.log")
            result = subprocess.run(
                [PTZDOME, "--pty", "--monitor", "--log", log],
                capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr, "ptzdome: cannot open the log %s: "
                         "No such file or directory\n" % log)


if __name__ == "__main__":
    PTZDOME = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
