"""The ptzdome program as the far end of a line, as the tests of the hosts
use it: on a pseudo-terminal (the path of the line, the dome's JSON events,
and a sentinel frame that shows when everything sent before it has been
read), or listening on a loopback port.

Nothing here sleeps and hopes: every wait is for a line from the dome, with
a generous bound.
"""
import json
import os
import re
import subprocess
import time

from ptzsupport import SENTINEL, STOP, TIMEOUT, Lines

# From a kill -9 to the stop at the dome: the guardian takes a frame time
# (17 ms at 4800 baud); generous for a busy machine.
GUARDED_BOUND = 2


def killed(proc, dome):
    """Kills proc (SIGKILL: no handler runs) and returns the frames that
    reached the dome up to the stop, and the seconds that took."""
    start = time.monotonic()
    proc.kill()
    frames = dome.frames_until(STOP)
    elapsed = time.monotonic() - start
    proc.wait(TIMEOUT)
    return frames, elapsed


def guardians(pid):
    """The command lines (as /proc reads them) of the guardians that the
    process pid started: its children named ptz-guardian."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command_line = f.read()
        except OSError:  # gone meanwhile
            continue
        name, rest = stat.split("(", 1)[1].rsplit(")", 1)
        if name == "ptz-guardian" and int(rest.split()[1]) == pid:
            found.append(command_line)
    return found


class DomeEvents(Lines):
    """A started ptzdome --json: its events, read by a thread into a
    queue."""

    def events_until(self, hex_bytes):
        """Every event up to and including the frame with these bytes."""
        events = []
        while True:
            line = self.next_line()
            if line is None:
                raise AssertionError("ptzdome ended; events: %r" % events)
            event = json.loads(line)
            events.append(event)
            if event.get("bytes") == hex_bytes:
                return events

    def frames_until(self, hex_bytes):
        """The bytes of every frame up to and including this one."""
        return [e["bytes"] for e in self.events_until(hex_bytes)]

    def frame(self):
        """The bytes of the next frame it gets."""
        line = self.next_line()
        if line is None:
            raise AssertionError("ptzdome ended before a frame")
        return json.loads(line)["bytes"]


class DomeLine(DomeEvents):
    """ptzdome --pty --json and the options given, on a pseudo-terminal."""

    def __init__(self, ptzdome, *options):
        super().__init__(subprocess.Popen(
            [ptzdome, "--pty", "--json"] + list(options),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True), "ptzdome")
        self.path = self.next_line()
        if self.path is None:
            raise AssertionError("ptzdome printed no pty path: "
                                 + self.proc.stderr.read())

    def write(self, hex_bytes):
        line = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        try:
            os.write(line, bytes.fromhex(hex_bytes))
        finally:
            os.close(line)

    def frames_sent(self):
        """The frame events from now to the sentinel, which it writes."""
        self.write(SENTINEL)
        events = self.events_until(SENTINEL)[:-1]
        for e in events:
            if e["event"] != "frame":
                raise AssertionError("rejected bytes on the line: %r" % e)
        return events

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(TIMEOUT)
        self.reader.join(TIMEOUT)
        self.proc.stdout.close()
        self.proc.stderr.close()


class ListeningDome(DomeEvents):
    """ptzdome --listen --json at a loopback port (0: a free one); url is
    where it listens."""

    def __init__(self, ptzdome, port=0):
        super().__init__(subprocess.Popen(
            [ptzdome, "--listen", "tcp://127.0.0.1:%d" % port, "--json"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True),
            "ptzdome --listen")
        self.url = self.next_line()
        if not re.match(r"tcp://127\.0\.0\.1:\d+$", self.url or ""):
            raise AssertionError("ptzdome printed %r: %s"
                                 % (self.url, self.proc.stderr.read()))
        self.port = int(self.url.rsplit(":", 1)[1])

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.finished()
