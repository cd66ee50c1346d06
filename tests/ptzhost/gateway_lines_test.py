#!/usr/bin/env python3
"""serve --config with two lines in one process, each on a virtual dome of
its own (ptzdome on a pseudo-terminal), the frames read at both domes: a
line that does not open fails the start and leaves nothing behind; a
camera reached by its id on its own line alone, one address on two buses
two cameras; a lost line lost alone and reopened with its stops first;
every ending stopping both lines, a kill by the tool's command line too;
ONVIF driving a camera on the second.

usage: gateway_lines_test.py PTZHOST PTZDOME [unittest args]
"""
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

from ptzsupport import (TIMEOUT, Lines, console_url, frame, output_line,
                        stop_frame, wait_until)
from ptzsupport.dome import GUARDED_BOUND, DomeLine, guardians
from ptzsupport.log import messages
from ptzsupport.serve import Events, has_onvif

PTZHOST = PTZDOME = None

# Each line: its name and its cameras, by address, with their names.
LINES = [("north", {1: "lobby", 2: None}), ("south", {1: "barrier", 3: None})]
# Each line's cameras: their ids and addresses.
CAMERAS = {"north": {1: 1, 2: 2}, "south": {2001: 1, 2003: 3}}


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


def pan_right(address):  # move 1200 0 0: pan right 28
    return frame(address, 0x00, 0x02, 0x1C, 0x00)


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


def until_line(events, name, state):
    return events.until(lambda e: e.get("type") == "line" and
                        e.get("line") == name and e.get("state") == state)


class Gateway(Lines):
    """ptzhost serve --config on the domes, on a free loopback port."""

    def __init__(self, config, *options):
        proc = subprocess.Popen(
            [PTZHOST, "serve", "--config", config] + list(options),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = console_url(proc, output_line(proc)).port
        self.host = "127.0.0.1:%d" % self.port
        super().__init__(proc, "ptzhost serve")

    def connect(self):  # for the event stream
        return socket.create_connection(("127.0.0.1", self.port),
                                        timeout=TIMEOUT)

    def request(self, path, body=None, content_type="application/json"):
        """The status and the answer's text."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port,
                                                timeout=TIMEOUT)
        try:
            connection.request("GET" if body is None else "POST", path,
                               body=body,
                               headers={"Content-Type": content_type})
            answer = connection.getresponse()
            return answer.status, answer.read().decode()
        finally:
            connection.close()

    def move(self, camera, pan):
        status, text = self.request("/api/move", json.dumps(
            {"camera": camera, "pan": pan, "tilt": 0, "zoom": 0}))
        return status, json.loads(text)

    def ended(self, sig):
        """Sends the signal; the exit status once it has ended."""
        self.proc.send_signal(sig)
        return self.finished()[0]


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

    def started(self, *options):
        gateway = Gateway(self.config, *options)
        self.addCleanup(lambda: gateway.proc.poll() is None and
                        gateway.proc.kill())
        return gateway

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

    def test_a_camera_is_moved_on_its_own_line_alone(self):
        gateway = self.started()
        session = json.loads(gateway.request("/api/session")[1])
        self.assertEqual(session["cameras"], [1, 2, 2001, 2003])
        self.assertEqual(session["names"], {"1": "lobby", "2001": "barrier"})
        self.assertEqual([(line["name"], line["cameras"], line["state"])
                          for line in session["lines"]],
                         [("north", [1, 2], "ok"), ("south", [2001, 2003],
                                                    "ok")])
        # (camera id, the dome it is on, its address there); address 1 is
        # two cameras, one on each bus.
        cases = [(1, "north", 1), (2, "north", 2), (2001, "south", 1),
                 (2003, "south", 3)]
        for camera, line, address in cases:
            with self.subTest(camera=camera):
                self.assertEqual(gateway.move(camera, 1200)[0], 200)
                self.assertEqual(gateway.move(camera, 0)[0], 200)
                expected = {"north": [], "south": []}
                expected[line] = [pan_right(address), stop_frame(address)]
                self.assertEqual(self.sent(), expected)
        status, answer = gateway.move(1003, 1200)
        self.assertEqual(status, 404, answer)
        self.assertEqual(self.sent(), {"north": [], "south": []})
        self.assertEqual(gateway.ended(signal.SIGTERM), 128 + signal.SIGTERM)

    def test_a_lost_line_is_lost_alone_and_reopened_with_its_stops_first(self):
        gateway = self.started()
        events = Events(gateway)
        self.addCleanup(events.close)
        until_line(events, "south", "ok")  # the greeting's, for each line
        self.north.pull()
        # The pty may take a write or two before it hangs up.
        wait_until(lambda: gateway.move(2, 1200)[0] == 503, "north lost")
        until_line(events, "north", "lost")
        status, health = gateway.request("/healthz")
        self.assertEqual(status, 503)
        self.assertRegex(health, r"^line lost: north: [^\n]+\n?$")
        # The other line serves on.
        self.assertEqual(gateway.move(2003, 1200)[0], 200)
        self.assertEqual(gateway.move(2003, 0)[0], 200)
        self.assertEqual([e["bytes"] for e in self.south.dome.frames_sent()],
                         [pan_right(3), stop_frame(3)])
        self.north.plug()  # it comes back at the same name
        until_line(events, "north", "ok")
        # The stops of the line's own cameras went first, before anything
        # else could.
        self.assertEqual(self.north.dome.frames_until(stop_frame(2)),
                         [stop_frame(1), stop_frame(2)])
        self.assertEqual(gateway.request("/healthz"), (200, "ok\n"))
        self.assertEqual(gateway.move(2, 1200)[0], 200)
        self.assertEqual(gateway.move(2, 0)[0], 200)
        self.assertEqual(self.sent(), {"north": [pan_right(2), stop_frame(2)],
                                       "south": []})
        self.assertEqual(gateway.ended(signal.SIGTERM), 128 + signal.SIGTERM)

    def test_every_ending_stops_the_cameras_of_both_lines(self):
        # SIGTERM: the server stops every camera; kill -9, by its process id
        # or by its command line (an operator's pkill -f, which matches the
        # tool alone: each guardian has a command line of its own): each
        # line's own guardian does, within a frame time or two.
        stops = {name: {stop_frame(a) for a in cameras.values()}
                 for name, cameras in CAMERAS.items()}
        by_command_line = ["pkill", "-9", "-f", self.config]
        endings = [("SIGTERM", lambda proc: proc.terminate(),
                    128 + signal.SIGTERM),
                   ("SIGKILL", lambda proc: proc.kill(), -signal.SIGKILL),
                   (" ".join(by_command_line),
                    lambda proc: subprocess.run(by_command_line, check=True,
                                                timeout=TIMEOUT),
                    -signal.SIGKILL)]
        for ending, end, status in endings:
            with self.subTest(ending=ending):
                gateway = self.started()
                for camera, address, dome in ((2, 2, self.north),
                                              (2003, 3, self.south)):
                    self.assertEqual(gateway.move(camera, 1200)[0], 200)
                    dome.dome.frames_until(pan_right(address))
                wait_until(lambda: len(guardians(gateway.proc.pid)) == 2,
                           "a guardian of each line")
                command_lines = guardians(gateway.proc.pid)
                start = time.monotonic()
                end(gateway.proc)
                for name, dome in self.domes().items():
                    # The watchdog may have stopped the moving camera
                    # first; the camera never moved has its stop from the
                    # ending alone.
                    self.assertEqual(frames_until_all(dome, stops[name]),
                                     stops[name])
                if status == -signal.SIGKILL:
                    self.assertLess(time.monotonic() - start, GUARDED_BOUND)
                self.assertEqual(gateway.finished()[0], status)
                self.assertEqual(self.sent(), {"north": [], "south": []})
                self.assertEqual([c.rstrip(b"\0") for c in command_lines],
                                 [b"ptz-guardian"] * 2)

    def test_onvif_lists_every_camera_and_moves_one_on_the_second_line(self):
        if not has_onvif(PTZHOST):
            self.skipTest("a build without the ONVIF front end")
        gateway = self.started("--onvif", "--no-discovery", "--state",
                               os.path.join(self.folder, "onvif.state"))
        status, text = gateway.request(
            "/onvif/media_service", soap(
                '<GetProfiles xmlns="http://www.onvif.org/ver10/media/wsdl"/>'),
            "application/soap+xml")
        self.assertEqual(status, 200, text)
        self.assertEqual(
            [(p.get("token"), p.find(SCHEMA + "Name").text) for p in
             ElementTree.fromstring(text).iter(MEDIA + "Profiles")],
            [("Profile_1", "lobby"), ("Profile_2", "Camera 2"),
             ("Profile_2001", "barrier"), ("Profile_2003", "Camera 2003")])
        for operation in (CONTINUOUS_MOVE, STOP):
            status, text = gateway.request(
                "/onvif/ptz_service", soap(operation % "Profile_2003"),
                "application/soap+xml")
            self.assertEqual(status, 200, text)
        self.assertEqual(self.sent(), {
            "north": [], "south": [frame(3, 0x00, 0x02, 0x2F, 0x00),
                                   stop_frame(3)]})
        self.assertEqual(gateway.ended(signal.SIGTERM), 128 + signal.SIGTERM)


def frames_until_all(dome, wanted):
    """The set of frames that reach the dome until each wanted one has."""
    seen = set()
    while not wanted <= seen:
        seen.add(dome.frame())
    return seen


MEDIA = "{http://www.onvif.org/ver10/media/wsdl}"
SCHEMA = "{http://www.onvif.org/ver10/schema}"


def soap(operation):
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
            '<s:Body>%s</s:Body></s:Envelope>' % operation)


PTZ = 'xmlns="http://www.onvif.org/ver20/ptz/wsdl"'
CONTINUOUS_MOVE = (
    '<ContinuousMove ' + PTZ + '><ProfileToken>%s</ProfileToken><Velocity>'
    '<PanTilt xmlns="http://www.onvif.org/ver10/schema" x="0.5" y="0"/>'
    '</Velocity></ContinuousMove>')
STOP = '<Stop ' + PTZ + '><ProfileToken>%s</ProfileToken></Stop>'


if __name__ == "__main__":
    PTZHOST, PTZDOME = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
