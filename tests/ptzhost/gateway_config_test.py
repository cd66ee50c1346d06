#!/usr/bin/env python3
"""serve --config as the one who sets a gateway up meets it: the example
read whole, each key with its comment; an error in a file named by file
and line, with exit status 2 before anything opens; and the command line
taking the place of the keys it gives; a stop ending as the service's
unit counts success. (The frames that a configured
gateway sends are read at the dome in ptz_e2e_test.py.)

usage: gateway_config_test.py PTZHOST EXAMPLE [unittest args]
"""
import json
import os
import signal
import stat
import subprocess
import sys
import tempfile
import tomllib
import unittest
from xml.etree import ElementTree
import urllib.error
import urllib.parse
import urllib.request

from ptzsupport import TIMEOUT, console_url, output_line
from ptzsupport.log import messages

PTZHOST = EXAMPLE = None


def serve(*args):
    return subprocess.run([PTZHOST, "serve"] + list(args),
                          capture_output=True, text=True, timeout=TIMEOUT,
                          stdin=subprocess.DEVNULL)


class Folder(unittest.TestCase):
    """A scratch folder for the files a test writes."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def written(self, text, name="gateway.toml"):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path


class ConfigFile(Folder):
    def test_the_example_is_read_and_every_key_has_its_comment(self):
        result = serve("--config", EXAMPLE, "--check")
        if "--onvif" not in serve("--help").stdout:
            self.assertEqual((result.returncode, result.stderr), (
                2, "ptzhost serve: %s: [onvif] enabled: this build has no "
                "ONVIF front end\n" % EXAMPLE))
            self.skipTest("a build without the ONVIF front end")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        for said in ("listen 0.0.0.0:8080\n",
                     "console at http://127.0.0.1:8080/\n",
                     'line "west wing" on /dev/ttyUSB0 at 4800 baud',
                     '  camera 1 "lobby", stream rtsp://192.0.2.20/stream1, '
                     "snapshot http://192.0.2.20/snapshot1.jpg\n",
                     '  camera 2 "gate"\n',
                     'ONVIF device "gateway west", discovery on, users from '
                     "/etc/ptzhost/onvif-users\n"):
            self.assertIn(said, result.stdout)
        # Each key, set or shown commented out, has a comment of its own
        # above it, or shares one with the keys commented out above it.
        with open(EXAMPLE, "rb") as f:
            tomllib.load(f)  # TOML as another reader reads it
        with open(EXAMPLE) as f:
            lines = [line.strip() for line in f]

        def is_key(line):
            return "=" in line and \
                line.lstrip("# ").split("=")[0].strip().isidentifier()

        for number, line in enumerate(lines):
            if not is_key(line):
                continue
            above = number - 1
            while lines[above].startswith("#") and is_key(lines[above]):
                above -= 1
            with self.subTest(key=line):
                self.assertTrue(lines[above].startswith("#"), line)

    def test_the_readme_shows_the_example_as_it_is(self):
        # Its Gateway section's configuration, which one who sets a
        # gateway up copies, says what the example says.
        readme = os.path.join(os.path.dirname(os.path.abspath(EXAMPLE)),
                              os.pardir, "README.md")
        with open(readme) as f:
            text = f.read()
        shown = text.split("\n### The configuration\n", 1)[1]
        shown = shown.split("```toml\n", 1)[1].split("```", 1)[0]
        with open(EXAMPLE, "rb") as f:
            self.assertEqual(tomllib.loads(shown), tomllib.load(f))

    def test_an_error_names_the_file_and_line_and_nothing_opens(self):
        # (the file's text, the line, the reason)
        cases = [
            ('listen = "8080"\n', 1, "listen '8080': no port"),
            ('listen = 8080\n', 1, "listen must be a string"),
            ('\n\nlisten = [\n', 3, "Error while parsing"),
            ('lisen = "127.0.0.1:0"\n', 1, "unknown key 'lisen'"),
            ('log_level = "loud"\n', 1,
             "log_level must be one of error|warning|info|debug, not 'loud'"),
            ('[onvif]\ntimeout = 90\n', 2,
             "timeout must be seconds from 0.1 to 60"),
            ('[onvif]\ndiscovery = "yes"\n', 2,
             "discovery must be true or false"),
            ('tls_cert = "/etc/ptzhost/gateway.crt"\n', 1,
             "tls_cert and tls_key go together: give both"),
            ('listen = "127.0.0.1:0"\ntls_key = "/etc/ptzhost/gateway.key"\n',
             2, "tls_cert and tls_key go together: give both"),
            ('tls_cert = "c.pem"\ntls_key = "k.pem"\ntls_self_signed = true\n',
             3, "tls_self_signed = true excludes tls_cert and tls_key"),
            ('[[line]]\nsettings = "4800,8X1"\n[[line.camera]]\naddress = 1\n',
             2, "parity"),
            ('[[line]]\ndevice = ""\n', 2, "device must not be empty"),
            ('[[line]]\ndevice = "/dev/null"\n', 1,
             "a [[line]] needs its cameras"),
            ('[[line]]\n[[line.camera]]\nname = "x"\n', 2,
             "a [[line.camera]] needs its address"),
            ('[[line]]\n[[line.camera]]\naddress = 257\n', 3,
             "address must be from 1 to 256, not 257"),
            ('[[line]]\n[[line.camera]]\naddress = 2\n[[line.camera]]\n'
             'address = 2\n', 4, "camera 2 is given twice on this line"),
            ('[[line]]\n[[line.camera]]\naddress = 2\nport = 1\n', 4,
             "unknown key 'port' in a [[line.camera]]"),
            ('[[line]]\nname = ""\n[[line.camera]]\naddress = 1\n', 2,
             "name must not be empty"),
            ('[[line]]\nname = "north"\n[[line.camera]]\naddress = 1\n'
             '[[line]]\nname = "north"\n[[line.camera]]\naddress = 2\n', 6,
             'the name "north" is another [[line]]\'s (line 1)'),
            # The name a line is given by its place is taken too.
            ('[[line]]\nname = "line 2"\n[[line.camera]]\naddress = 1\n'
             '[[line]]\n[[line.camera]]\naddress = 1\n', 5,
             'its name by its place, "line 2", is another [[line]]\'s '
             '(line 1)'),
            ('[[line]]\ndevice = "/dev/ttyUSB0"\n[[line.camera]]\naddress = 1\n'
             '[[line]]\ndevice = "/dev/ttyUSB0"\n[[line.camera]]\n'
             'address = 2\n', 6,
             'the device /dev/ttyUSB0 is "line 1"\'s (line 1): one device is '
             'one line'),
            # Sixteen virtual domes are served; a seventeenth line is not.
            ('[[line]]\n[[line.camera]]\naddress = 1\n' * 17, 49,
             "more than 16 lines: one program guards at most that many"),
        ]
        for text, line, reason in cases:
            with self.subTest(text=text):
                path = self.written(text)
                # Not --check: the server itself refuses to start.
                result = serve("--listen", "127.0.0.1:0", "--config", path)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                level, first = messages(result.stderr)[0]
                self.assertEqual(level, "error", result.stderr)
                self.assertTrue(first.startswith(
                    "ptzhost serve: %s:%d: " % (path, line)), first)
                self.assertIn(reason, first)

    def test_a_file_that_cannot_be_a_config_is_refused(self):
        cases = [(os.path.join(self.folder, "missing.toml"),
                  "cannot read the configuration: No such file or directory"),
                 (self.folder, "not a regular file"),
                 (self.written("x" * (1 << 20) + "\n", "big.toml"),
                  "larger than 1 MiB: not a configuration")]
        for path, reason in cases:
            with self.subTest(path=path):
                result = serve("--config", path, "--check")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr,
                                 "ptzhost serve: %s: %s\n" % (path, reason))

    def test_the_command_line_takes_the_place_of_the_keys_it_gives(self):
        path = self.written(
            'listen = "0.0.0.0:8185"\n[onvif]\ndiscovery = true\n'
            '[[line]]\ndevice = "tcp://192.0.2.7:7001"\nsettings = "9600,8N1"\n'
            '[[line.camera]]\naddress = 3\nname = "porch"\n'
            '[[line.camera]]\naddress = 5\n')
        # (options, what --check says)
        cases = [
            ([], ["listen 0.0.0.0:8185",
                  'line "line 1" on tcp://192.0.2.7:7001 at 9600 baud',
                  '  camera 3 "porch"', "  camera 5"]),
            (["--listen", "127.0.0.1:0", "--virtual", "--line", "2400,8N1",
              "--address", "3"],
             ["listen 127.0.0.1:0",
              'line "line 1" on the virtual dome at 2400 baud',
              '  camera 3 "porch"']),
            (["--device", "/dev/ttyUSB3", "--address", "7"],
             ["listen 0.0.0.0:8185",
              'line "line 1" on /dev/ttyUSB3 at 9600 baud', "  camera 7"]),
        ]
        for options, said in cases:
            with self.subTest(options=options):
                result = serve("--config", path, "--check", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                shown = [line for line in result.stdout.splitlines()
                         if line.startswith(("listen", "line", "  camera"))]
                self.assertEqual([s.split(",")[0] for s in shown],
                                 [s.split(",")[0] for s in said])


TWO_LINES = ('listen = "127.0.0.1:0"\n'
             '[[line]]\ndevice = "/dev/ttyUSB0"\n'
             '[[line.camera]]\naddress = 1\nname = "lobby"\n'
             '[[line]]\nname = "car park"\ndevice = "tcp://192.0.2.7:7001"\n'
             'settings = "9600,8N1"\n'
             '[[line.camera]]\naddress = 1\nname = "barrier"\n'
             '[[line.camera]]\naddress = 5\n')


class SeveralLines(Folder):
    """A file of several [[line]]s: each line served as the file says, a
    camera known by its id across them."""

    def test_check_says_every_line_and_its_cameras_by_id(self):
        path = self.written(TWO_LINES)
        result = serve("--config", path, "--check", "--name", "2005=yard",
                       "--name", "1=entrance")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        shown = [line for line in result.stdout.splitlines()
                 if line.startswith(("line", "  camera"))]
        # Address 1 on both lines: two cameras, 1 and 2001.
        self.assertEqual(shown, [
            'line "line 1" on /dev/ttyUSB0 at 4800 baud, 8 data bits, '
            "no parity, 1 stop bit",
            '  camera 1 "entrance"',
            'line "car park" on tcp://192.0.2.7:7001 at 9600 baud, 8 data '
            "bits, no parity, 1 stop bit",
            '  camera 2001 (address 1) "barrier"',
            '  camera 2005 (address 5) "yard"'])

    def test_a_line_option_is_refused_naming_it(self):
        # Which of the lines it would change is not for serve to guess.
        path = self.written(TWO_LINES)
        cases = [(["serve", "--device", "/dev/ttyUSB3"], "--device"),
                 (["serve", "--virtual"], "--virtual"),
                 (["serve", "--line", "2400,8N1"], "--line"),
                 (["serve", "--address", "3"], "--address"),
                 (["serve", "--connect-timeout", "2"], "--connect-timeout"),
                 # The bench host's own, before the command's name.
                 (["--address", "3", "serve"], "--address"),
                 (["--device", "/dev/ttyUSB3", "serve"], "--device")]
        for options, option in cases:
            with self.subTest(options=options):
                result = subprocess.run(
                    [PTZHOST] + options + ["--config", path, "--check"],
                    capture_output=True, text=True, timeout=TIMEOUT,
                    stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, (
                    "ptzhost serve: %s:7: %s is for a file of one [[line]], "
                    "and this one has 2: give each line's in the file\n")
                    % (path, option))


class Started:
    """A running serve: the lines it printed at its start, all of them (it
    prints them at once, before it answers anything)."""

    def __init__(self, *args, env=None):
        self.proc = subprocess.Popen(
            [PTZHOST, "serve", "--quiet"] + list(args), env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        first = output_line(self.proc)
        url = console_url(self.proc, first)
        self.port = url.port
        self.token = urllib.parse.unquote(url.fragment.partition("token=")[2])
        # Once it answers, whatever it printed at its start is in the pipe.
        self.session()
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.said = [first.rstrip("\n")] + [
            line.rstrip("\n") for line in self.proc.stdout.readlines()]

    def session(self):
        request = urllib.request.Request(
            "http://127.0.0.1:%d/api/session" % self.port,
            headers={"Authorization": "Bearer " + self.token})
        with urllib.request.urlopen(request, timeout=TIMEOUT) as response:
            return json.load(response)

    def soap(self, service, namespace, operation, content=""):
        """The answer's body, parsed; a fault's too."""
        body = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
                '<s:Body><%s xmlns="%s">%s</%s></s:Body></s:Envelope>'
                % (operation, namespace, content, operation))
        request = urllib.request.Request(
            "http://127.0.0.1:%d/onvif/%s" % (self.port, service),
            data=body.encode(),
            headers={"Content-Type": "application/soap+xml"})
        try:
            with urllib.request.urlopen(request, timeout=TIMEOUT) as response:
                return ElementTree.fromstring(response.read())
        except urllib.error.HTTPError as fault:
            return ElementTree.fromstring(fault.read())

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        self.proc.wait(TIMEOUT)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


class Service(Folder):
    def test_a_stop_ends_with_a_status_the_unit_counts_as_success(self):
        # systemctl stop sends SIGTERM: a status that the unit's
        # SuccessExitStatus= does not hold leaves the service failed after
        # every stop.
        unit = os.path.join(os.path.dirname(os.path.abspath(EXAMPLE)),
                            os.pardir, "packaging", "ptzhost.service.in")
        with open(unit) as f:
            success = [word for line in f
                       if line.startswith("SuccessExitStatus=")
                       for word in line.split("=", 1)[1].split()]
        config = self.written('listen = "127.0.0.1:0"\n'
                              '[[line]]\n[[line.camera]]\naddress = 1\n')
        server = Started("--config", config, "--token-file",
                         os.path.join(self.folder, "token"))
        self.assertIn(str(server.stop(signal.SIGTERM)), success)


class KeptToken(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.file = os.path.join(folder.name, "token")
        self.env = {k: v for k, v in os.environ.items()
                    if k != "PTZHOST_TOKEN"}

    def started(self, *args, env=None):
        server = Started("--listen", "127.0.0.1:0", *args,
                         env=env or self.env)
        self.addCleanup(server.stop, signal.SIGKILL)
        return server

    def test_the_token_file_is_made_once_and_kept_across_restarts(self):
        first = self.started("--token-file", self.file)
        self.assertRegex(first.token, r"^[0-9a-f]{32}$")
        self.assertEqual(first.stop(), 128 + signal.SIGTERM)
        self.assertEqual(stat.S_IMODE(os.stat(self.file).st_mode), 0o600)
        with open(self.file) as f:
            self.assertEqual(f.read(), first.token + "\n")
        again = self.started("--token-file", self.file)
        self.assertEqual(again.token, first.token)
        # Another server given the token some other way takes that one.
        other = self.started("--token-file", self.file,
                             env=dict(self.env, PTZHOST_TOKEN="from the environment"))
        self.assertEqual(other.token, "from the environment")

    def test_a_token_file_that_cannot_serve_is_refused(self):
        # (what the file holds, its mode, the reason)
        cases = [("0123456789abcdef\n", 0o640, "its group or others may read or "
                  "change it; refused (chmod go-rwx " + self.file + ")"),
                 ("\n", 0o600, "its first line must be the token"),
                 (" \t\r\nsecond line\n", 0o600,
                  "its first line must be the token")]
        for content, mode, reason in cases:
            with self.subTest(content=content, mode=oct(mode)):
                with open(self.file, "w") as f:
                    f.write(content)
                os.chmod(self.file, mode)
                result = subprocess.run(
                    [PTZHOST, "serve", "--listen", "127.0.0.1:0",
                     "--token-file", self.file], env=self.env,
                    capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn("ptzhost serve: %s: %s" % (self.file, reason),
                              result.stderr)

    def test_on_every_address_each_interface_address_is_printed(self):
        interfaces = json.loads(subprocess.run(
            ["ip", "-j", "-4", "addr", "show", "up"], capture_output=True,
            text=True, check=True, timeout=TIMEOUT).stdout)
        addresses = {a["local"] for i in interfaces for a in i["addr_info"]}
        server = self.started("--listen", "0.0.0.0:0", "--token-file",
                              self.file)
        prefix, suffix = "console at http://", ":%d/#token=%s" % (
            server.port, urllib.parse.quote(server.token, safe=""))
        for line in server.said:
            self.assertTrue(line.startswith(prefix) and line.endswith(suffix),
                            server.said)
        hosts = [line[len(prefix):-len(suffix)] for line in server.said]
        self.assertEqual(hosts[0], "127.0.0.1")  # the one that always answers
        self.assertEqual(sorted(hosts), sorted(addresses))


MEDIA = "http://www.onvif.org/ver10/media/wsdl"
DEVICE = "http://www.onvif.org/ver10/device/wsdl"
SCHEMA = "{http://www.onvif.org/ver10/schema}"


class Names(Folder):
    """Each camera's name, from the configuration or --name, on the page's
    switcher (its session) and as its ONVIF profile's; the device's name in
    what a client lists."""

    def test_cameras_and_the_device_are_known_by_their_names(self):
        if "--onvif" not in serve("--help").stdout:
            self.skipTest("a build without the ONVIF front end")
        path = self.written(
            '[onvif]\nname = "gateway west"\ndiscovery = false\n'
            '[[line]]\n[[line.camera]]\naddress = 3\nname = "porch"\n'
            'stream = "rtsp://192.0.2.20/porch"\n'
            '[[line.camera]]\naddress = 5\nname = "yard"\n'
            '[[line.camera]]\naddress = 7\n')
        server = Started("--listen", "127.0.0.1:0", "--config", path,
                         "--onvif", "--name", "5=gate", "--state",
                         os.path.join(self.folder, "onvif.state"))
        self.addCleanup(server.stop, signal.SIGKILL)
        self.assertEqual(server.session()["names"], {"3": "porch",
                                                     "5": "gate"})
        profiles = server.soap("media_service", MEDIA, "GetProfiles")
        self.assertEqual(
            [(p.get("token"), p.find(SCHEMA + "Name").text)
             for p in profiles.iter("{%s}Profiles" % MEDIA)],
            [("Profile_3", "porch"), ("Profile_5", "gate"),
             ("Profile_7", "Camera 7")])
        # Each camera its own encoder; one without has no stream.
        streams = {}
        for camera in (3, 5):
            answer = server.soap(
                "media_service", MEDIA, "GetStreamUri",
                "<StreamSetup><Stream %s>RTP-Unicast</Stream><Transport %s>"
                "<Protocol>RTSP</Protocol></Transport></StreamSetup>"
                "<ProfileToken>Profile_%d</ProfileToken>"
                % ('xmlns="%s"' % SCHEMA[1:-1], 'xmlns="%s"' % SCHEMA[1:-1],
                   camera))
            uri = answer.find(".//" + SCHEMA + "Uri")
            streams[camera] = None if uri is None else uri.text
        self.assertEqual(streams, {3: "rtsp://192.0.2.20/porch", 5: None})
        information = server.soap("device_service", DEVICE,
                                  "GetDeviceInformation")
        self.assertEqual(information.find(".//{%s}Model" % DEVICE).text,
                         "Pelco Spectra P-Protocol (gateway west)")
        scopes = [e.text for e in server.soap("device_service", DEVICE,
                                              "GetScopes").iter(
                                                  SCHEMA + "ScopeItem")]
        self.assertIn("onvif://www.onvif.org/name/gateway%20west", scopes)
        self.assertIn(
            "ONVIF device at http://127.0.0.1:%d/onvif/device_service, "
            "discovery off" % server.port, server.said)

    def test_a_name_that_cannot_be_listed_is_refused(self):
        # (options, what the refusal names)
        cases = [(["--name", "3"], "expects ID=NAME"),
                 (["--name", "300=x"], "expects ID=NAME"),
                 # 1000..1999 are no line's; 2300 would be address 300.
                 (["--name", "1005=x"], "expects ID=NAME"),
                 (["--name", "2300=x"], "expects ID=NAME"),
                 (["--name", "3="], "must not be empty"),
                 (["--name", "3=a\u202eb"], "the format character U+202E"),
                 (["--name", "3=" + "x" * 65], "65 characters, more than 64"),
                 (["--address", "1", "--name", "3=x"], "no camera 3 is served"),
                 (["--name", "2001=x"], "no camera 2001 is served")]
        for options, reason in cases:
            with self.subTest(options=options):
                result = serve("--check", *options)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(reason, result.stderr)


if __name__ == "__main__":
    PTZHOST, EXAMPLE = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
