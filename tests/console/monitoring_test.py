#!/usr/bin/env python3
"""What an operator and a monitoring system see of `ptzhost serve` running
unattended: its log on standard error (levels, time stamps or the
journal's priorities, its hold on what peers cause), GET /metrics read
with Prometheus's own parser, and GET /healthz when the line is lost.

usage: monitoring_test.py PTZHOST [unittest args]
"""
import base64
import datetime
import hashlib
import http.client
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from ptzsupport import serve as h

PTZHOST = None
TOKEN = "monitor-token-0123456789abcdef"
BEARER = {"Authorization": "Bearer " + TOKEN}
MOVE = {"pan": 1200, "tilt": 0, "zoom": 0}
STOP = {"pan": 0, "tilt": 0, "zoom": 0}
PAN_RIGHT = "A0 00 00 02 1C 00 AF 11"
STAMPED = re.compile(
    r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (error|warning|info|debug) ")
REFUSED = "refused credentials: GET /api/session from 127.0.0.1: 401"
DROPPED = re.compile(r"(\d+) more messages caused by network peers were "
                     r"dropped \(at most 5 lines a second\)$")


WSSE = ("http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd")
WSU = ("http://docs.oasis-open.org/wss/2004/01/"
       "oasis-200401-wss-wssecurity-utility-1.0.xsd")
DIGEST_TYPE = ("http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-username-token-profile-1.0#PasswordDigest")
PTZ = 'xmlns="http://www.onvif.org/ver20/ptz/wsdl"'
ONVIF_MOVE = (
    '<ContinuousMove %s><ProfileToken>Profile_1</ProfileToken><Velocity>'
    '<PanTilt xmlns="http://www.onvif.org/ver10/schema" x="0.5" y="0"/>'
    '</Velocity></ContinuousMove>' % PTZ)
ONVIF_STOP = '<Stop %s><ProfileToken>Profile_1</ProfileToken></Stop>' % PTZ
PAN_RIGHT_47 = "A0 00 00 02 2F 00 AF 22"
PASSWORD = "a long secret"


def envelope(operation, header=""):
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
            '%s<s:Body>%s</s:Body></s:Envelope>' % (header, operation))


def onvif_post(serve, body, headers=()):
    return serve.request("POST", "/onvif/ptz_service", body,
                         dict(headers, **{"Content-Type":
                                          "application/soap+xml"}))


def token_signed(serve, operation, password=PASSWORD):
    """WS-UsernameToken"""
    nonce = os.urandom(16)
    created = datetime.datetime.now(datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    digest = base64.b64encode(hashlib.sha1(
        nonce + created.encode() + password.encode()).digest()).decode()
    header = (
        '<s:Header><Security xmlns="%s"><UsernameToken>'
        '<Username>operator</Username><Password Type="%s">%s</Password>'
        '<Nonce>%s</Nonce><Created xmlns="%s">%s</Created>'
        '</UsernameToken></Security></s:Header>' % (
            WSSE, DIGEST_TYPE, digest, base64.b64encode(nonce).decode(), WSU,
            created))
    return onvif_post(serve, envelope(operation, header))[0]


def digest_signed(serve, operation):
    """HTTP Digest"""
    body = envelope(operation)
    connection = http.client.HTTPConnection("127.0.0.1", serve.port,
                                            timeout=h.TIMEOUT)
    try:
        connection.request("POST", "/onvif/ptz_service", body,
                           {"Content-Type": "application/soap+xml"})
        challenge = connection.getresponse()
        challenge.read()
        asked = dict(re.findall(r'(\w+)="([^"]*)"',
                                challenge.getheader("WWW-Authenticate")))
    finally:
        connection.close()

    def md5(text):
        return hashlib.md5(text.encode()).hexdigest()

    uri, count, ours = "/onvif/ptz_service", "00000001", "0a4f113b"
    answer = md5(":".join([
        md5("operator:%s:%s" % (asked["realm"], PASSWORD)), asked["nonce"],
        count, ours, "auth", md5("POST:" + uri)]))
    authorization = (
        'Digest username="operator", realm="%s", nonce="%s", uri="%s", '
        'qop=auth, nc=%s, cnonce="%s", response="%s"' % (
            asked["realm"], asked["nonce"], uri, count, ours, answer))
    return onvif_post(serve, body, {"Authorization": authorization})[0]


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k != "JOURNAL_STREAM"}
    env.update(extra)
    return env


def metrics(serve, headers=BEARER):
    """{(name, labels as a sorted tuple): value} as Prometheus reads it."""
    status, body = serve.request("GET", "/metrics", headers=headers)
    if status != 200:
        return status, None
    samples = {}
    for family in text_string_to_metric_families(body.decode()):
        for sample in family.samples:
            key = (sample.name, tuple(sorted(sample.labels.items())))
            samples[key] = sample.value
    return status, samples


class TheLog(unittest.TestCase):
    def served(self, *args, **kwargs):
        serve = h.Serve(PTZHOST, "--token", TOKEN, *args, **kwargs)
        self.addCleanup(serve.close)
        return serve

    def test_a_line_has_its_time_and_level_or_the_journals_priority(self):
        stamped = re.compile(
            r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z warning " +
            re.escape(REFUSED) + "$")
        # (what standard error is, JOURNAL_STREAM if not its own, the form)
        cases = [
            ("a terminal or a file", {}, False, stamped),
            ("the journal", {}, True,
             re.compile("^<4>" + re.escape(REFUSED) + "$")),
            # A shell in a terminal that a user service started inherits
            # the service's stream, its standard error elsewhere.
            ("elsewhere, JOURNAL_STREAM inherited",
             {"JOURNAL_STREAM": "8:4242"}, False, stamped),
        ]
        for name, extra, journal, form in cases:
            with self.subTest(name):
                serve = self.served(log_level="info", journal=journal,
                                    env=environment(**extra))
                self.assertEqual(serve.request("GET", "/api/session")[0], 401)
                line = serve.stderr_until(lambda l: REFUSED in l)[-1]
                self.assertRegex(line, form)
                self.assertEqual(serve.stop(), 128 + signal.SIGTERM)
                # The journal's lines carry no time of their own.
                if journal:
                    self.assertFalse(any(STAMPED.match(l)
                                         for l in serve.stderr), serve.stderr)

    def test_a_held_move_is_a_line_when_it_starts_and_one_when_it_ends(self):
        line = h.Line()
        self.addCleanup(line.close)
        serve = h.Serve(PTZHOST, device=line.path, log_level="info",
                        journal=True, env=environment())
        self.addCleanup(serve.close)
        renewals = 9
        for _ in range(1 + renewals):  # each answered once written
            self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
        self.assertEqual(serve.post("/api/move", STOP)[0], 200)
        self.assertEqual(line.until(h.STOP),
                         [PAN_RIGHT] * (1 + renewals) + [h.STOP])
        serve.stderr_until(lambda l: "ended after" in l)
        self.assertEqual(serve.stop(), 128 + signal.SIGTERM)
        said = [l for l in serve.stderr if l.startswith("<6>camera 1: ")]
        # One line for the start and one for the end, whatever the
        # renewals; then the stop that every end of serve sends.
        self.assertEqual(len(said), 3, serve.stderr)
        self.assertEqual(
            said[0], "<6>camera 1: page from 127.0.0.1: pan right 28, held")
        self.assertRegex(said[1], r"^<6>camera 1: page from 127\.0\.0\.1: "
                         r"pan right 28 ended after \d+\.\d\d s, 9 renewals, "
                         r"by stop \(page from 127\.0\.0\.1\)$")
        self.assertEqual(said[2], "<6>camera 1: shutdown: stop")

    def test_onvif_says_its_user_and_a_refused_token_is_refused_credentials(
            self):
        if not h.has_onvif(PTZHOST):
            self.skipTest("serve built without --onvif")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        users = os.path.join(folder.name, "users")
        with open(os.open(users, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("operator:a long secret\n")
        user = "onvif operator from 127.0.0.1"
        for signing in (token_signed, digest_signed):
            with self.subTest(signing.__doc__):
                line = h.Line()
                self.addCleanup(line.close)
                serve = h.Serve(
                    PTZHOST, "--token", TOKEN, "--onvif", "--no-discovery",
                    "--onvif-users", users, "--state",
                    os.path.join(folder.name, "onvif.state"),
                    device=line.path, log_level="info", journal=True,
                    env=environment())
                self.addCleanup(serve.close)
                for operation in (ONVIF_MOVE, ONVIF_STOP):
                    self.assertEqual(signing(serve, operation), 200)
                self.assertEqual(line.until(h.STOP)[-2:],
                                 [PAN_RIGHT_47, h.STOP])
                serve.stderr_until(lambda l: "ended after" in l)
                said = [l for l in serve.stderr
                        if l.startswith("<6>camera 1: ")]
                self.assertEqual(said[0], "<6>camera 1: %s: pan right 47, "
                                 "held" % user)
                self.assertRegex(said[1], r"^<6>camera 1: %s: pan right 47 "
                                 r"ended after \d+\.\d\d s, \d+ renewals?, "
                                 r"by stop \(%s\)$" % ((re.escape(user),) * 2))
        # A token refused is answered 400, not 401, and is as much a
        # refusal of credentials.
        self.assertEqual(
            token_signed(serve, ONVIF_MOVE, password="wrong"), 400)
        refused = serve.stderr_until(lambda l: " 400" in l)
        self.assertEqual(refused[-1], "<4>refused credentials: POST "
                         "/onvif/ptz_service from 127.0.0.1: 400")
        # With the 401 of each digest's first ask, for its challenge.
        _, samples = metrics(serve)
        self.assertEqual(samples[("ptzhost_auth_failures_total", ())], 3)

    def test_a_flood_of_refused_credentials_is_a_few_lines_and_a_count(self):
        serve = self.served(log_level="info", env=environment())
        sent = 300
        began = time.monotonic()
        for _ in range(sent):
            self.assertEqual(serve.request(
                "GET", "/api/session",
                headers={"Authorization": "Bearer wrong"})[0], 401)
        took = time.monotonic() - began
        summary = serve.stderr_until(lambda l: DROPPED.search(l))[-1]
        refused = [l for l in serve.stderr if "refused credentials" in l]
        # Five a second at most, whatever the machine's pace.
        self.assertLessEqual(len(refused), 5 * (int(took) + 2), refused)
        self.assertGreaterEqual(len(refused), 5)
        self.assertIn("127.0.0.1", refused[0])
        self.assertRegex(summary, STAMPED)
        # Nothing is lost from the count the metrics keep.
        _, samples = metrics(serve)
        self.assertEqual(samples[("ptzhost_auth_failures_total", ())], sent)
        self.assertEqual(samples[(
            "ptzhost_http_requests_total",
            (("route", "/api/session"), ("status", "401")))], sent)

    def test_soap_in_an_encoding_the_parser_cannot_read_prints_no_flood(self):
        if not h.has_onvif(PTZHOST):
            self.skipTest("serve built without --onvif")
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: os.path.exists(folder) and
                        [os.unlink(os.path.join(folder, f))
                         for f in os.listdir(folder)] and os.rmdir(folder))
        serve = self.served(
            "--onvif", "--no-discovery", "--state",
            os.path.join(folder, "onvif.state"), log_level="debug",
            env=environment())
        body = ('<?xml version="1.0" encoding="EBCDIC-US"?><s:Envelope '
                'xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>'
                '<GetSystemDateAndTime xmlns="http://www.onvif.org/ver10/'
                'device/wsdl"/></s:Body></s:Envelope>')
        sent = 300
        began = time.monotonic()
        for _ in range(sent):
            status, _ = serve.request(
                "POST", "/onvif/device_service", body,
                {"Content-Type": "application/soap+xml"})
            self.assertEqual(status, 400)
        took = time.monotonic() - began
        serve.stderr_until(lambda l: DROPPED.search(l))
        self.assertEqual(serve.stop(), 128 + signal.SIGTERM)
        # Each line is the log's own: the parser printed nothing itself.
        for line in serve.stderr:
            self.assertRegex(line, STAMPED)
        peer = [l for l in serve.stderr if "XML parser" in l or
                "POST /onvif/" in l]
        self.assertLessEqual(len(peer), 5 * (int(took) + 2), peer)
        dropped = sum(int(DROPPED.search(l).group(1))
                      for l in serve.stderr if DROPPED.search(l))
        # Each request: its answer, and the parser's two or three messages.
        self.assertGreaterEqual(len(peer) + dropped, sent * 2)


class LoopbackNetwork:
    """A network namespace with only loopback in it, multicast on, kept by
    a holder process: discovery can run there and hear what is sent to the
    group, and nothing leaves it."""

    def __init__(self):
        self.holder = subprocess.Popen(
            ["unshare", "--user", "--map-root-user", "--net", "sh", "-c",
             "ip link set lo up && ip link set lo multicast on && "
             "ip route add 239.0.0.0/8 dev lo && echo ready && exec cat"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        said = self.holder.stdout.readline()
        if said != "ready\n":
            self.close()
            raise AssertionError("no network namespace: %r" % said)
        self.within = ["nsenter", "--target", str(self.holder.pid), "--user",
                       "--net", "--preserve-credentials"]

    def close(self):
        self.holder.stdin.close()
        self.holder.wait(h.TIMEOUT)
        self.holder.stdout.close()


SEND_PROBES = """
import socket, sys
probe = sys.argv[1].encode()
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,
                socket.inet_aton("127.0.0.1"))
for _ in range(int(sys.argv[2])):
    sock.sendto(probe, ("239.255.255.250", 3702))
"""


class Discovery(unittest.TestCase):
    def test_probes_the_parser_cannot_read_print_no_flood(self):
        if not h.has_onvif(PTZHOST):
            self.skipTest("serve built without --onvif")
        network = LoopbackNetwork()
        self.addCleanup(network.close)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        serve = h.Serve(PTZHOST, "--onvif", "--state",
                        os.path.join(folder.name, "onvif.state"),
                        log_level="debug", env=environment(),
                        within=network.within)
        self.addCleanup(serve.close)
        probe = ('<?xml version="1.0" encoding="EBCDIC-US"?><s:Envelope '
                 'xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                 'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery">'
                 '<s:Body><d:Probe/></s:Body></s:Envelope>')
        began = time.monotonic()
        subprocess.run(network.within + [sys.executable, "-c", SEND_PROBES,
                                         probe, "3000"],
                       check=True, timeout=h.TIMEOUT)
        summary = serve.stderr_until(lambda l: DROPPED.search(l))[-1]
        self.assertEqual(serve.stop(), 128 + signal.SIGTERM)
        took = time.monotonic() - began
        parser = [l for l in serve.stderr if "XML parser" in l]
        self.assertGreaterEqual(len(parser), 1, serve.stderr)
        self.assertLessEqual(len(parser), 5 * (int(took) + 2), parser)
        self.assertGreater(int(DROPPED.search(summary).group(1)), 0)
        for line in serve.stderr:
            self.assertRegex(line, STAMPED)


class Monitoring(unittest.TestCase):
    def test_metrics_read_by_prometheus_and_behind_the_token(self):
        line = h.Line()
        serve = h.Serve(PTZHOST, "--token", TOKEN, "--address", "1",
                        "--address", "2", device=line.path)
        try:
            for body in (MOVE, dict(MOVE, camera=2), STOP):
                status, answer = serve.request("POST", "/api/move", body,
                                               BEARER)
                self.assertEqual(status, 200, answer)
            status, answer = serve.request(
                "POST", "/api/execute",
                {"command": 102, "value": 3}, BEARER)
            self.assertEqual(status, 200, answer)
            self.assertEqual(metrics(serve, headers={})[0], 401)
            status, samples = metrics(serve)
            self.assertEqual(status, 200)
            expected = [
                ("ptzhost_frames_written_total",
                 {"camera": "1", "line": "line 1", "kind": "move"}, 1),
                ("ptzhost_frames_written_total",
                 {"camera": "2", "line": "line 1", "kind": "move"}, 1),
                ("ptzhost_frames_written_total",
                 {"camera": "1", "line": "line 1", "kind": "stop"}, 1),
                ("ptzhost_frames_written_total",
                 {"camera": "1", "line": "line 1", "kind": "command"}, 1),
                ("ptzhost_http_requests_total",
                 {"route": "/api/move", "status": "200"}, 3),
                ("ptzhost_http_requests_total",
                 {"route": "/metrics", "status": "401"}, 1),
                ("ptzhost_auth_failures_total", {}, 1),
                ("ptzhost_line_up", {"line": "line 1"}, 1),
                ("ptzhost_line_reopens_total", {"line": "line 1"}, 0),
                ("ptzhost_line_queued_frames", {"line": "line 1"}, 0),
                ("ptzhost_open_connections", {}, 1),  # this request's
            ]
            for name, labels, value in expected:
                with self.subTest(name, **labels):
                    key = (name, tuple(sorted(labels.items())))
                    self.assertEqual(samples.get(key), value, samples)
            resident = samples[("process_resident_memory_bytes", ())]
            self.assertGreater(resident, serve.memory_kib("VmRSS") * 1024 / 2)
        finally:
            self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)
            serve.close()
            line.close()

    def test_health_is_503_with_the_reason_while_the_line_is_lost(self):
        # Reopened every 0.1 s, not every second (the divisor).
        line = h.PulledLine()
        serve = h.Serve(PTZHOST, "--token", TOKEN, device=line.path,
                        divisor=10)
        up = ("ptzhost_line_up", (("line", "line 1"),))
        try:
            self.assertEqual(serve.request("GET", "/healthz"), (200, b"ok\n"))
            line.pull()
            for _ in range(100):  # the pty may take a write or two first
                if serve.request("POST", "/api/move", MOVE, BEARER)[0] != 200:
                    break
            status, body = serve.request("GET", "/healthz")
            self.assertEqual(status, 503)
            self.assertTrue(body.startswith(b"line lost: "), body)
            self.assertEqual(metrics(serve)[1][up], 0)
            events = h.Events(serve, TOKEN)
            h.until_line(events, "lost")
            line.plug()
            h.until_line(events, "ok")
            events.close()
            self.assertEqual(serve.request("GET", "/healthz"), (200, b"ok\n"))
            samples = metrics(serve)[1]
            self.assertEqual(samples[up], 1)
            self.assertEqual(
                samples[("ptzhost_line_reopens_total", (("line", "line 1"),))], 1)
            self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)
        finally:
            serve.close()
            line.close()

if __name__ == "__main__":
    PTZHOST = sys.argv.pop(1)
    unittest.main()
