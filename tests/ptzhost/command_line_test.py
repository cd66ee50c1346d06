#!/usr/bin/env python3
"""The command lines of ptzhost, ptzhost serve and ptzdome as a user meets
them: each row a command line, and what it gives. A refused one gives exit
status 2, nothing on standard output, and a first line of standard error
that names the culprit. An accepted one shows which camera it drives:
ptzhost the frame it sends to the virtual dome, serve the cameras its
console offers, ptzdome the cameras that answer frames on its line.

The options that the three share are one table run against each program,
so that they are seen to be read alike.

Nothing here sleeps and hopes: every wait is for a line of output or the
exit of a process, with a generous bound.

usage: command_line_test.py PTZHOST PTZDOME [unittest args]
"""
import json
import os
import select
import subprocess
import sys
import unittest
import urllib.request

PTZHOST = PTZDOME = None
TIMEOUT = 30  # seconds; generous for sanitizer builds on a busy machine
LISTEN = "127.0.0.1:0"  # any free port on loopback
SETTINGS_3 = "<parameter name='address'>3</parameter>"


def stop_frame(camera):
    """The all-stop frame to a configured address, as on the wire."""
    frame = [0xA0, camera - 1, 0, 0, 0, 0, 0xAF]
    check = 0
    for b in frame:
        check ^= b
    return " ".join("%02X" % b for b in frame + [check])


def next_line(proc):
    """The next line of a started program's output, "" once it ended."""
    ready, _, _ = select.select([proc.stdout], [], [], TIMEOUT)
    if not ready:
        raise AssertionError("no output and no exit in %d s" % TIMEOUT)
    return proc.stdout.readline()


def console_cameras(proc, first_line):
    """The cameras that a started `ptzhost serve` offers."""
    url = first_line.split()[-1]
    port = url.split("/")[2].rsplit(":", 1)[1]
    session = "http://127.0.0.1:%s/api/session" % port
    with urllib.request.urlopen(session, timeout=TIMEOUT) as reply:
        return json.load(reply)["cameras"]


def dome_answers(proc, pty_path):
    """Of cameras 1 and 3, those whose frames a started ptzdome obeys."""
    line = os.open(pty_path, os.O_RDWR | os.O_NOCTTY)
    try:
        answered = []
        for camera in (1, 3):
            os.write(line, bytes.fromhex(stop_frame(camera)))
            event = json.loads(next_line(proc))
            if event["dome"] is not None:
                answered.append(event["address"])
        return answered
    finally:
        os.close(line)


class Program:
    """How one program is run for a row, and what it shows when accepted."""

    def __init__(self, name, before, after, probe, drives):
        self.name = name
        self.before = before  # the program and what precedes a shared row
        self.after = after    # what follows a shared row
        self.probe = probe    # None: it ends by itself
        self.drives = drives  # camera -> what it shows when it drives it

    def argv(self, args, last=False):
        """A shared row's command line; `last` if nothing may follow it."""
        return self.before + args + ([] if last else self.after)

    def run(self, argv):
        """(exit status, what it shows, standard error). The status is
        None for a program that started and was stopped."""
        if self.probe is None:
            result = subprocess.run(
                argv, stdin=subprocess.DEVNULL, capture_output=True,
                text=True, timeout=TIMEOUT)
            lines = result.stdout.splitlines()
            return result.returncode, lines[0][:23] if lines else "", \
                result.stderr
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        try:
            first = next_line(proc)
            shown = self.probe(proc, first.rstrip("\n")) if first else ""
            if first:
                proc.terminate()
            proc.wait(TIMEOUT)
            return None if first else proc.returncode, shown, \
                proc.stderr.read()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait(TIMEOUT)
            proc.stdout.close()
            proc.stderr.close()


def programs():
    return [
        Program("ptzhost", [PTZHOST], ["stop"], None,
                lambda cameras: stop_frame(cameras[-1])),
        # serve's --address adds cameras each time it is given.
        Program("ptzhost serve", [PTZHOST, "serve", "--listen", LISTEN], [],
                console_cameras, lambda cameras: cameras),
        Program("ptzdome", [PTZDOME, "--pty", "--json"], [], dome_answers,
                lambda cameras: cameras[-1:]),
    ]


# The options that every program has: (case, arguments, the cameras they
# name, or None and the text of the first error line when refused).
SHARED = [
    ("--address N", ["--address", "3"], [3], None),
    ("--address=N", ["--address=3"], [3], None),
    ("leading zero is decimal", ["--address", "003"], [3], None),
    ("repeated", ["--address", "4", "--address", "3"], [4, 3], None),
    ("zero", ["--address", "0"], None, "--address"),
    ("past the range", ["--address", "257"], None, "--address"),
    ("negative", ["--address", "-3"], None, "--address"),
    ("not a number", ["--address", "3x"], None, "--address"),
    ("not a number after =", ["--address=3x"], None, "--address"),
    ("empty", ["--address", ""], None, "--address"),
    ("overflow", ["--address", "99999999999"], None, "--address"),
    ("wraps to 3 in 32 bits", ["--address", "4294967299"], None,
     "--address"),
    ("repeated: each one is checked", ["--address", "0", "--address", "3"],
     None, "--address"),
    ("unknown option", ["--bogus"], None, "--bogus"),
]
# Refused when nothing follows them.
MISSING_VALUE = [["--address"], ["--device"]]

# Each program's own: (program, case, its whole command line, what it
# shows, or None and the text of the first error line when refused).
OWN = [
    ("ptzhost", "a negative number is an argument",
     ["move", "1200", "-40", "0", "wait", "0"], "A0 00 00 12 1C 06 AF 07",
     None),
    ("ptzhost", "-- ends the options", ["--", "move", "-1200", "0", "0"],
     "A0 00 00 04 1C 00 AF 17", None),
    ("ptzhost", "after a command an option is a word", ["stop", "--quiet"],
     None, "unknown command '--quiet'"),
    ("ptzhost", "--settings names the camera",
     ["--settings", SETTINGS_3, "stop"], stop_frame(3), None),
    ("ptzhost", "--settings with --address",
     ["--settings", SETTINGS_3, "--address", "3", "stop"], None,
     "--settings"),
    ("ptzhost", "an unknown short option", ["-x", "stop"], None, "-x"),
    ("ptzhost", "an option of serve's before it", ["--virtual", "serve"],
     None, "--virtual"),
    ("ptzhost serve", "a range of cameras",
     ["serve", "--listen", LISTEN, "--address", "2-4"], [2, 3, 4], None),
    ("ptzhost serve", "cameras and ranges, each camera once",
     ["serve", "--listen", LISTEN, "--address", "3", "--address=1-3"],
     [3, 1, 2], None),
    ("ptzhost serve", "a range the wrong way round",
     ["serve", "--address", "3-1"], None, "--address"),
    ("ptzhost serve", "a range past the last address",
     ["serve", "--address", "255-257"], None, "--address"),
    ("ptzhost serve", "two addresses after one --address",
     ["serve", "--address", "1", "2"], None, "2"),
    ("ptzhost serve", "the bench host's --address",
     ["--address", "3", "serve", "--listen", LISTEN], [3], None),
    ("ptzhost serve", "its own --address over the bench host's",
     ["--address", "4", "serve", "--listen", LISTEN, "--address", "3"], [3],
     None),
    ("ptzhost serve", "--device with --virtual",
     ["serve", "--device", os.devnull, "--virtual"], None, "--virtual"),
    ("ptzhost serve", "the bench host's --device with --virtual",
     ["--device", os.devnull, "serve", "--virtual"], None, "--virtual"),
    ("ptzhost serve", "--settings", ["--settings", SETTINGS_3, "serve"], None,
     "--settings"),
    ("ptzhost serve", "an empty --token", ["serve", "--token", ""], None,
     "--token"),
    ("ptzhost serve", "--listen without a port", ["serve", "--listen", "x"],
     None, "--listen"),
    ("ptzhost serve", "a word after it", ["serve", "stop"], None, "stop"),
    ("ptzdome", "every camera without --address", ["--pty", "--json"],
     [1, 3], None),
    ("ptzdome", "no line", ["--json"], None, "give --device PATH or --pty"),
    ("ptzdome", "two lines", ["--pty", "--device", os.devnull], None,
     "--pty"),
    ("ptzdome", "bad --line", ["--pty", "--line", "fast"], None, "--line"),
]


class CommandLines(unittest.TestCase):
    def check(self, program, argv, shown, message):
        status, seen, error = program.run(argv)
        if message is None:
            self.assertIn(status, (0, None), error)
            self.assertEqual(seen, shown, error)
            return
        self.assertEqual(status, 2, error)
        self.assertEqual(seen, "")
        first = error.splitlines()[0] if error else ""
        self.assertIn(message, first, error)

    def test_the_shared_options_read_alike_everywhere(self):
        for program in programs():
            for case, args, camera, message in SHARED:
                with self.subTest(program=program.name, case=case):
                    shown = None if camera is None else program.drives(camera)
                    self.check(program, program.argv(args), shown, message)
            for args in MISSING_VALUE:
                with self.subTest(program=program.name, missing=args[0]):
                    self.check(program, program.argv(args, last=True), None,
                               args[0])

    def test_each_programs_own_command_line(self):
        by_name = {p.name: p for p in programs()}
        for name, case, args, shown, message in OWN:
            program = by_name[name]
            executable = program.before[:1]
            with self.subTest(program=name, case=case):
                self.check(program, executable + args, shown, message)


if __name__ == "__main__":
    PTZHOST, PTZDOME = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
