#!/usr/bin/env python3
"""The scripts ptzhost reads, as a user hands them over: from a file or
standard input, whatever their line ends, and what it refuses to read.
Each row is a script and what comes of it against the virtual dome: the
frames printed, or exit status 2, nothing printed and the message.

usage: script_test.py PTZHOST [unittest args]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from ptzsupport import STOP, TIMEOUT

PTZHOST = None
LIMIT = 4 << 20  # bytes: the largest script ptzhost reads

MOVE = "A0 00 00 02 1C 00 AF 11"  # move 1200 0 0
SET_AUX_1 = "A0 00 00 09 00 01 AF 07"
CLEAR_AUX_1 = "A0 00 00 0B 00 01 AF 05"

# Raw control characters in a message, the newline aside.
RAW_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f]")


def padded(size, last):
    """A script of exactly `size` bytes: a comment line, then `last`."""
    return "#" * (size - len(last) - 1) + "\n" + last


# (case, script text, the frames printed, or None and the message, where
# {} stands for the script's name as the messages give it).
TEXTS = [
    ("LF line ends", "move 1200 0 0\nstop\n", [MOVE, STOP], None),
    ("CRLF line ends", "move 1200 0 0\r\nstop\r\n", [MOVE, STOP], None),
    ("CR line ends", "move 1200 0 0\rstop\r", [MOVE, STOP], None),
    ("mixed, no end on the last", "tap AUX1\r\nmove 1200 0 0\rstop",
     [SET_AUX_1, CLEAR_AUX_1, MOVE, STOP], None),
    ("CR lines are counted", "stop\rstop\rbogus\r", None,
     "{}:3: unknown command 'bogus'"),
    ("CRLF counts as one line end", "stop\r\n\r\nbogus\r\n", None,
     "{}:3: unknown command 'bogus'"),
    ("a byte-order mark is skipped", "\ufeffstop\n", [STOP], None),
    ("only at the start", "stop\n\ufeffstop\n", None,
     "{}:2: unknown command '\ufeffstop'"),
    ("control characters are shown escaped", "tap \x1b]0;x\x07 # title\n",
     None, "{}:1: the driver declares no button '\\x1b]0;x\\x07'"),
    ("so is NUL", "st\x00op\n", None, "{}:1: unknown command 'st\\x00op'"),
    ("as large as may be", padded(LIMIT, "stop\n"), [STOP], None),
    ("one byte larger", padded(LIMIT + 1, "stop\n"), None,
     "{}: larger than 4 MiB: not a script"),
]


def run(args, stdin=subprocess.DEVNULL):
    return subprocess.run([PTZHOST] + args, stdin=stdin, capture_output=True,
                          timeout=TIMEOUT)


class Scripts(unittest.TestCase):
    def check(self, result, frames, message):
        error = result.stderr.decode("utf-8", "replace")
        self.assertIsNone(RAW_CONTROL.search(error), repr(error))
        if message is None:
            self.assertEqual(result.returncode, 0, error)
            printed = [l[:23] for l in result.stdout.decode().splitlines()]
            self.assertEqual(printed, frames)
            return
        self.assertEqual(result.returncode, 2, error)
        self.assertEqual(result.stdout, b"")
        self.assertIn(message, error)

    def test_texts_from_a_file_and_from_standard_input(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "test.script")
            for case, text, frames, message in TEXTS:
                data = text.encode("utf-8")
                with open(path, "wb") as f:
                    f.write(data)
                with self.subTest(case, given="file"):
                    self.check(run(["--script", path]), frames,
                               message and message.format(path))
                with self.subTest(case, given="standard input"):
                    with open(path, "rb") as f:
                        result = run(["--script", "-"], stdin=f)
                    self.check(result, frames,
                               message and message.format("<stdin>"))

    def test_what_is_not_a_script(self):
        with tempfile.TemporaryDirectory() as tmp:
            fifo = os.path.join(tmp, "fifo")
            os.mkfifo(fifo)  # nobody writes: opening it would block
            cases = [
                ("a directory", ["--script", tmp], None,
                 tmp + ": not a regular file"),
                ("a device", ["--script", "/dev/zero"], None,
                 "/dev/zero: not a regular file"),
                ("a named pipe", ["--script", fifo], None,
                 fifo + ": not a regular file"),
                ("a missing file", ["--script", tmp + "/none"], None,
                 tmp + "/none: cannot read the script"),
                ("standard input without end", ["--script", "-"],
                 "/dev/zero", "<stdin>: larger than 4 MiB: not a script"),
                ("standard input a directory", ["--script", "-"], tmp,
                 "<stdin>: cannot read the script"),
            ]
            for case, args, stdin, message in cases:
                with self.subTest(case):
                    fd = os.open(stdin or os.devnull, os.O_RDONLY)
                    try:
                        result = run(args, stdin=fd)
                    finally:
                        os.close(fd)
                    self.check(result, None, message)


if __name__ == "__main__":
    PTZHOST = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
