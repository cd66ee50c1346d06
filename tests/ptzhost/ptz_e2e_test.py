#!/usr/bin/env python3
"""End to end over a real pseudo-terminal: ptzhost --device, and ptzhost
serve --device through its JSON API, into ptzdome --pty --json, the dome's
JSON checked against the frames the driver must produce; stop signals,
Ctrl-Z and stalled lines.

Nothing here sleeps and hopes: every wait is for an event (a line from the
dome, the exit of a process, a process state) with a generous bound. To know that everything
the host sent has been read, the test writes a sentinel frame to the line
after the host is done and waits for the dome to report it: the line keeps
the order, so every frame of the host's comes before it.

usage: ptz_e2e_test.py PTZHOST PTZDOME PARTIAL_DRIVER ODD_SENDS_DRIVER
                       CRASHING_DRIVER [unittest args]
"""
import json
import os
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import tomllib
import threading
import time
import unittest
import urllib.error
import urllib.request

import ptzsupport
from ptzsupport import (STOP, TIMEOUT, Lines, process_state, stop_frame,
                        wait_for_state, wait_until)
from ptzsupport.dome import GUARDED_BOUND, DomeLine, ListeningDome, killed
from ptzsupport.log import messages
from ptzsupport.serve import ServeApi

PTZHOST = PTZDOME = PARTIAL_DRIVER = ODD_SENDS_DRIVER = CRASHING_DRIVER = None
MOVE = "A0 00 00 02 1C 00 AF 11"  # move 1200 0 0: pan right 28
MOVE_2 = "A0 01 00 02 1C 00 AF 10"  # the same at address 2
STOP_2 = "A0 01 00 00 00 00 AF 0E"
# Every signal whose default ends a program, but for the faults and the two
# that are ignored (SIGPIPE, SIGXFSZ); the realtime ones through samples.
STOP_SIGNALS = [signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM,
                signal.SIGPROF, signal.SIGINT, signal.SIGTERM, signal.SIGIO,
                signal.SIGPWR, signal.SIGSYS, signal.SIGSTKFLT, signal.SIGTRAP,
                signal.SIGRTMIN, signal.SIGRTMIN + 1,
                (signal.SIGRTMIN + signal.SIGRTMAX) // 2, signal.SIGRTMAX - 1,
                signal.SIGRTMAX]
# What suspends a program: Ctrl-Z, and the terminal read or written from
# the background.
SUSPENDING = [signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU]


def signal_name(number):
    """SIGTERM, or SIGRTMIN+1 for a realtime signal without a name."""
    if signal.SIGRTMIN < number < signal.SIGRTMAX:
        return "SIGRTMIN+%d" % (number - signal.SIGRTMIN)
    return signal.Signals(number).name
# A stalled line: a deadline or two of 0.2 s, then the exit; generous for a
# busy machine.
STALL_BOUND = 5


class Dome(DomeLine):
    """ptzdome --pty --json, ready for the host."""

    def __init__(self, *options):
        super().__init__(PTZDOME, *options)


# For a run of identify that is not about the nudge's length: its 400 ms
# each way shortened eightfold (PSP_TEST_TIME_DIVISOR), so that a scan of
# many addresses takes a second, not many.
SHORT_NUDGES = dict(os.environ, PSP_TEST_TIME_DIVISOR="8")


def started_host(script, *args, **popen):
    """ptzhost reading the script from standard input, left running."""
    proc = subprocess.Popen(
        [PTZHOST, "--script", "-"] + list(args), stdin=subprocess.PIPE,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, **popen)
    proc.stdin.write(script)
    proc.stdin.close()  # end of input: the host checks it, then runs it
    return proc


def finished(proc):
    """Exit status and standard error of a started host."""
    proc.wait(TIMEOUT)
    with proc.stderr:
        return proc.returncode, proc.stderr.read()


def host(*args, script=None, **popen):
    """ptzhost with a script file (or none), waited for."""
    with tempfile.TemporaryDirectory() as tmp:
        argv = [PTZHOST] + list(args)
        if script is not None:
            path = os.path.join(tmp, "test.script")
            with open(path, "w") as f:
                f.write(script)
            argv += ["--script", path]
        return subprocess.run(argv, capture_output=True, text=True,
                              timeout=TIMEOUT, **popen)


def read_frame(master):
    """The next 8 bytes from the near end of a pty, in hex."""
    frame = b""
    while len(frame) < 8:
        ready, _, _ = select.select([master], [], [], TIMEOUT)
        if not ready:
            raise AssertionError("no frame on the line")
        frame += os.read(master, 8 - len(frame))
    return frame.hex(" ").upper()


class DomeOnALine(unittest.TestCase):
    """A test with ptzdome on a pseudo-terminal, ready for the host."""

    def setUp(self):
        self.dome = Dome()
        self.addCleanup(self.dome.close)


class HostIntoDome(DomeOnALine):
    def test_frames_of_every_kind_of_command(self):
        script = """# every command kind, at two addresses
move 1200 -40 0
stop
focus -7
focus 0
iris 1
iris 0
set 1
goto 1
tap AUX1
tap AUX4
tap OPEN_MENU
tap CLOSE_MENU
tap NORTH
tap WEST
camera 5
move 0 0 5   # zoom tele
stop
"""
        result = host("--quiet", "--device", self.dome.path, script=script)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "")  # --quiet
        events = self.dome.frames_sent()
        expected = [
            ("A0 00 00 12 1C 06 AF 07", "pan right 28, tilt down 6"),
            (STOP, "stop"),
            ("A0 00 01 00 00 00 AF 0E", "focus far"),
            (STOP, "stop"),
            ("A0 00 08 00 00 00 AF 07", "iris close"),
            (STOP, "stop"),
            ("A0 00 00 03 00 01 AF 0D", "set preset 1"),
            ("A0 00 00 07 00 01 AF 09", "go to preset 1"),
            ("A0 00 00 09 00 01 AF 07", "set aux 1"),
            ("A0 00 00 0B 00 01 AF 05", "clear aux 1"),
            ("A0 00 00 09 00 04 AF 02", "set aux 4"),
            ("A0 00 00 0B 00 04 AF 00", "clear aux 4"),
            ("A0 00 00 07 00 5F AF 57", "go to preset 95"),
            ("A0 00 00 03 00 5F AF 53", "set preset 95"),
            ("A0 00 04 00 00 00 AF 0B", "iris open"),
            (STOP, "stop"),
            ("A0 00 00 08 00 01 AF 06", "tilt up 1"),
            (STOP, "stop"),
            ("A0 00 00 04 01 00 AF 0A", "pan left 1"),
            (STOP, "stop"),
            ("A0 04 00 20 00 00 AF 2B", "zoom tele"),
            ("A0 04 00 00 00 00 AF 0B", "stop"),
        ]
        self.assertEqual(
            [(e["bytes"], e["command"]["meaning"]) for e in events], expected)
        self.assertEqual([e["address"] for e in events],
                         [1] * 20 + [5, 5])
        # The dome obeyed: the menu opened and closed, aux 1 and 4 went on
        # and off, preset 1 is stored.
        menu = [e["dome"]["menu_open"] for e in events[12:16]]
        self.assertEqual(menu, [True, True, False, False])
        self.assertTrue(events[8]["dome"]["aux"][0])
        self.assertEqual(events[-3]["dome"]["aux"], [False] * 8)
        self.assertIn("1", events[-3]["dome"]["presets"])
        self.assertEqual(events[-2]["dome"]["address"], 5)

    def test_end_while_moving_sends_the_all_stop_frame(self):
        # The last motion or lens frame to each camera was not a stop.
        cases = [
            ("end of script", "move -9000 0 0\ncamera 3\nfocus 1\n",
             ["A0 00 00 04 3F 00 AF 34", "A0 02 02 00 00 00 AF 0F",
              STOP, "A0 02 00 00 00 00 AF 0D"]),
            ("a preset after the move", "move 0 9000 0\ngoto 1\n",
             ["A0 00 00 08 00 3F AF 38", "A0 00 00 07 00 01 AF 09", STOP]),
            ("stopped already", "move 100 0 0\nstop\ntap AUX1\n",
             ["A0 00 00 02 11 00 AF 1C", STOP, "A0 00 00 09 00 01 AF 07",
              "A0 00 00 0B 00 01 AF 05"]),
        ]
        for name, script, frames in cases:
            with self.subTest(name):
                result = host("--device", self.dome.path, script=script)
                self.assertEqual(result.returncode, 0, result.stderr)
                sent = [e["bytes"] for e in self.dome.frames_sent()]
                self.assertEqual(sent, frames)
                # The host printed each frame as it went out.
                printed = [l[:23] for l in result.stdout.splitlines()]
                self.assertEqual(printed, frames)

    def test_end_of_standard_input_while_moving(self):
        result = subprocess.run(
            [PTZHOST, "--device", self.dome.path, "--script", "-"],
            input="move 1200 0 0\n", capture_output=True, text=True,
            timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         ["A0 00 00 02 1C 00 AF 11", STOP])

    def test_a_signal_during_a_wait_sends_the_all_stop_frame(self):
        for sig in STOP_SIGNALS:
            with self.subTest(signal=signal_name(sig)):
                proc = started_host("move 1200 0 0\nwait 600000\nstop\n",
                                    "--device", self.dome.path)
                moving = self.dome.events_until(MOVE)
                self.assertEqual(len(moving), 1, moving)
                proc.send_signal(sig)
                returncode, err = finished(proc)
                self.assertEqual(returncode, 128 + sig, err)
                self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                                 [STOP])

    def test_a_suspension_stops_the_camera_then_the_host_and_nothing_moves_again(self):
        # Once continued, the host is back in its wait (one that outlasts
        # the test), and nothing went out since the stop; a stop signal
        # then ends it as during any wait. A process group of its own,
        # which the test (in another) can continue: the system drops a
        # suspension in a group that nobody could.
        for sig in SUSPENDING:
            with self.subTest(signal=signal_name(sig)):
                proc = started_host("move 1200 0 0\nwait 600000\ntap AUX1\n",
                                    "--device", self.dome.path,
                                    process_group=0)
                self.dome.events_until(MOVE)
                proc.send_signal(sig)
                wait_for_state(proc, "T")
                # Stopped, the host cannot write: the stop went out before.
                self.assertEqual(
                    [e["bytes"] for e in self.dome.events_until(STOP)], [STOP])
                proc.send_signal(signal.SIGCONT)
                wait_until(lambda: process_state(proc) != "T",
                           "the host continued")
                self.assertEqual(self.dome.frames_sent(), [])
                self.assertIsNone(proc.poll())
                proc.terminate()
                returncode, err = finished(proc)
                self.assertEqual(returncode, 128 + signal.SIGTERM, err)
                # The camera was stopped already: no second stop.
                self.assertEqual(self.dome.frames_sent(), [])

    def test_a_file_size_signal_is_ignored(self):
        # The write past the limit fails and says so; the signal itself
        # neither ends the run nor cuts its wait short: nothing goes out
        # until a stop signal ends it.
        proc = started_host("move 1200 0 0\nwait 600000\nstop\n",
                            "--device", self.dome.path)
        self.dome.events_until(MOVE)
        proc.send_signal(signal.SIGXFSZ)
        self.assertEqual(self.dome.frames_sent(), [])
        proc.terminate()
        returncode, err = finished(proc)
        self.assertEqual(returncode, 128 + signal.SIGTERM, err)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         [STOP])

    def test_a_script_error_on_the_last_line_sends_nothing(self):
        cases = [
            ("bad number", "move 1200 0 0\nwait 10\nmove 1 2 x\n",
             "test.script:3: bad number 'x'"),
            ("unknown command", "tap AUX1\nmove 1 1 1\npan 5\n",
             "test.script:3: unknown command 'pan'"),
            ("preset out of range", "move 5 5 0\ngoto 256\n",
             "test.script:2: preset 256 is outside"),
            ("undeclared button", "move 5 5 0\n\n# end\ntap AUX5 # no such\n",
             "test.script:4: the driver declares no button 'AUX5'"),
        ]
        for name, script, message in cases:
            with self.subTest(name):
                result = host("--device", self.dome.path, script=script)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.dome.frames_sent(), [])

    def test_a_reader_that_goes_away_does_not_stop_the_safety_rule(self):
        read_end, write_end = os.pipe()
        os.close(read_end)  # the host's output goes nowhere
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "test.script")
            with open(path, "w") as f:
                f.write("move 1200 0 0\nwait 10\nmove -1200 0 0\n")
            result = subprocess.run(
                [PTZHOST, "--device", self.dome.path, "--script", path],
                stdout=write_end, stderr=subprocess.PIPE, text=True,
                timeout=TIMEOUT)
        os.close(write_end)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         ["A0 00 00 02 1C 00 AF 11", "A0 00 00 04 1C 00 AF 17",
                          STOP])

    def test_a_driver_error_after_motion_began_stops_the_camera(self):
        result = host("--device", self.dome.path,
                      script="move 1200 0 0\nexec 999 1\nmove 1 1 1\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("test.script:2: the driver refused it", result.stderr)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         ["A0 00 00 02 1C 00 AF 11", STOP])

    def test_a_send_that_is_not_a_frame_fails_and_sends_nothing(self):
        # The fixture's move sends 7 bytes, its commands 9, its buttons a
        # frame and then 3 bytes; its all-stop is a whole frame.
        cases = [("move 1200 0 0", "7 bytes"), ("goto 1", "9 bytes"),
                 ("tap KEY", "3 bytes")]
        for command, size in cases:
            with self.subTest(command=command):
                result = host("--driver", ODD_SENDS_DRIVER, "--device",
                              self.dome.path, script=command + "\n")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("test.script:1: the driver sent %s, not a frame "
                              "of 8; nothing was sent" % size, result.stderr)
                self.assertEqual(self.dome.frames_sent(), [])
        result = host("--driver", ODD_SENDS_DRIVER, "--device",
                      self.dome.path, script="stop\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()], [STOP])

    def test_line_gone_mid_run_is_one_clear_error(self):
        proc = started_host("move 1200 0 0\nwait 600000\n",
                            "--device", self.dome.path)
        self.dome.events_until("A0 00 00 02 1C 00 AF 11")
        self.dome.proc.kill()  # the far end goes away
        self.dome.proc.wait(TIMEOUT)
        proc.send_signal(signal.SIGINT)  # the host now tries the all-stop
        returncode, err = finished(proc)
        self.assertEqual(returncode, 130, err)
        self.assertIn(self.dome.path + ": write failed", err)
        self.assertIn("could not send the all-stop frame to camera 1", err)


    def test_a_second_program_on_a_port_in_use_sends_nothing(self):
        # A ptzhost holds the port, its camera moving; every program that
        # opens the port meanwhile is refused before it sends anything.
        first = started_host("move 1200 0 0\nwait 600000\n",
                             "--device", self.dome.path)
        self.dome.events_until(MOVE)
        in_use = self.dome.path + " is in use by another program"
        # (program, its command line, what it said; serve's is its log)
        seconds = [
            ("ptzhost", [PTZHOST, "--device", self.dome.path, "move",
                         "0", "1200", "0"], lambda err: err,
             "ptzhost: " + in_use + "\n"),
            ("ptzhost serve", [PTZHOST, "serve", "--listen", "127.0.0.1:0",
                               "--device", self.dome.path], messages,
             [("error", "ptzhost serve: " + in_use)]),
            ("ptzdome", [PTZDOME, "--device", self.dome.path],
             lambda err: err, "ptzdome: " + in_use + "\n"),
        ]
        for name, argv, read, said in seconds:
            with self.subTest(name):
                result = subprocess.run(argv, capture_output=True, text=True,
                                        timeout=TIMEOUT)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(read(result.stderr), said)
        first.send_signal(signal.SIGTERM)
        returncode, err = finished(first)
        self.assertEqual(returncode, 128 + signal.SIGTERM, err)
        # The first one's stop, and nothing of the others.
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         [STOP])


VIRTUAL = ("ptzhost: no --device: the frames go to the virtual dome in this "
           "program; no serial port is used\n")
CAUSES = ["a dome sends no acknowledgement", "A and B swapped",
          "another protocol or baud rate", "the P protocol at 4800,8N1",
          "another address", "Troubleshooting in README.md"]


class WhatTheHostSaysOfTheLine(DomeOnALine):
    def test_the_virtual_dome_is_named_and_a_real_line_reminds(self):
        path = self.dome.path
        # (arguments, standard error, or None and what it must say)
        cases = [
            (["stop"], VIRTUAL, None),
            (["--quiet", "stop"], "", None),
            (["info"], "", None),
            (["--device", path, "stop"], None, CAUSES),
            (["--device", path, "--quiet", "stop"], "", None),
        ]
        for args, error, says in cases:
            with self.subTest(args=args):
                result = host(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                if says is None:
                    self.assertEqual(result.stderr, error)
                for text in says or []:
                    self.assertIn(text, result.stderr)
        self.dome.frames_sent()
        info = host("--device", path, "info")
        self.assertEqual(info.returncode, 0, info.stderr)
        for text in CAUSES:
            self.assertIn(text, info.stdout)

    def test_frame_lines_with_timestamps(self):
        frames = [(1, "A0 00 00 02 11 00 AF 1C  pan right 17"),
                  (5, "A0 04 00 00 00 00 AF 0B  stop"),
                  (1, STOP + "  stop")]
        for args in ([], ["--device", self.dome.path]):
            with self.subTest(args=args):
                result = host("--timestamps", *args, "move", "100", "0", "0",
                              "camera", "5", "stop")
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.splitlines()
                stamps = []
                for line, (camera, frame) in zip(lines, frames):
                    match = re.match(r" *(\d+) ms  address (\d+)  (.*)$",
                                     line)
                    self.assertIsNotNone(match, line)
                    stamps.append(int(match.group(1)))
                    self.assertEqual(int(match.group(2)), camera, line)
                    self.assertTrue(match.group(3).startswith(frame), line)
                self.assertEqual(len(lines), len(frames), lines)
                self.assertEqual(stamps, sorted(stamps))
        self.dome.frames_sent()


class RawFrames(DomeOnALine):
    def test_send_puts_one_frame_on_the_line(self):
        # (the words after send, the frames on the line)
        cases = [
            (["A0 00 00 03 00 21 AF"], ["A0 00 00 03 00 21 AF 2D"]),
            (["A0", "00", "00", "07", "00", "21", "AF", "29"],
             ["A0 00 00 07 00 21 AF 29"]),
            (["A00400000000AF"], ["A0 04 00 00 00 00 AF 0B"]),
            (["a0 00 00 09 00 02 af"], ["A0 00 00 09 00 02 AF 04"]),
            # Outside the driver's vocabulary: the dome does not know it.
            (["A0 00 00 2B 00 00 AF"], ["A0 00 00 2B 00 00 AF 24"]),
            # Motion is ended by the driver's all-stop, as every run ends.
            (["A0 02 00 02 1C 00 AF"],
             ["A0 02 00 02 1C 00 AF 13", "A0 02 00 00 00 00 AF 0D"]),
        ]
        for words, frames in cases:
            with self.subTest(words=words):
                result = host("--device", self.dome.path, "send", *words)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual([l[:23] for l in result.stdout.splitlines()],
                                 frames)
                self.assertEqual(
                    [e["bytes"] for e in self.dome.frames_sent()], frames)

    def test_a_frame_that_is_not_one_is_refused(self):
        cases = [
            (["A0 00 00 03 00 21"], "a frame is 7 bytes (the checksum is "
             "added) or 8, not 6"),
            (["A0 00 00 03 00 21 AF 2D 00"], "a frame is 7 bytes (the "
             "checksum is added) or 8, not 9"),
            (["A0 00 00 03 00 21 AF 2C"], "the checksum is 2C, not 2D"),
            (["A1 00 00 03 00 21 AF"], "the first byte, the start byte, is A1, not A0"),
            (["A0 00 00 03 00 21 FA"], "the 7th byte, the end byte, is FA, not AF"),
            (["A0 0 00 03 00 21 AF"], "'0' is not whole bytes"),
            (["A0 00 00 03 00 21 AF 0x2D"], "'0x2D' is not hex"),
            (["A0\x1b[2J"], "'A0\\x1b[2J' is not hex"),
        ]
        for words, message in cases:
            with self.subTest(words=words):
                result = host("--device", self.dome.path, "send", *words)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1,
                                 result.stderr)
                self.assertIn("ptzhost send: " + message, result.stderr)
                self.assertEqual(self.dome.frames_sent(), [])
        for option in (["--address", "3"], ["--settings", "x"]):
            with self.subTest(option=option):
                result = host(*option, "--device", self.dome.path, "send",
                              "A0 00 00 03 00 21 AF")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("the frame names its camera", result.stderr)
                self.assertEqual(self.dome.frames_sent(), [])


class Identify(DomeOnALine):
    # Each address's nudge: right, back, the all-stop.
    NUDGES = {
        2: ["A0 01 00 02 2B 00 AF 27", "A0 01 00 04 2B 00 AF 21",
            "A0 01 00 00 00 00 AF 0E"],
        3: ["A0 02 00 02 2B 00 AF 24", "A0 02 00 04 2B 00 AF 22",
            "A0 02 00 00 00 00 AF 0D"],
        4: ["A0 03 00 02 2B 00 AF 25", "A0 03 00 04 2B 00 AF 23",
            "A0 03 00 00 00 00 AF 0C"],
        7: ["A0 06 00 02 2B 00 AF 20", "A0 06 00 04 2B 00 AF 26",
            "A0 06 00 00 00 00 AF 09"],
    }

    def test_each_address_in_turn(self):
        result = host("--device", self.dome.path, "identify", "--from", "2",
                      "--to", "4", "--pause", "0", env=SHORT_NUDGES)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = []
        for address in (2, 3, 4):
            expected += ["address %d" % address] + self.NUDGES[address]
        self.assertEqual([l[:23] for l in result.stdout.splitlines()],
                         expected)
        self.assertEqual([e["bytes"] for e in self.dome.frames_sent()],
                         self.NUDGES[2] + self.NUDGES[3] + self.NUDGES[4])

    def test_one_address_until_stopped(self):
        proc = subprocess.Popen(
            [PTZHOST, "--quiet", "identify", "--device", self.dome.path,
             "--address", "7", "--pause", "0"], stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, env=SHORT_NUDGES)
        # Twice the nudge, then Ctrl-C at any point of the third.
        events = self.dome.events_until(self.NUDGES[7][2])
        events += self.dome.events_until(self.NUDGES[7][0])
        events += self.dome.events_until(self.NUDGES[7][0])
        proc.send_signal(signal.SIGINT)
        returncode, err = finished(proc)
        self.assertEqual(returncode, 130, err)
        with proc.stdout:
            self.assertEqual(proc.stdout.read().split("\n")[:2],
                             ["address 7", "address 7"])
        events += self.dome.frames_sent()
        sent = [e["bytes"] for e in events]
        self.assertEqual(sent[:6], self.NUDGES[7] * 2)
        self.assertEqual(sent[-1], self.NUDGES[7][2])  # it ends stopped
        self.assertEqual({e["address"] for e in events}, {7})


class LineGoneDuringWrites(unittest.TestCase):
    def test_a_failed_write_is_one_clear_error(self):
        # Nothing reads the line after the first frame, so the host's writes
        # stall once the pseudo-terminal's buffers are full (far less than
        # the script); then the line's far end goes away under them.
        master, slave = os.openpty()  # held open: the pair stays up
        path = os.ttyname(slave)
        try:
            proc = started_host("move 1200 0 0\n" * 50000, "--quiet",
                                "--device", path)
            # On a busy machine the line may stall before this reads it:
            # what it held is dropped, and the all-stop, tried once more,
            # comes first.
            self.assertIn(read_frame(master), (MOVE, STOP))
        finally:
            os.close(master)
            os.close(slave)
        returncode, err = finished(proc)
        self.assertEqual(returncode, 1, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        # The line may stall before its far end goes away.
        self.assertRegex(err, re.escape(path) +
                         ": (write failed|the line stalled)")
        self.assertIn("could not send the all-stop frame to camera 1", err)

    def test_a_stalled_line_ends_the_host_after_a_signal(self):
        # The move goes out; then the line stops taking bytes (its output
        # suspended, as a far end's flow control does), so that the
        # all-stop after SIGINT finds no room.
        master, slave = os.openpty()
        path = os.ttyname(slave)
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        proc = started_host("move 1200 0 0\nwait 600000\n", "--quiet",
                            "--device", path)
        self.assertEqual(read_frame(master), MOVE)
        termios.tcflow(slave, termios.TCOOFF)
        proc.send_signal(signal.SIGINT)
        proc.wait(STALL_BOUND)
        returncode, err = finished(proc)
        self.assertEqual(returncode, 130, err)
        self.assertEqual(err, "ptzhost: could not send the all-stop frame to "
                         "camera 1: %s: the line stalled: nothing was "
                         "written for 0.2 s\n" % path)


class Serve(Lines, ServeApi):
    """ptzhost serve on a line (none: the one its options give), on a free
    loopback port, left running."""

    def __init__(self, device, *options, serving=(), prefix=(), **popen):
        line = ["--device", device] if device else []
        super().__init__(subprocess.Popen(
            list(prefix) + [PTZHOST] + list(options) +
            ["serve", "--listen", "127.0.0.1:0", "--log-level", "debug"] +
            line + list(serving),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            **popen), "ptzhost serve")
        self.read_address()


def pan_right(address):
    """move 1200 0 0: pan right 28."""
    return ptzsupport.frame(address, 0x00, 0x02, 0x1C, 0x00)


class ServeIntoDome(unittest.TestCase):
    def setUp(self):
        self.dome = Dome()
        self.addCleanup(self.dome.close)

    def moving_server(self, **popen):
        server = Serve(self.dome.path, **popen)
        self.addCleanup(lambda: server.proc.poll() is None and server.proc.kill())
        status, body = server.post("/api/move",
                                   {"pan": 1200, "tilt": 0, "zoom": 0})
        self.assertEqual((status, body["result"]), (200, 0), body)
        self.dome.events_until(MOVE)
        return server

    def test_presets_outside_the_documents_range_are_refused(self):
        server = Serve(self.dome.path)
        self.addCleanup(lambda: server.proc.poll() is None and server.proc.kill())
        # (command, value, status): 256 would go out as preset 0.
        cases = [(102, 256, 400), (103, 0, 400), (103, -1, 400),
                 (102, 255, 200), (103, 1, 200)]
        sent = []  # the values answered 200
        for command, value, status in cases:
            with self.subTest(command=command, value=value):
                try:
                    got, _ = server.post("/api/execute",
                                         {"command": command, "value": value})
                except urllib.error.HTTPError as error:
                    got = error.code
                    self.assertIn("outside the document's range 1-255",
                                  json.load(error)["error"])
                self.assertEqual(got, status)
                if status == 200:
                    sent.append(value)
        # Go to 255 and set 1 only: the refused ones sent nothing.
        self.assertEqual(sent, [255, 1])
        last = "A0 00 00 03 00 01 AF 0D"
        self.assertEqual([e["bytes"] for e in self.dome.events_until(last)],
                         ["A0 00 00 07 00 FF AF F7", last])
        server.proc.send_signal(signal.SIGTERM)
        self.assertEqual(server.finished()[0], 128 + signal.SIGTERM)

    def test_a_send_that_is_not_a_frame_is_an_error_and_sends_nothing(self):
        server = Serve(self.dome.path, "--driver", ODD_SENDS_DRIVER)
        self.addCleanup(lambda: server.proc.poll() is None and server.proc.kill())
        cases = [("/api/move", {"pan": 1200, "tilt": 0, "zoom": 0}, "7 bytes"),
                 ("/api/execute", {"command": 102, "value": 1}, "9 bytes"),
                 ("/api/event", {"id": "KEY", "action": "press"}, "3 bytes")]
        for path, body, size in cases:
            with self.subTest(path=path):
                with self.assertRaises(urllib.error.HTTPError) as refused:
                    server.post(path, body)
                self.assertEqual(refused.exception.code, 500)
                self.assertEqual(json.load(refused.exception)["error"],
                                 "the driver sent %s, not a frame of 8; "
                                 "nothing was sent" % size)
        self.assertEqual(self.dome.frames_sent(), [])
        status, _ = server.post("/api/move", {"pan": 0, "tilt": 0, "zoom": 0})
        self.assertEqual(status, 200)
        self.assertEqual([e["bytes"] for e in self.dome.events_until(STOP)],
                         [STOP])
        server.proc.send_signal(signal.SIGTERM)
        self.assertEqual(server.finished()[0], 128 + signal.SIGTERM)

    def test_a_signal_stops_the_camera_and_ends_the_server(self):
        for sig in STOP_SIGNALS:
            with self.subTest(signal=signal_name(sig)):
                server = self.moving_server()
                server.proc.send_signal(sig)
                returncode, lines, err = server.finished()
                self.assertEqual(returncode, 128 + sig, err)
                # The watchdog may have stopped the camera first.
                self.assertEqual(set(e["bytes"] for e
                                     in self.dome.frames_sent()), {STOP})
                self.assertEqual(lines[-1], STOP + "  stop  (shutdown)")

    def test_a_suspension_stops_the_camera_then_the_server_which_serves_on(self):
        for sig in SUSPENDING:
            with self.subTest(signal=signal_name(sig)):
                server = self.moving_server(process_group=0)
                server.proc.send_signal(sig)
                wait_for_state(server.proc, "T")
                self.assertEqual(
                    [e["bytes"] for e in self.dome.events_until(STOP)], [STOP])
                server.proc.send_signal(signal.SIGCONT)
                status, _ = server.post("/api/event",
                                        {"id": "AUX1", "action": "press"})
                self.assertEqual(status, 200)
                server.proc.send_signal(signal.SIGTERM)
                returncode, lines, err = server.finished()
                self.assertEqual(returncode, 128 + signal.SIGTERM, err)
                self.assertIn(STOP + "  stop  (suspend)", lines)
                # Nothing moved after SIGCONT: aux 1 on, then the shutdown's
                # stop.
                self.assertEqual(
                    [e["bytes"] for e in self.dome.frames_sent()],
                    ["A0 00 00 09 00 01 AF 07", STOP])


class EndingsNoHandlerSees(unittest.TestCase):
    """kill -9 and crashes with a camera moving: the line's guardian, and
    the crash handler."""

    def lines(self):
        """A dome on a pty and one behind tcp://, each with its device."""
        pty = Dome()
        self.addCleanup(pty.close)
        listening = ListeningDome(PTZDOME)
        self.addCleanup(listening.close)
        return [("pty", pty, pty.path), ("tcp", listening, listening.url)]

    def test_kill_9_of_a_moving_run_stops_the_camera(self):
        for kind, dome, device in self.lines():
            with self.subTest(line=kind):
                proc = started_host("move 1200 0 0\nwait 600000\n",
                                    "--device", device)
                self.assertEqual(dome.frames_until(MOVE), [MOVE])
                frames, elapsed = killed(proc, dome)
                self.assertEqual(frames, [STOP])
                self.assertLess(elapsed, GUARDED_BOUND)
                self.assertEqual(finished(proc)[0], -signal.SIGKILL)

    def test_kill_9_of_a_moving_server_stops_the_camera(self):
        for kind, dome, device in self.lines():
            with self.subTest(line=kind):
                server = Serve(device)
                status, _ = server.post("/api/move",
                                        {"pan": 1200, "tilt": 0, "zoom": 0})
                self.assertEqual(status, 200)
                self.assertEqual(dome.frames_until(MOVE), [MOVE])
                frames, elapsed = killed(server.proc, dome)
                self.assertEqual(frames, [STOP])
                self.assertLess(elapsed, GUARDED_BOUND)
                server.finished()

    def test_a_crash_stops_the_camera_and_dies_of_its_signal(self):
        dome = Dome()
        self.addCleanup(dome.close)
        no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for sig in (signal.SIGSEGV, signal.SIGBUS, signal.SIGILL,
                    signal.SIGFPE, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                # The fixture driver crashes inside the second move, the
                # first on the line.
                env = dict(os.environ, PSP_FIXTURE_CRASH=sig.name[3:])
                proc = started_host(
                    "move 1200 0 0\nmove 600 0 0\nwait 600000\n",
                    "--driver", CRASHING_DRIVER, "--device", dome.path,
                    env=env, preexec_fn=no_core)
                # The first move may still wait in the line (a busy
                # machine), which the crash empties ahead of the stop.
                self.assertIn(dome.frames_until(STOP), ([MOVE, STOP], [STOP]))
                returncode, err = finished(proc)
                self.assertEqual(returncode, -sig, err)
                # The crash wrote the stop; the guardian, told so, none.
                self.assertEqual(dome.frames_sent(), [])


def set_preset(server, token, name):
    """ONVIF SetPreset on camera 1; the status and the answer's text."""
    body = ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s='
            '"http://www.w3.org/2003/05/soap-envelope"><s:Body><tptz:SetPreset'
            ' xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl"><tptz:Profile'
            'Token>Profile_1</tptz:ProfileToken><tptz:PresetName>%s</tptz:'
            'PresetName><tptz:PresetToken>%d</tptz:PresetToken></tptz:'
            'SetPreset></s:Body></s:Envelope>' % (name, token))
    request = urllib.request.Request(
        server.base + "/onvif/ptz_service", data=body.encode(),
        headers={"Content-Type": "application/soap+xml"}, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT) as response:
            return response.status, response.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


class StateFileSizeLimit(unittest.TestCase):
    def test_a_state_file_past_the_size_limit_is_an_error_not_an_ending(self):
        # Under prlimit --fsize the write past the limit fails (SIGXFSZ is
        # ignored): the preset is refused with the reason and nothing goes
        # to the dome, the earlier names stay, no temporary file is left,
        # and camera 2, moving meanwhile, is stopped as the server ends.
        usage = subprocess.run([PTZHOST, "serve", "--help"],
                               capture_output=True, text=True,
                               timeout=TIMEOUT, check=False).stdout
        if "--onvif" not in usage:
            self.skipTest("a build without the ONVIF front end")
        dome = Dome()
        self.addCleanup(dome.close)
        with tempfile.TemporaryDirectory() as folder:
            state = os.path.join(folder, "onvif.state")
            server = Serve(dome.path, serving=["--state", state, "--onvif",
                                               "--no-discovery", "--address",
                                               "1", "--address", "2"],
                           prefix=["prlimit", "--fsize=150"])
            self.addCleanup(lambda: server.proc.poll() is None
                            and server.proc.kill())
            status, text = set_preset(server, 1, "first")
            self.assertEqual(status, 200, text)
            with open(state) as f:
                kept = f.read()
            status, _ = server.post("/api/move", {"camera": 2, "pan": 1200,
                                                  "tilt": 0, "zoom": 0})
            self.assertEqual(status, 200)
            self.assertEqual(dome.frames_until(MOVE_2),
                             ["A0 00 00 03 00 01 AF 0D", MOVE_2])
            status, text = set_preset(server, 2, "n" * 64)
            self.assertEqual(status, 500, text)
            self.assertIn("File too large", text)
            with open(state) as f:
                self.assertEqual(f.read(), kept)
            self.assertEqual(os.listdir(folder), ["onvif.state"])
            self.assertIsNone(server.proc.poll())
            server.proc.send_signal(signal.SIGTERM)
            returncode, _, err = server.finished()
            self.assertEqual(returncode, 128 + signal.SIGTERM, err)
            # The shutdown's all-stop goes to every camera.
            self.assertCountEqual([e["bytes"] for e in dome.frames_sent()],
                                  [STOP, STOP_2])


class HostAlone(unittest.TestCase):
    def test_errors_name_the_file_the_device_and_the_function(self):
        cases = [
            (["--device", "/nonexistent/ttyUSB9", "stop"], 1,
             "/nonexistent/ttyUSB9: cannot open"),
            (["--device", os.devnull, "stop"], 1,
             os.devnull + ": not a serial port"),
            # Frames written there would go to a new pair nobody reads.
            (["--device", "/dev/ptmx", "stop"], 1,
             "/dev/ptmx: a pseudo-terminal's master side, not a line"),
            (["--driver", "/nonexistent/libdriver.so", "stop"], 2,
             "/nonexistent/libdriver.so: cannot load"),
            (["--driver", PARTIAL_DRIVER, "info"], 2,
             PARTIAL_DRIVER + ": not a usable driver: it lacks the functions "
             "zevdll_movePtz, zevdll_handleEvent"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = host(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)

    def test_virtual_dome_shows_each_frame_and_its_state(self):
        result = host("move", "-1200", "0", "0", "wait", "0", "tap", "AUX2")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 4, lines)
        self.assertTrue(lines[0].startswith(
            "A0 00 00 04 1C 00 AF 17  pan left 28  | dome 1: pan 0.00, "
            "tilt 0.00, zoom 0%, panning left 12.00/s"), lines[0])
        self.assertIn("set aux 2  | dome 1: ", lines[1])
        self.assertIn("aux 2 on", lines[1])
        self.assertTrue(lines[3].startswith(STOP + "  stop  | dome 1: "))


class LineAtAnyRate(unittest.TestCase):
    """--line on each command that opens a line, on a pseudo-terminal that
    the test holds: the settings are on the port, as termios reads them
    back, the frames go out, and a rate other than the document's is said
    once."""

    NOTICE = ("ptzhost: the line at %d baud, not the capabilities "
              "document's 4800,8N1: only domes set to that rate will hear "
              "it\n")

    def setUp(self):
        self.master, self.slave = os.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        self.path = os.ttyname(self.slave)

    def received(self):
        """The bytes on the line so far."""
        data = b""
        while select.select([self.master], [], [], 0)[0]:
            data += os.read(self.master, 4096)
        return data.hex(" ").upper()

    def settings(self):
        """Rate and stop bits as the port has them (a pseudo-terminal keeps
        8 data bits and no parity whatever it is told)."""
        _, _, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(self.slave)
        self.assertEqual(ispeed, ospeed)
        return ispeed, 2 if cflag & termios.CSTOPB else 1

    def test_each_command_sets_the_port_up_at_its_rate(self):
        # (command line after --line, the settings, the first frame out)
        rows = [
            (["--device", self.path, "stop"], "2400,8N1", STOP),
            (["--device", self.path, "send", "A0 01 00 07 00 03 AF"],
             "9600,8N1", "A0 01 00 07 00 03 AF 0A"),
            (["identify", "--device", self.path, "--from", "1", "--to", "1",
              "--pause", "0"], "19200,8N1", "A0 00 00 02 2B 00 AF 26"),
            (["--device", self.path, "stop"], "4800,8N2", STOP),
        ]
        for args, line, frame in rows:
            with self.subTest(args=args, line=line):
                result = host("--quiet", "--line", line, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.settings(), expected(line))
                self.assertTrue(self.received().startswith(frame))
        result = host("--device", self.path, "--line", "38400,8N1", "stop")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.count(self.NOTICE % 38400), 1,
                         result.stderr)

    def test_serve_sets_the_port_up_at_its_rate(self):
        server = Serve(self.path, "--line", "38400,8N1")
        self.addCleanup(lambda: server.proc.poll() is None
                        and server.proc.kill())
        self.assertEqual(self.settings(), expected("38400,8N1"))
        status, body = server.post("/api/move",
                                   {"pan": 1200, "tilt": 0, "zoom": 0})
        self.assertEqual((status, body["result"]), (200, 0), body)
        server.proc.send_signal(signal.SIGTERM)
        returncode, _, err = server.finished()
        self.assertEqual(returncode, 128 + signal.SIGTERM, err)
        self.assertEqual(messages(err).count(
            ("warning", (self.NOTICE % 38400).rstrip("\n"))), 1, err)
        self.assertEqual(self.received(), MOVE + " " + STOP)


class Prompted:
    """A program's standard output as it comes, questions that end no line
    included; wait_for returns what came up to a text."""

    def __init__(self, proc):
        self.proc = proc
        self.text = ""
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while data := os.read(self.proc.stdout.fileno(), 4096):
            with self.changed:
                self.text += data.decode()
                self.changed.notify_all()

    def wait_for(self, text):
        deadline = time.monotonic() + TIMEOUT
        with self.changed:
            while text not in self.text:
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError("%r not shown: %r" % (text,
                                                               self.text))
                self.changed.wait(min(left, 0.1))
            seen, self.text = self.text.split(text, 1)
            return seen + text

    def answer(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()


def heard(dome, count=24):
    """The dome's events for the next count bytes on its line (a nudge's
    three frames by default), frames and framing errors alike."""
    events = []
    while count > 0:
        line = dome.next_line()
        if line is None:
            raise AssertionError("ptzdome ended; events: %r" % events)
        events.append(json.loads(line))
        count -= events[-1].get("count") or len(events[-1]["bytes"].split())
    return events


class IdentifyAtRates(unittest.TestCase):
    """identify --rates --ask --map against a virtual dome that takes only
    its own rate and address, answered as the installer who watches it
    would: yes when it moved."""

    def scan(self, dome, rates, first, last, *options, env=None):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.map = os.path.join(folder.name, "bus.toml")
        proc = subprocess.Popen(
            [PTZHOST, "--quiet", "identify", "--device", dome.path,
             "--rates", rates, "--from", str(first), "--to", str(last),
             "--ask", "--map", self.map] + list(options),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=env)
        self.addCleanup(self.ended, proc)
        return proc, Prompted(proc)

    @staticmethod
    def ended(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait(TIMEOUT)
        for pipe in (proc.stdin, proc.stdout, proc.stderr):
            pipe.close()

    def bus_map(self):
        with open(self.map, "rb") as f:
            return tomllib.load(f)

    def test_each_dome_is_found_at_its_rate_and_named(self):
        # (the dome's rate, its address, the name the installer gives it)
        for rate, address, name in (("9600", 5, "lobby"),
                                    ("2400", 3, 'gate "north"')):
            with self.subTest(rate=rate, address=address):
                dome = Dome("--line", rate + ",8N1", "--address",
                            str(address))
                self.addCleanup(dome.close)
                proc, out = self.scan(dome, "2400,4800,9600", 3, 5,
                                      env=SHORT_NUDGES)
                moved = []
                for _ in range(9):
                    asked = out.wait_for("did a dome move? [y/N] ")
                    nudged = re.findall(r"(\d+) address (\d+)\n", asked)
                    events = heard(dome)
                    if any(e["event"] == "frame" and e["dome"]
                           for e in events):
                        moved += nudged
                        out.answer("y\n")
                        out.wait_for("its name (Enter for none): ")
                        out.answer(name + "\n")
                    else:
                        out.answer("n\n")
                self.assertEqual(moved, [(rate, str(address))])
                proc.stdin.close()
                proc.wait(TIMEOUT)
                self.assertEqual(proc.returncode, 0, proc.stderr.read())
                self.assertEqual(self.bus_map(), {"line": [{
                    "device": dome.path, "settings": rate + ",8N1",
                    "camera": [{"address": address, "name": name}]}]})
                self.served_from_the_map(dome, address)

    def served_from_the_map(self, dome, address):
        """serve --config takes the map as its line and cameras: the move
        reaches the dome, which takes only its own rate and address."""
        server = Serve(None, serving=["--config", self.map])
        self.addCleanup(lambda: server.proc.poll() is None
                        and server.proc.kill())
        self.assertEqual(server.get("/api/session")["cameras"], [address])
        status, body = server.post("/api/move", {
            "camera": address, "pan": 1200, "tilt": 0, "zoom": 0})
        self.assertEqual((status, body["result"]), (200, 0), body)
        events = dome.events_until(pan_right(address))
        self.assertEqual([e for e in events if e["event"] != "frame"], [])
        server.proc.send_signal(signal.SIGTERM)
        self.assertEqual(server.finished()[0], 128 + signal.SIGTERM)
        dome.events_until(stop_frame(address))

    def test_ctrl_c_stops_the_camera_and_keeps_the_map(self):
        # Ctrl-C while the next dome moves (within its nudge of 400 ms),
        # and while it is asked about (its nudge over: shortened).
        stop_6 = "A0 05 00 00 00 00 AF 0A"
        for when, env in (("moving", None), ("asked", SHORT_NUDGES)):
            with self.subTest(when):
                dome = Dome("--line", "9600,8N1")
                self.addCleanup(dome.close)
                proc, out = self.scan(dome, "9600", 5, 6, env=env)
                out.wait_for("did a dome move? [y/N] ")
                heard(dome)
                out.answer("y\nporch\n")
                out.wait_for("9600 address 6\n")
                dome.next_line()  # it moves
                if when == "asked":
                    out.wait_for("did a dome move? [y/N] ")
                proc.send_signal(signal.SIGINT)
                proc.wait(TIMEOUT)
                self.assertEqual(proc.returncode, 128 + signal.SIGINT)
                # The last frame the camera got is the all-stop.
                self.assertEqual(dome.frames_sent()[-1]["bytes"], stop_6)
                self.assertEqual(self.bus_map()["line"][0]["camera"],
                                 [{"address": 5, "name": "porch"}])


def expected(line):
    """The settings() of a --line text."""
    rate, framing = line.split(",")
    return getattr(termios, "B" + rate), int(framing[2])


if __name__ == "__main__":
    (PTZHOST, PTZDOME, PARTIAL_DRIVER, ODD_SENDS_DRIVER,
     CRASHING_DRIVER) = sys.argv[1:6]
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
