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
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

from ptzsupport import TIMEOUT, console_url, output_line, stop_frame
from ptzsupport.log import messages

PTZHOST = PTZDOME = None
LISTEN = "127.0.0.1:0"  # any free port on loopback


def settings(name, value):
    """One parameter element of a settings text."""
    return "<parameter name='%s'>%s</parameter>" % (name, value)


SETTINGS_3 = settings("address", "3")


def console_cameras(proc, first_line):
    """The cameras that a started `ptzhost serve` offers."""
    port = console_url(proc, first_line).port
    session = "http://127.0.0.1:%d/api/session" % port
    with urllib.request.urlopen(session, timeout=TIMEOUT) as reply:
        return json.load(reply)["cameras"]


def dome_answers(proc, pty_path):
    """Of cameras 1 and 3, those whose frames a started ptzdome obeys."""
    line = os.open(pty_path, os.O_RDWR | os.O_NOCTTY)
    try:
        answered = []
        for camera in (1, 3):
            os.write(line, bytes.fromhex(stop_frame(camera)))
            event = json.loads(output_line(proc))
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
            first = output_line(proc)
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
    ("--connect-timeout in seconds",
     ["--connect-timeout", "0.5", "--address", "3"], [3], None),
    ("--connect-timeout zero", ["--connect-timeout", "0"], None,
     "--connect-timeout"),
    ("--connect-timeout with a unit", ["--connect-timeout", "3s"], None,
     "--connect-timeout"),
    ("--connect-timeout, a millisecond", ["--connect-timeout", "0.0006",
                                          "--address", "3"], [3], None),
    ("--connect-timeout past an hour", ["--connect-timeout", "3600.001"],
     None, "--connect-timeout"),
    ("--connect-timeout below a millisecond",
     ["--connect-timeout", "0.0004"], None, "--connect-timeout"),
    ("--connect-timeout as an exponent", ["--connect-timeout", "1e1"], None,
     "--connect-timeout"),
    ("--connect-timeout with a bare point", ["--connect-timeout", "3."],
     None, "--connect-timeout"),
    ("--name= is an empty value", ["--address="], None, "--address"),
    ("--name= does not take the next word", ["--address=", "3"], None,
     "--address"),
    ("an empty --device", ["--device", ""], None, "--device"),
    ("an empty --device=", ["--device="], None, "--device"),
    ("a control character is shown escaped", ["--address", "\x1b]0;x\x07"],
     None, "'\\x1b]0;x\\x07'"),
    ("so is a C1 control in UTF-8", ["--address", "\u009b31m"], None,
     "'\\xc2\\x9b31m'"),
]
# Refused when nothing follows them.
MISSING_VALUE = [["--address"], ["--device"], ["--connect-timeout"]]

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
    ("ptzhost", "--line", ["--line", "9600,8N1", "stop"], stop_frame(1),
     None),
    ("ptzhost", "--line without framing", ["--line", "9600", "stop"], None,
     "--line: line settings '9600': expected BAUD,DPS such as 4800,8N1"),
    ("ptzhost", "jog's --line", ["jog", "--line", "9600,9N1"], None,
     "data bits must be 5 to 8"),
    ("ptzhost", "identify's --line", ["identify", "--line", "9600,8X1"], None,
     "parity must be N, E or O"),
    ("ptzhost serve", "serve's --line", ["serve", "--line", "x"], None,
     "--line"),
    ("ptzhost", "identify: a --rates that is no list of rates",
     ["identify", "--rates", "2400,fast"], None,
     "--rates: expects baud rates separated by commas, not '2400,fast'"),
    ("ptzhost", "identify: an empty rate", ["identify", "--rates", "2400,"],
     None, "--rates"),
    ("ptzhost", "identify: a map needs the questions",
     ["identify", "--map", os.devnull], None, "--map requires --ask"),
    ("ptzhost", "identify: one address is not asked about",
     ["identify", "--ask", "--address", "3"], None, "excludes"),
    ("ptzhost", "goto checks the preset", ["goto", "256"], None,
     "argument 1: preset 256 is outside the driver's range 1-255"),
    ("ptzhost", "exec is the raw path", ["exec", "102", "256"],
     "A0 00 00 07 00 00 AF 08", None),
    ("ptzhost", "--settings names the camera",
     ["--settings", SETTINGS_3, "stop"], stop_frame(3), None),
    # The address elements as the driver reads them, which it keeps doing.
    ("ptzhost", "--settings: blanks around the address",
     ["--settings", settings("address", " 7 "), "stop"], stop_frame(7), None),
    ("ptzhost", "--settings: the last address element counts",
     ["--settings", settings("address", "2") + settings("address", "3"),
      "stop"], stop_frame(3), None),
    ("ptzhost", "--settings without an address element",
     ["--settings", settings("speed", "3"), "stop"], stop_frame(1), None),
    ("ptzhost", "--settings: past the range",
     ["--settings", settings("address", "300"), "stop"], None,
     "--settings: address 300 is outside 1..256: the driver would drive "
     "dome 44"),
    ("ptzhost", "--settings: negative",
     ["--settings", settings("address", "-3"), "stop"], None,
     "address -3 is outside 1..256: the driver would drive dome 253"),
    ("ptzhost", "--settings: zero", ["--settings", settings("address", "0"),
                                     "stop"], None,
     "address 0 is outside 1..256: the driver would drive dome 256"),
    ("ptzhost", "--settings: hexadecimal",
     ["--settings", settings("address", "0x05"), "stop"], None,
     "address '0x05' is not a decimal number: the driver would drive dome "
     "256"),
    ("ptzhost", "--settings: any bad element is refused",
     ["--settings", settings("address", "3x") + settings("address", "3"),
      "stop"], None, "address '3x' is not a decimal number"),
    ("ptzhost", "--settings: a name differing in case",
     ["--settings", settings("Address", "3"), "stop"], None,
     "a parameter named 'Address': the driver reads the address from "
     "'address' only"),
    ("ptzhost", "--settings: in capitals",
     ["--settings", settings("ADDRESS", "3"), "stop"], None,
     "a parameter named 'ADDRESS'"),
    ("ptzhost", "--settings with --address",
     ["--settings", SETTINGS_3, "--address", "3", "stop"], None,
     "--settings"),
    ("ptzhost", "an unknown short option", ["-x", "stop"], None, "-x"),
    ("ptzhost", "--device= before a command", ["--device=", "stop"], None,
     "--device"),
    ("ptzhost", "a control character in a command",
     ["st\x1bop"], None, "unknown command 'st\\x1bop'"),
    ("ptzhost", "an option of serve's before it", ["--virtual", "serve"],
     None, "--virtual"),
    ("ptzhost", "identify: --from after --to",
     ["identify", "--from", "5", "--to", "3"], None,
     "ptzhost identify: --from 5 is after --to 3"),
    ("ptzhost", "identify: --address with --from",
     ["identify", "--address", "3", "--from", "2"], None,
     "--address excludes --from"),
    ("ptzhost", "identify: --to outside the range",
     ["identify", "--to", "257"], None, "--to: expects 1..256"),
    ("ptzhost", "identify: a negative --pause",
     ["identify", "--pause", "-1"], None, "--pause: expects milliseconds"),
    ("ptzhost", "jog: a --lease that is no number", ["jog", "--lease", "1s"],
     None, "--lease: expects milliseconds"),
    ("ptzhost", "jog without a terminal", ["jog"], None,
     "ptzhost jog: standard input is not a terminal"),
    ("ptzhost", "send without a frame", ["send"], None, "HEX"),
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
    ("ptzhost serve", "a --token off loopback shorter than 128 bits",
     ["serve", "--listen", "0.0.0.0:0", "--token", "a" * 21], None,
     "--token: a token for a listener off loopback needs at least 22 "
     "characters"),
    ("ptzhost serve", "--token and --token-file",
     ["serve", "--token", "t", "--token-file", os.devnull], None, "--token"),
    ("ptzhost serve", "--listen without a port", ["serve", "--listen", "x"],
     None, "--listen"),
    ("ptzhost serve", "a word after it", ["serve", "stop"], None, "stop"),
    ("ptzhost serve", "an ONVIF option without --onvif",
     ["serve", "--stream-uri", "rtsp://192.0.2.20/"], None, "--onvif"),
    ("ptzhost serve", "a password file without a user",
     ["serve", "--onvif", "--onvif-password-file", os.devnull], None,
     "--onvif-user"),
    ("ptzhost serve", "an empty --state",
     ["serve", "--onvif", "--state", ""], None, "--state: expects a file"),
    ("ptzhost serve", "an empty --onvif-users",
     ["serve", "--onvif", "--onvif-users="], None,
     "--onvif-users: expects a file"),
    ("ptzhost serve", "--onvif-timeout beyond its range",
     ["serve", "--onvif", "--onvif-timeout", "61"], None, "--onvif-timeout"),
    ("ptzhost serve", "--onvif-timeout below its range",
     ["serve", "--onvif", "--onvif-timeout", "0.05"], None,
     "expects seconds from 0.1 to 60, not '0.05'"),
    ("ptzhost serve", "--onvif off loopback without a user",
     ["serve", "--listen", "0.0.0.0:0", "--onvif", "--no-discovery"], None,
     "needs a user"),
    ("ptzdome", "every camera without --address", ["--pty", "--json"],
     [1, 3], None),
    ("ptzdome", "no line", ["--json"], None,
     "give --device DEVICE, --pty or --listen URL"),
    ("ptzdome", "--listen with --pty",
     ["--pty", "--listen", "tcp://127.0.0.1:0"], None, "--listen"),
    ("ptzdome", "two lines", ["--pty", "--device", os.devnull], None,
     "--pty"),
    ("ptzdome", "bad --line", ["--pty", "--line", "fast"], None, "--line"),
    ("ptzdome", "a monitor answers for no dome",
     ["--pty", "--monitor", "--address", "3"], None,
     "--address excludes --monitor"),
    ("ptzdome", "a monitor's lines are text", ["--pty", "--monitor", "--json"],
     None, "--json excludes --monitor"),
    ("ptzdome", "a dome keeps no summary", ["--pty", "--summary", "5"], None,
     "--summary requires --monitor"),
    ("ptzdome", "a dome keeps no log", ["--pty", "--log", os.devnull], None,
     "--log requires --monitor"),
    ("ptzdome", "--summary in seconds", ["--pty", "--monitor", "--summary",
                                         "0"], None, "--summary"),
]


# Raw control characters in a message, the newline aside.
RAW_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f\x80-\x9f]")


class CommandLines(unittest.TestCase):
    def check(self, program, argv, shown, message):
        status, seen, error = program.run(argv)
        self.assertIsNone(RAW_CONTROL.search(error), repr(error))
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
        onvif = "--onvif" in subprocess.run(
            [PTZHOST, "serve", "--help"], capture_output=True, text=True,
            timeout=TIMEOUT, check=False).stdout
        for name, case, args, shown, message in OWN:
            program = by_name[name]
            executable = program.before[:1]
            with self.subTest(program=name, case=case):
                if not onvif and any(a.startswith(("--onvif", "--stream-uri"))
                                     for a in args):
                    continue  # a build without the ONVIF front end
                self.check(program, executable + args, shown, message)


# What CLI11 adds to an option's type name for its checks
# ("S:INT in [1 - 86400]").
CHECK_TEXT = re.compile(
    r":(INT|UINT|FLOAT|NUMBER|TEXT|POSITIVE|NONNEGATIVE|FILE|DIR|PATH)\b"
    r"| in \[")


class Helps(unittest.TestCase):
    def help_of(self, argv):
        result = subprocess.run(argv + ["--help"], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True,
                                timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_options_show_their_type_names_alone(self):
        subcommands = re.findall(r"^(?:usage:)? +ptzhost \[OPTIONS\] ([a-z]+)\b",
                                 self.help_of([PTZHOST]), re.M)
        self.assertIn("info", subcommands)
        self.assertIn("serve", subcommands)
        for argv in [[PTZHOST], [PTZDOME]] + [[PTZHOST, name]
                                              for name in subcommands]:
            with self.subTest(argv=argv[1:]):
                text = self.help_of(argv)
                self.assertIsNone(CHECK_TEXT.search(text), text)


class WhatServeSaysOfTheLine(unittest.TestCase):
    def test_the_virtual_dome_is_named_once(self):
        serve = programs()[1]
        said = ("warning", "ptzhost serve: no --device: the frames go to the "
                "virtual dome in this program; no serial port is used")
        # Besides the log's other lines (the all-stop sent at the end).
        for args, notes in (([], [said]), (["--virtual"], [said]),
                            (["--quiet"], [])):
            with self.subTest(args=args):
                status, cameras, err = serve.run(serve.argv(args))
                self.assertEqual(cameras, [1], err)
                self.assertEqual([m for m in messages(err)
                                  if "virtual dome" in m[1]], notes)

    def test_the_token_is_printed_url_encoded(self):
        token = "a b&c=d/e?f#g%h+i-j_k.l~m"
        proc = subprocess.Popen(
            [PTZHOST, "serve", "--quiet", "--listen", "0.0.0.0:0", "--token",
             token], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        try:
            url = output_line(proc).split()[-1]
            encoded = urllib.parse.quote(token, safe="")
            self.assertTrue(url.endswith("/#token=" + encoded), url)
            port = url.split("/")[2].rsplit(":", 1)[1]
            session = "http://127.0.0.1:%s/api/session?token=%s" % (port,
                                                                   encoded)
            with urllib.request.urlopen(session, timeout=TIMEOUT) as reply:
                self.assertEqual(json.load(reply)["cameras"], [1])
        finally:
            proc.terminate()
            proc.wait(TIMEOUT)
            proc.stdout.close()
            proc.stderr.close()


class ServeSaysWhyItDidNotStart(unittest.TestCase):
    """From its first line, serve's standard error is its log: a start
    refused is an error there, at the journal's error priority when
    standard error is the journal, else with its time and level."""

    def test_each_refusal_is_an_error_of_the_log(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        token = os.path.join(folder.name, "token")
        with open(token, "w") as f:
            f.write("0123456789abcdef\n")
        os.chmod(token, 0o640)
        missing = os.path.join(folder.name, "no-such-port")
        # (the start refused, serve's options, exit status, the error)
        cases = [
            ("a missing device", ["--device", missing], 1,
             missing + ": cannot open"),
            ("a refused private file", ["--token-file", token], 1,
             token + ": its group or others may read or change it"),
            ("a bad --line", ["--line", "1234"], 2,
             "--line: line settings '1234'"),
        ]
        for name, args, status, error in cases:
            for journal in (False, True):
                with self.subTest(name, journal=journal):
                    returncode, out, err = self.start(args, journal)
                    self.assertEqual((returncode, out), (status, ""), err)
                    level, message = messages(err, journal)[0]
                    self.assertEqual(level, "error", err)
                    self.assertTrue(message.startswith(
                        "ptzhost serve: " + error), err)

    def start(self, args, journal):
        """(exit status, standard output, standard error) of a serve run,
        its standard error named by JOURNAL_STREAM when `journal`."""
        env = {k: v for k, v in os.environ.items() if k != "JOURNAL_STREAM"}
        with tempfile.TemporaryFile("w+") as err:
            if journal:
                named = os.fstat(err.fileno())
                env["JOURNAL_STREAM"] = "%d:%d" % (named.st_dev,
                                                   named.st_ino)
            result = subprocess.run(
                [PTZHOST, "serve", "--listen", LISTEN] + args,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=err, env=env, text=True, timeout=TIMEOUT)
            err.seek(0)
            return result.returncode, result.stdout, err.read()


if __name__ == "__main__":
    PTZHOST, PTZDOME = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
