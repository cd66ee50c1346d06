"""What the Python tests of the tools share: the bound on every wait,
frames as on the wire, a started program's output line by line, and
polling for a state. Beside it: `dome` (the virtual dome on a line),
`serve` (ptzhost serve on a line, and the clients the console's tests
use), `log` (serve's standard error read as its log).

The tests find it through PYTHONPATH, which tests/CMakeLists.txt sets for
each (psp_add_python_tests); run by hand, a test needs
PYTHONPATH=tests/support/python.

Nothing here sleeps and hopes: every wait is for an event (a line of
output, a process state) with a generous bound.
"""
import queue
import select
import threading
import time
import urllib.parse

TIMEOUT = 30  # seconds; generous for sanitizer builds on a busy machine

STOP = "A0 00 00 00 00 00 AF 0F"
# Set aux 8 at wire address FF: no test sends it, so it marks the point up
# to which a reader has read the line.
SENTINEL = "A0 FF 00 09 00 08 AF F1"


def hexed(data):
    return " ".join("%02X" % b for b in data)


def frame(address, cmd1, cmd2, data1, data2):
    """A frame to a configured address (1..256), as on the wire."""
    body = [0xA0, address - 1, cmd1, cmd2, data1, data2, 0xAF]
    check = 0
    for b in body:
        check ^= b
    return hexed(body + [check])


def stop_frame(address):
    return frame(address, 0, 0, 0, 0)


def wait_until(condition, what):
    """Polls until condition() holds, within TIMEOUT."""
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %d s" % (what, TIMEOUT))
        select.select([], [], [], 0.01)


def process_state(proc):
    """The state letter of a running process ('S' sleeping, 'T' stopped)."""
    with open("/proc/%d/stat" % proc.pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_for_state(proc, state):
    """Polls /proc until the process is in the state ('T': stopped)."""
    wait_until(lambda: process_state(proc) == state,
               "process %d in state %s" % (proc.pid, state))


def output_line(proc):
    """The next line of a started program's standard output, "" once it
    has ended; fails after TIMEOUT without either."""
    ready, _, _ = select.select([proc.stdout], [], [], TIMEOUT)
    if not ready:
        raise AssertionError("no output and no exit in %d s" % TIMEOUT)
    return proc.stdout.readline()


def console_url(proc, first):
    """The address, split, in the line "console at URL" that ptzhost serve
    prints first once it serves. Any other first line (or none) is a start
    that failed: the server is killed and the test fails with what it said
    on standard error."""
    if not (first or "").startswith("console at "):
        proc.kill()
        raise AssertionError("serve did not start: %r %s" %
                             (first, proc.stderr.read()))
    return urllib.parse.urlsplit(first.split()[2])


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
