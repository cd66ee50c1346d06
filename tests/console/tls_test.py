#!/usr/bin/env python3
"""`ptzhost serve` over TLS on a real pseudo-terminal: the key and
certificate made once and kept (asked for by option or by the
configuration, the command line taking the file's place), the fingerprint
a user checks them by, the API and the control socket over HTTPS and WSS
with their frames read at the line's far end, plain HTTP on the TLS port
refused, and certificate and key files that cannot serve refused before
the line opens.

usage: tls_test.py PTZHOST [unittest args]
"""
import hashlib
import os
import shutil
import signal
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import unittest

from ptzsupport import serve as h

PTZHOST = None
PAN_RIGHT = "A0 00 00 02 1C 00 AF 11"
SENTINEL = h.goto_frame(1, 77)


def state_env(folder):
    env = dict(os.environ)
    env["XDG_STATE_HOME"] = folder
    return env


def fingerprint_of(serve):
    """The SHA-256 of the certificate the server presents, as printed."""
    sock = serve.connect()
    try:
        der = sock.getpeercert(binary_form=True)
    finally:
        sock.close()
    return ":".join("%02X" % b for b in hashlib.sha256(der).digest())


def stopped(serve):
    status = serve.stop()
    serve.close()
    return status


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="ptzhost-tls-")
        self.addCleanup(shutil.rmtree, self.scratch)

    def identity(self, name):
        """A key and certificate made by serve in a state folder of their
        own: (certificate file, key file)."""
        folder = os.path.join(self.scratch, name)
        serve = h.Serve(PTZHOST, "--tls-self-signed", env=state_env(folder))
        self.assertEqual(stopped(serve), 128 + signal.SIGTERM, serve.stderr)
        tls = os.path.join(folder, "ptzhost", "tls")
        return os.path.join(tls, "cert.pem"), os.path.join(tls, "key.pem")


class SelfSigned(Scratch):
    def ways(self):
        """(name, serve's arguments, its environment, the tls/ folder):
        the user's state folder, or the one the configuration names."""
        state = os.path.join(self.scratch, "configured")
        config = os.path.join(self.scratch, "gateway.toml")
        with open(config, "w") as f:
            f.write('state = "%s"\ntls_self_signed = true\n' % state)
        user = os.path.join(self.scratch, "user")
        return [("--tls-self-signed", ["--tls-self-signed"], state_env(user),
                 os.path.join(user, "ptzhost", "tls")),
                ("tls_self_signed in the configuration", ["--config", config],
                 state_env(os.path.join(self.scratch, "unused")),
                 os.path.join(state, "tls"))]

    def test_made_on_the_first_start_and_kept_after(self):
        for name, args, env, tls in self.ways():
            with self.subTest(name):
                first = h.Serve(PTZHOST, *args, env=env)
                printed = first.fingerprint
                self.assertEqual(printed, fingerprint_of(first))
                stopped(first)
                key = os.stat(os.path.join(tls, "key.pem"))
                self.assertEqual(stat.S_IMODE(key.st_mode), 0o600)
                self.assertEqual(stat.S_IMODE(os.stat(tls).st_mode), 0o700)
                with open(os.path.join(tls, "cert.pem"), "rb") as cert:
                    made = cert.read()

                again = h.Serve(PTZHOST, *args, env=env)
                self.assertEqual(again.fingerprint, printed)
                self.assertEqual(fingerprint_of(again), printed)
                stopped(again)
                with open(os.path.join(tls, "cert.pem"), "rb") as cert:
                    self.assertEqual(cert.read(), made)

    def test_a_client_that_trusts_it_finds_it_valid_at_each_address(self):
        for listen in ("127.0.0.1:0", "0.0.0.0:0"):
            with self.subTest(listen=listen):
                folder = os.path.join(self.scratch, listen.split(":")[0])
                proc = subprocess.Popen(
                    [PTZHOST, "serve", "--listen", listen, "--virtual",
                     "--quiet", "--tls-self-signed"], env=state_env(folder),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    text=True)
                try:
                    said = []
                    while not said or not said[-1].startswith("TLS "):
                        line = proc.stdout.readline()
                        self.assertTrue(line, "serve ended: %r" % said)
                        said.append(line.rstrip("\n"))
                    hosts = [l.split("/")[2] for l in said
                             if l.startswith("console at https://")]
                    self.assertTrue(hosts, said)
                    trusting = ssl.create_default_context(cafile=os.path.join(
                        folder, "ptzhost", "tls", "cert.pem"))
                    for host in hosts:
                        address, port = host.rsplit(":", 1)
                        with socket.create_connection((address, int(port)),
                                                      timeout=h.TIMEOUT) as s, \
                                trusting.wrap_socket(
                                    s, server_hostname=address):
                            pass  # the handshake verified it
                finally:
                    proc.terminate()
                    proc.communicate(timeout=h.TIMEOUT)

    def certbot(self, cert, key):
        """The files as certbot lays them out: live/ holds links into
        archive/, and a group (such as ssl-cert) may read the key."""
        archive = os.path.join(self.scratch, "archive", "site")
        live = os.path.join(self.scratch, "live", "site")
        os.makedirs(archive)
        os.makedirs(live)
        shutil.copy(cert, os.path.join(archive, "cert1.pem"))
        shutil.copy(key, os.path.join(archive, "privkey1.pem"))
        os.chmod(os.path.join(archive, "privkey1.pem"), 0o640)
        for name in ("cert", "privkey"):
            os.symlink("../../archive/site/%s1.pem" % name,
                       os.path.join(live, name + ".pem"))
        return (os.path.join(live, "cert.pem"),
                os.path.join(live, "privkey.pem"))

    def test_given_files_serve_the_same_certificate(self):
        cert, key = self.identity("a")
        for way, (cert_file, key_file) in [
                ("as made", (cert, key)),
                ("through certbot's live/ links", self.certbot(cert, key))]:
            with self.subTest(way):
                serve = h.Serve(PTZHOST, "--tls-cert", cert_file,
                                "--tls-key", key_file)
                try:
                    self.assertEqual(serve.fingerprint, fingerprint_of(serve))
                    status, _ = serve.request("GET", "/api/session")
                    self.assertEqual(status, 200)
                finally:
                    stopped(serve)


class Configured(Scratch):
    def test_the_command_line_takes_the_place_of_the_files_tls(self):
        state = os.path.join(self.scratch, "state")
        made = os.path.join(state, "tls")
        user = os.path.join(self.scratch, "user", "ptzhost", "tls")
        self_signed = 'state = "%s"\ntls_self_signed = true\n' % state
        given = 'tls_cert = "/etc/c.pem"\ntls_key = "/etc/k.pem"\n'
        # (the file, the options, what --check says of TLS)
        cases = [
            (self_signed, [],
             "TLS with a self-signed certificate kept in %s" % made),
            (self_signed, ["--tls-cert", "/x/c.pem", "--tls-key", "/x/k.pem"],
             "TLS certificate /x/c.pem, key /x/k.pem"),
            (given, [], "TLS certificate /etc/c.pem, key /etc/k.pem"),
            (given, ["--tls-self-signed"],
             "TLS with a self-signed certificate kept in %s" % user),
        ]
        config = os.path.join(self.scratch, "gateway.toml")
        for text, options, said in cases:
            with self.subTest(text=text, options=options):
                with open(config, "w") as f:
                    f.write(text)
                run = subprocess.run(
                    [PTZHOST, "serve", "--config", config, "--check"] +
                    options, capture_output=True, text=True,
                    timeout=h.TIMEOUT,
                    env=state_env(os.path.join(self.scratch, "user")))
                self.assertEqual(run.returncode, 0, run.stderr)
                lines = run.stdout.splitlines()
                self.assertIn(said, lines)
                self.assertTrue(all(line.startswith("console at https://")
                                    for line in lines
                                    if line.startswith("console at")), lines)
                self.assertFalse(os.path.exists(made), "--check made them")


class OverTls(unittest.TestCase):
    """One server over TLS on one line; each case reads the line to a
    sentinel of its own."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="ptzhost-tls-")
        cls.line = h.Line()
        cls.serve = h.Serve(PTZHOST, "--tls-self-signed", device=cls.line.path,
                            env=state_env(cls.scratch))

    @classmethod
    def tearDownClass(cls):
        status = stopped(cls.serve)
        cls.line.close()
        shutil.rmtree(cls.scratch)
        if status != 128 + signal.SIGTERM:
            raise AssertionError("serve ended with %r: %s" %
                                 (status, "\n".join(cls.serve.stderr)))

    def sent(self):
        """The frames since the last sentinel, up to a new one."""
        status, body = self.serve.post("/api/execute",
                                       {"command": 102, "value": 77})
        self.assertEqual(status, 200, body)
        return self.line.until(SENTINEL)[:-1]

    def test_the_api_answers_once_its_frame_is_written(self):
        status, body = self.serve.post("/api/move",
                                       {"pan": 1200, "tilt": 0, "zoom": 0})
        self.assertEqual(status, 200, body)
        status, body = self.serve.post("/api/move",
                                       {"pan": 0, "tilt": 0, "zoom": 0})
        self.assertEqual(status, 200, body)
        self.assertEqual(self.sent(), [PAN_RIGHT, h.STOP])

    def test_the_control_socket_over_wss_and_its_close_stops(self):
        socket = h.WebSocket(self.serve)
        self.assertEqual(socket.status, 101)
        socket.send({"type": "move", "ref": 1, "pan": 1200, "tilt": 0,
                     "zoom": 0})
        reply = socket.until(lambda m: m.get("type") == "reply")[-1]
        self.assertEqual((reply["ref"], reply["status"]), (1, 200), reply)
        self.assertEqual(self.line.next(), PAN_RIGHT)
        socket.close()
        self.assertEqual(self.line.next(), h.STOP)
        self.assertEqual(self.sent(), [])

    def test_plain_http_is_refused_and_moves_nothing(self):
        body = '{"pan":1200,"tilt":0,"zoom":0}'
        cases = {
            "the page": "GET / HTTP/1.1\r\nHost: %s\r\n\r\n",
            "a move": "POST /api/move HTTP/1.1\r\nHost: %%s\r\nContent-Type: "
                      "application/json\r\nContent-Length: %d\r\n\r\n%s" %
                      (len(body), body),
            "the control socket":
                "GET /api/socket HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket"
                "\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
        }
        for name, request in cases.items():
            with self.subTest(name):
                sock = self.serve.connect_plain()
                try:
                    sock.sendall((request % self.serve.host).encode())
                    status, headers, text, _ = h.read_response(sock)
                    self.assertEqual(status, 400)
                    self.assertIn(b"HTTPS only", text)
                    self.assertIn(b"https://", text)
                    self.assertEqual(headers.get("connection"), "close")
                    self.assertTrue(h.closed_by_peer(sock))
                finally:
                    sock.close()
        self.assertEqual(self.sent(), [])


class RefusedFiles(Scratch):
    """Files that cannot serve: the reason, naming the file, and exit
    status 1 (2 for options that do not go together), before the line
    opens: the device given does not exist, and it is never named."""

    def test_refused_before_the_line_opens(self):
        cert, key = self.identity("a")
        other_cert, other_key = self.identity("b")
        del other_cert
        text = os.path.join(self.scratch, "notes.pem")
        with open(text, "w") as notes:
            notes.write("not a certificate\n")
        half = os.path.join(self.scratch, "half")
        os.makedirs(os.path.join(half, "ptzhost", "tls"))
        shutil.copy(key, os.path.join(half, "ptzhost", "tls", "key.pem"))
        missing = os.path.join(self.scratch, "none.pem")
        shared = os.path.join(self.scratch, "shared-key.pem")
        shutil.copy(key, shared)
        os.chmod(shared, 0o644)
        cases = [
            ("no such certificate", ["--tls-cert", missing, "--tls-key", key],
             1, [missing, "no such file"]),
            ("a folder for a certificate",
             ["--tls-cert", self.scratch, "--tls-key", key],
             1, [self.scratch, "not a regular file"]),
            ("no certificate in the file", ["--tls-cert", text, "--tls-key",
                                            key], 1, [text, "no certificate"]),
            ("no key in the file", ["--tls-cert", cert, "--tls-key", cert],
             1, [cert, "no private key"]),
            ("another certificate's key",
             ["--tls-cert", cert, "--tls-key", other_key],
             1, [other_key, "is not the key of the certificate"]),
            ("a key that others may read",
             ["--tls-cert", cert, "--tls-key", shared],
             1, [shared, "others may read", "chmod o-rwx"]),
            ("a key left without its certificate", ["--tls-self-signed"], 1,
             ["key.pem is there without", "cert.pem"]),
            ("a certificate without a key", ["--tls-cert", cert], 2,
             ["--tls-key"]),
            ("both ways at once",
             ["--tls-self-signed", "--tls-cert", cert, "--tls-key", key], 2,
             ["--tls-self-signed"]),
        ]
        device = os.path.join(self.scratch, "no-such-device")
        for name, args, status, words in cases:
            with self.subTest(name):
                run = subprocess.run(
                    [PTZHOST, "serve", "--listen", "127.0.0.1:0", "--device",
                     device] + args, capture_output=True, text=True,
                    timeout=h.TIMEOUT, env=state_env(half))
                self.assertEqual(run.returncode, status, run.stderr)
                for word in words:
                    self.assertIn(word, run.stderr)
                self.assertNotIn(device, run.stderr)
                self.assertNotIn("console at", run.stdout)


if __name__ == "__main__":
    PTZHOST = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
