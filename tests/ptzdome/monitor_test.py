#!/usr/bin/env python3
"""ptzdome --monitor on a real pseudo-terminal, as a second adapter on a bus
would see it: each row is bytes on the line and the lines it prints for
them, after their time stamps; and it never writes to the line.

Nothing here sleeps and hopes: every wait is for a line of the monitor's,
with a generous bound. A sentinel frame after each row shows that the
monitor has read everything before it.

usage: monitor_test.py PTZDOME [unittest args]
"""
import os
import queue
import re
import select
import subprocess
import sys
import threading
import unittest

PTZDOME = None
TIMEOUT = 30  # seconds; generous for sanitizer builds on a busy machine
SENTINEL = "A0 FF 00 09 00 08 AF F1"  # set aux 8 at address 256
STAMPED = re.compile(r"^ *(\d+) ms  (.*)$")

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
]


class MonitorOnALine(unittest.TestCase):
    def setUp(self):
        self.proc = subprocess.Popen([PTZDOME, "--pty", "--monitor"],
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        reader = threading.Thread(target=self.read_lines, daemon=True)
        reader.start()
        path = self.next_line()
        self.line = os.open(path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(self.stop, reader)

    def read_lines(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self):
        try:
            line = self.lines.get(timeout=TIMEOUT)
        except queue.Empty:
            raise AssertionError("no line from ptzdome in %d s" % TIMEOUT)
        if line is None:
            raise AssertionError("ptzdome ended: " + self.proc.stderr.read())
        return line

    def stop(self, reader):
        os.close(self.line)
        self.proc.terminate()
        self.proc.wait(TIMEOUT)
        reader.join(TIMEOUT)
        self.proc.stdout.close()
        self.proc.stderr.close()

    def shown(self, hex_bytes):
        """What the monitor prints for the bytes: (stamp, text) pairs."""
        os.write(self.line, bytes.fromhex(hex_bytes + " " + SENTINEL))
        shown = []
        while True:
            match = STAMPED.match(self.next_line())
            self.assertIsNotNone(match)
            if match.group(2).endswith(SENTINEL + "  set aux 8"):
                return shown
            shown.append((int(match.group(1)), match.group(2)))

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

    def test_it_never_writes_to_the_line(self):
        for _, hex_bytes, _ in ROWS:
            self.shown(hex_bytes)
        # Whatever it had to say to the line would be here by now.
        self.assertEqual(select.select([self.line], [], [], 0)[0], [])


if __name__ == "__main__":
    PTZDOME = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
