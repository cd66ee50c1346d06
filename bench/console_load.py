#!/usr/bin/env python3
"""The console's server under load, measured: with 1,000 idle connections,
100 event streams that are never read and 100 slow heads held open by
another process, the time from sending a move request to its frame
arriving at the far end of the line (a pseudo-terminal), and the server's
resident memory. Then, with seven other cameras under joysticks (another
process keeps a move waiting for each), the time from a stop request on a
new connection to its frame at the line, and the frames the line carries
a second. A benchmark, not a test: it reports, it does not judge.

usage: bench/console_load.py PTZHOST [--moves N] [--stops N]
"""
import argparse
import json
import multiprocessing
import os
import random
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "support", "python"))
from ptzsupport import serve as h  # noqa: E402


class Address:
    """What the load needs of a server started elsewhere."""

    def __init__(self, port):
        self.port = port
        self.host = "127.0.0.1:%d" % port


def hold(port, ready, done):
    h.raise_own_file_limit()
    load = h.Load(Address(port), idle=1000, streams=100, slow=100)
    ready.set()
    done.wait()
    load.close()


# Camera 1 is measured; the others are under the joysticks.
CAMERAS = 8


def move_request(host, pan, camera=1):
    body = json.dumps({"camera": camera, "pan": pan, "tilt": 0, "zoom": 0})
    return ("POST /api/move HTTP/1.1\r\nHost: %s\r\nContent-Type: "
            "application/json\r\nContent-Length: %d\r\n\r\n%s" %
            (host, len(body), body)).encode()


def measure(serve, line, moves, pause=0.0):
    """Milliseconds from each request to its frame on the line, the next
    request sent `pause` seconds after the answer. The speed alternates, so
    that every request has a frame of its own."""
    sock = socket.create_connection(("127.0.0.1", serve.port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    requests = [move_request(serve.host, pan) for pan in (1200, 2400)]
    delays = []
    for i in range(moves):
        sent = time.monotonic()
        sock.sendall(requests[i % 2])
        status, _, _, _ = h.read_response(sock)
        arrived, _ = line.frames.get(timeout=h.TIMEOUT)
        if status != 200:
            raise SystemExit("move %d answered %d" % (i, status))
        delays.append((arrived - sent) * 1000)
        if pause:
            time.sleep(pause)
    sock.close()
    return delays


def joystick(port, camera, pan, done):
    """One hand on a camera's stick: a new speed as soon as the last is
    answered. Two of these per camera keep a move always waiting."""
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    host = "127.0.0.1:%d" % port
    requests = [move_request(host, p, camera) for p in (pan, -pan)]
    i = 0
    while not done.is_set():
        sock.sendall(requests[i % 2])
        h.read_response(sock)
        i += 1
    sock.close()


def joysticks(port, ready, done):
    hands = [threading.Thread(target=joystick, args=(port, camera, pan, done))
             for camera in range(2, CAMERAS + 1) for pan in (1200, 2400)]
    for hand in hands:
        hand.start()
    ready.set()
    for hand in hands:
        hand.join()


def stops_under_joysticks(serve, line, stops):
    """Milliseconds from each stop request for camera 1, on a new
    connection, to its frame at the line, and the line's frames a second
    meanwhile."""
    ready, done = multiprocessing.Event(), multiprocessing.Event()
    hands = multiprocessing.Process(target=joysticks,
                                    args=(serve.port, ready, done))
    hands.start()
    delays, arrivals = [], []
    try:
        ready.wait(h.TIMEOUT)
        # Every stick is moving, and camera 1's last move has met its
        # watchdog (a lease of 0.7 s), whose stop is not to be measured.
        time.sleep(1.5)
        for _ in range(stops):
            while not line.frames.empty():
                arrivals.append(line.frames.get()[0])
            sock = socket.create_connection(("127.0.0.1", serve.port))
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sent = time.monotonic()
            sock.sendall(move_request(serve.host, 0))
            while True:
                arrived, frame = line.frames.get(timeout=h.TIMEOUT)
                arrivals.append(arrived)
                if frame == h.STOP:
                    break
            status, _, _, _ = h.read_response(sock)
            sock.close()
            if status != 200:
                raise SystemExit("stop answered %d" % status)
            delays.append((arrived - sent) * 1000)
            # Not a whole number of frame times, or each stop would come
            # just after a frame went out.
            time.sleep(random.uniform(0.15, 0.25))
    finally:
        done.set()
        hands.join(h.TIMEOUT)
    rate = (len(arrivals) - 1) / (arrivals[-1] - arrivals[0])
    return delays, rate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ptzhost")
    parser.add_argument("--moves", type=int, default=2000)
    parser.add_argument("--stops", type=int, default=200)
    args = parser.parse_args()
    h.raise_own_file_limit()
    line = h.Line()
    serve = h.Serve(args.ptzhost, "--address", "1-%d" % CAMERAS,
                    device=line.path)
    ready, done = multiprocessing.Event(), multiprocessing.Event()
    load = multiprocessing.Process(target=hold,
                                   args=(serve.port, ready, done))
    load.start()
    try:
        ready.wait(h.TIMEOUT)
        measure(serve, line, 50)  # warm up
        # Back to back, each waits for the line to carry the one before;
        # on a line that is free, the server's own time shows.
        paced = measure(serve, line, args.moves)
        free = measure(serve, line, args.moves // 4, pause=0.04)
        held = serve.open_files()
        rss, peak = serve.memory_kib("VmRSS"), serve.memory_kib("VmHWM")
        stops, rate = stops_under_joysticks(serve, line, args.stops)
    finally:
        done.set()
        load.join(h.TIMEOUT)
        serve.stop()
        serve.close()
        line.close()
    print("files held open by the server: %d" % held)
    print("frame time of the line: %.2f ms" % (80 * 1000 / 4800))
    for name, delays in (("move, back to back", paced),
                         ("move, on a free line", free),
                         ("stop, %d other cameras under joysticks" %
                          (CAMERAS - 1), stops)):
        print("request to frame at the line, %s (%d requests), ms: median "
              "%.2f, p99 %.2f, max %.2f" %
              (name, len(delays), statistics.median(delays),
               h.percentile(delays, 0.99), max(delays)))
    print("the line under the joysticks: %.2f frames/s" % rate)
    print("server resident memory: %.1f MiB, peak %.1f MiB" %
          (rss / 1024, peak / 1024))


if __name__ == "__main__":
    main()
