#!/usr/bin/env python3
"""serve --config with two lines in one process, each on a virtual dome of
its own (ptzdome on a pseudo-terminal), the frames read at both domes: a
line that does not open fails the start and leaves nothing behind.

usage: gateway_lines_test.py PTZHOST PTZDOME [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from ptzsupport import TIMEOUT
from ptzsupport.dome import DomeLine
from ptzsupport.log import messages

PTZHOST = PTZDOME = None

# Each line: its name and its cameras, by address, with their names.
LINES = [("north", {1: "lobby", 2: None}), ("south", {1: "barrier", 3: None})]


def configuration(devices):
    """The gateway's configuration of LINES on these devices."""
    text = 'listen = "127.0.0.1:0"\n'
    for (name, cameras), device in zip(LINES, devices):
        text += '[[line]]\nname = "%s"\ndevice = "%s"\n' % (name, device)
        for address, camera in cameras.items():
            text += "[[line.camera]]\naddress = %d\n" % address
            if camera:
                text += 'name = "%s"\n' % camera
    return text


class PluggedDome:
    """A ptzdome at a device name of its own, which can be pulled out (the
    dome's program ends) and plugged in again (a new one at that name), as
    an adapter is."""

    def __init__(self, folder, name):
        self.path = os.path.join(folder, name)
        self.dome = None
        self.plug()

    def plug(self):
        self.dome = DomeLine(PTZDOME)
        os.symlink(self.dome.path, self.path + ".new")
        os.rename(self.path + ".new", self.path)

    def pull(self):
        self.dome.close()

    def close(self):
        self.dome.close()


class TwoLines(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        self.north = PluggedDome(folder, "north")
        self.addCleanup(lambda: self.north.close())
        self.south = PluggedDome(folder, "south")
        self.addCleanup(self.south.close)
        self.folder = folder
        self.config = self.written(configuration([self.north.path,
                                                  self.south.path]))

    def written(self, text):
        path = os.path.join(self.folder, "gateway.toml")
        with open(path, "w") as f:
            f.write(text)
        return path

    def domes(self):
        return {"north": self.north.dome, "south": self.south.dome}

    def sent(self):
        """What reached each dome since the last look."""
        return {name: [e["bytes"] for e in dome.frames_sent()]
                for name, dome in self.domes().items()}

    def test_a_line_that_does_not_open_fails_the_start_naming_it(self):
        missing = os.path.join(self.folder, "unplugged")
        config = self.written(configuration([self.north.path, missing]))
        result = subprocess.run([PTZHOST, "serve", "--config", config],
                                capture_output=True, text=True,
                                timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(messages(result.stderr)[-1], (
            "error", "ptzhost serve: south: %s: cannot open: No such file or "
            "directory" % missing))
        # The line opened before it was closed again, its guardian let go
        # without a word: nothing reaches its dome.
        self.assertEqual(self.sent(), {"north": [], "south": []})


if __name__ == "__main__":
    PTZHOST, PTZDOME = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
