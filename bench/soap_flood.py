#!/usr/bin/env python3
"""A page's stop while peers without credentials flood the ONVIF front end:
32 connections (by default) each send the largest SOAP request the server
takes, 64 KiB, again as soon as it is answered, while a page moves camera
1 and stops it, each request on a new connection. Measured: the time from
each stop request to its frame at the far end of the line (a
pseudo-terminal), and the flood's answers a second. Goal: the 99th
percentile within a frame time (16.7 ms) and 20 ms. A benchmark, not a
test: it reports, it does not judge.

usage: bench/soap_flood.py PTZHOST [--connections N] [--stops N]
         [--body attributes|references|prefixed] [--no-user]
"""
import argparse
import json
import multiprocessing
import os
import random
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "support", "python"))
from ptzsupport import serve as h  # noqa: E402

def flood(port, body, connections, ready, done, counts):
    """`connections` loops of the request, each answered before the next."""
    request = ("POST /onvif/ptz_service HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
               "Content-Type: application/soap+xml\r\nContent-Length: %d"
               "\r\n\r\n" % (port, len(body))).encode() + body.encode()

    def loop():
        sock = socket.create_connection(("127.0.0.1", port))
        sent = 0
        try:
            while not done.is_set():
                sock.sendall(request)
                status, headers, _, _ = h.read_response(sock)
                sent += 1
                if headers.get("connection", "") == "close":
                    sock.close()
                    sock = socket.create_connection(("127.0.0.1", port))
        except OSError:
            pass
        with counts.get_lock():
            counts.value += sent

    threads = [threading.Thread(target=loop) for _ in range(connections)]
    for thread in threads:
        thread.start()
    ready.release()
    for thread in threads:
        thread.join()


def page_request(host, pan):
    body = json.dumps({"camera": 1, "pan": pan, "tilt": 0, "zoom": 0})
    return ("POST /api/move HTTP/1.1\r\nHost: %s\r\nContent-Type: "
            "application/json\r\nContent-Length: %d\r\n\r\n%s" %
            (host, len(body), body)).encode()


def on_new_connection(serve, line, pan, frame):
    """Milliseconds from the request to `frame` at the line."""
    sock = socket.create_connection(("127.0.0.1", serve.port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sent = time.monotonic()
    sock.sendall(page_request(serve.host, pan))
    while True:
        arrived, seen = line.frames.get(timeout=h.TIMEOUT)
        if seen == frame:
            break
    status, _, _, _ = h.read_response(sock)
    sock.close()
    if status != 200:
        raise SystemExit("the page's request was answered %d" % status)
    return (arrived - sent) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ptzhost")
    parser.add_argument("--connections", type=int, default=32)
    parser.add_argument("--stops", type=int, default=200)
    parser.add_argument("--body", choices=sorted(h.LARGEST_SOAP),
                        default="prefixed")
    parser.add_argument("--no-user", action="store_true")
    args = parser.parse_args()
    body = h.LARGEST_SOAP[args.body]()
    assert len(body) <= h.SOAP_SIZE, len(body)
    folder = tempfile.TemporaryDirectory()
    options = ["--onvif", "--no-discovery", "--state",
               os.path.join(folder.name, "onvif.state")]
    if not args.no_user:
        users = os.path.join(folder.name, "users")
        with open(os.open(users, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("operator:a long password\n")
        options += ["--onvif-users", users]
    line = h.Line()
    serve = h.Serve(args.ptzhost, *options, device=line.path)
    processes = max(1, args.connections // 8)
    ready = multiprocessing.Semaphore(0)
    done = multiprocessing.Event()
    counts = multiprocessing.Value("l", 0)
    floods = [multiprocessing.Process(
        target=flood, args=(serve.port, body, args.connections // processes,
                            ready, done, counts))
        for _ in range(processes)]
    for process in floods:
        process.start()
    stops = []
    try:
        for _ in floods:
            ready.acquire(timeout=h.TIMEOUT)
        time.sleep(1)  # every connection is sending
        start = time.monotonic()
        for _ in range(args.stops):
            on_new_connection(serve, line, 1200, "A0 00 00 02 1C 00 AF 11")
            time.sleep(random.uniform(0.05, 0.1))
            stops.append(on_new_connection(serve, line, 0, h.STOP))
            time.sleep(random.uniform(0.05, 0.1))
        seconds = time.monotonic() - start
    finally:
        done.set()
        for process in floods:
            process.join(h.TIMEOUT)
        serve.stop()
        serve.close()
        line.close()
        folder.cleanup()
    print("flood: %d connections sending %d bytes (%s), %s; %.0f answers/s"
          % (args.connections, len(body), args.body,
             "no user" if args.no_user else "a user, so refused",
             counts.value / seconds))
    print("frame time of the line: %.2f ms" % (80 * 1000 / 4800))
    print("page's stop on a new connection to its frame at the line (%d "
          "stops), ms: median %.2f, p99 %.2f, max %.2f" %
          (len(stops), statistics.median(stops), h.percentile(stops, 0.99),
           max(stops)))


if __name__ == "__main__":
    main()
