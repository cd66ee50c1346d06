#!/usr/bin/env python3
"""From `kill -9` of a bench host whose camera pans to the all-stop read at
the dome, measured: the line's guardian at work, on a pseudo-terminal and
on a tcp:// line. The time includes the dome's decoding and the pipe of its
events to this script, so it bounds the guardian's part from above. A
benchmark, not a test: it reports, it does not judge (the goal is within
100 ms; a frame takes 17 ms at 4800 baud).

usage: bench/guardian_bench.py PTZHOST PTZDOME [--kills N]
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "support", "python"))
from ptzsupport import STOP  # noqa: E402
from ptzsupport.dome import DomeLine, ListeningDome, killed  # noqa: E402

MOVE = "A0 00 00 02 1C 00 AF 11"  # move 1200 0 0: pan right 28


def one_kill(ptzhost, dome, device):
    """The seconds from the kill to the stop at the dome."""
    proc = subprocess.Popen(
        [ptzhost, "--quiet", "--device", device, "--script", "-"],
        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, text=True)
    proc.stdin.write("move 1200 0 0\nwait 600000\n")
    proc.stdin.close()
    dome.frames_until(MOVE)
    frames, elapsed = killed(proc, dome)
    if frames != [STOP]:
        sys.exit("guardian_bench.py: the dome got %r, not the stop alone"
                 % frames)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ptzhost")
    parser.add_argument("ptzdome")
    parser.add_argument("--kills", type=int, default=20)
    args = parser.parse_args()
    pty = DomeLine(args.ptzdome)
    listening = ListeningDome(args.ptzdome)
    try:
        for name, dome, device in [("pty", pty, pty.path),
                                   ("tcp", listening, listening.url)]:
            times = [one_kill(args.ptzhost, dome, device) * 1000
                     for _ in range(args.kills)]
            print("%s: kill -9 to the stop at the dome over %d kills: "
                  "median %.1f ms, max %.1f ms"
                  % (name, len(times), statistics.median(times), max(times)))
    finally:
        pty.close()
        listening.close()


if __name__ == "__main__":
    main()
