#!/usr/bin/env python3
"""`ptzhost serve` held by 1,000 idle connections, 100 event streams that
are never read and 100 slow heads (a byte every two seconds), all at once
and all from the one loopback address: a stop sent on a new connection
still reaches the line, read at its far end, and the page is answered.

Once with room for all of them, once with a cap on connections below the
load, where the connections idle longest make room for the new ones.

usage: load_test.py PTZHOST [unittest args]
"""
import signal
import sys
import unittest

from ptzsupport import serve as h

PTZHOST = None
MOVE = {"pan": 1200, "tilt": 0, "zoom": 0}
STILL = {"pan": 0, "tilt": 0, "zoom": 0}
PAN_RIGHT = "A0 00 00 02 1C 00 AF 11"


class UnderLoad(unittest.TestCase):
    def check(self, files, held):
        """The load on a server started with this limit on open files,
        once `held` says what the server holds under it."""
        line = h.Line()
        serve = h.Serve(PTZHOST, device=line.path, files=files)
        self.addCleanup(line.close)
        self.addCleanup(serve.close)
        self.assertEqual(serve.post("/api/move", MOVE)[0], 200)
        self.assertEqual(line.next(), PAN_RIGHT)
        load = h.Load(serve, idle=1000, streams=100, slow=100)
        try:
            status, answer = serve.post("/api/move", STILL)
            self.assertEqual(status, 200, answer)
            self.assertEqual(line.until(h.STOP)[-1], h.STOP)
            # Accepted in turn: every connection of the load came before.
            held(serve, load)
            # The page, as it loads.
            for path in ("/", "/console.js", "/api/session",
                         "/api/capabilities"):
                self.assertEqual(serve.request("GET", path)[0], 200, path)
            events = h.Events(serve)
            events.until(lambda e: e["type"] == "hello")
            events.close()
        finally:
            load.close()
        self.assertEqual(serve.stop(), 128 + signal.SIGTERM, serve.stderr)

    def test_a_stop_gets_through_and_the_page_is_answered(self):
        h.raise_own_file_limit()
        def all_of_it(serve, load):
            self.assertGreaterEqual(serve.open_files(), 1200)

        def to_its_cap(serve, load):
            # It raised the soft limit to the hard one, and made room.
            self.assertEqual(serve.open_file_limit(), 1024)
            self.assertTrue(load.wait_closed("idle", 1))

        with self.subTest("room for all"):
            self.check(None, all_of_it)
        with self.subTest("at the cap, the idle longest make room"):
            # A soft limit of 256 open files under a hard one of 1,024: the
            # cap on connections under it is below the load.
            self.check((256, 1024), to_its_cap)


if __name__ == "__main__":
    PTZHOST = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
