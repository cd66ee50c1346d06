"""The ptzdome program on a pseudo-terminal as the tests of the bench host
use it: the path of the line, the dome's JSON events, and a sentinel frame
that shows when everything sent before it has been read.

Nothing here sleeps and hopes: every wait is for a line from the dome, with
a generous bound.
"""
import json
import os
import queue
import select
import subprocess
import threading
import time

TIMEOUT = 30  # seconds; generous for sanitizer builds on a busy machine
# From a kill -9 to the stop at the dome: the guardian takes a frame time
# (17 ms at 4800 baud); generous for a busy machine.
GUARDED_BOUND = 2

STOP = "A0 00 00 00 00 00 AF 0F"
# Set aux 8 at wire address FF: no test sends it.
SENTINEL = "A0 FF 00 09 00 08 AF F1"


def wait_for_state(proc, state):
    """Polls /proc until the process is in the state ('T': stopped)."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        with open("/proc/%d/stat" % proc.pid) as f:
            now = f.read().rsplit(")", 1)[1].split()[0]
        if now == state:
            return
        if time.monotonic() > deadline:
            raise AssertionError("process %d is in state %s, not %s"
                                 % (proc.pid, now, state))
        select.select([], [], [], 0.01)


def killed(proc, dome):
    """Kills proc (SIGKILL: no handler runs) and returns the frames that
    reached the dome up to the stop, and the seconds that took."""
    start = time.monotonic()
    proc.kill()
    frames = dome.frames_until(STOP)
    elapsed = time.monotonic() - start
    proc.wait(TIMEOUT)
    return frames, elapsed


class Lines:
    """A program's standard output, read by a thread into a queue; None
    after the last line."""

    def __init__(self, proc, name):
        self.proc = proc
        self.name = name
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self.read_lines, daemon=True)
        self.reader.start()

    def read_lines(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self, timeout=TIMEOUT):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no line from %s in %d s"
                                 % (self.name, timeout))

    def finished(self, timeout=TIMEOUT):
        """Once the program has ended (within timeout): its exit status, the
        lines it printed since the last one read, its standard error."""
        self.proc.wait(timeout)
        lines = []
        while (line := self.next_line()) is not None:
            lines.append(line)
        with self.proc.stdout, self.proc.stderr:
            return self.proc.returncode, lines, self.proc.stderr.read()


class DomeLine(Lines):
    """ptzdome --pty --json and the options given, its events read by a
    thread into a queue."""

    def __init__(self, ptzdome, *options):
        super().__init__(subprocess.Popen(
            [ptzdome, "--pty", "--json"] + list(options),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True), "ptzdome")
        self.path = self.next_line()
        if self.path is None:
            raise AssertionError("ptzdome printed no pty path: "
                                 + self.proc.stderr.read())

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


class ListeningDome(Lines):
    """ptzdome --listen at a loopback port (0: a free one), its events."""

    def __init__(self, ptzdome, port=0):
        super().__init__(subprocess.Popen(
            [ptzdome, "--listen", "tcp://127.0.0.1:%d" % port, "--json"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True),
            "ptzdome --listen")
        self.url = self.next_line()
        self.port = int(self.url.rsplit(":", 1)[1])

    def frame(self):
        """The bytes of the next frame it gets."""
        return json.loads(self.next_line())["bytes"]

    def frames_until(self, hex_bytes):
        """The frames' bytes up to and including one with these bytes."""
        frames = [self.frame()]
        while frames[-1] != hex_bytes:
            frames.append(self.frame())
        return frames

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.finished()
