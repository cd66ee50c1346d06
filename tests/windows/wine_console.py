#!/usr/bin/env python3
"""A Windows program under Wine on a console of its own, which
ctrl_c_launcher.exe gives it, so that a test can press Ctrl-C for it: under
Wine a console program gets CTRL_C_EVENT from GenerateConsoleCtrlEvent on
its console, not from a POSIX signal, and the launcher has a console because
its standard input is a pty.

Run as a program, it stands in for the Windows program where a test runs a
Linux one: standard output and error are the program's, SIGTERM and SIGINT
press Ctrl-C, and the exit status is the program's.

usage: wine_console.py LAUNCHER EMULATOR... -- PROGRAM [ARG...]
"""
import os
import signal
import subprocess
import sys


class Console:
    """PROGRAM [ARG...] started by the launcher on a new console; popen's
    arguments go to subprocess.Popen."""

    def __init__(self, emulator, launcher, args, **popen):
        self.master, slave = os.openpty()
        try:
            self.proc = subprocess.Popen(
                list(emulator) + [launcher] + list(args), stdin=slave, **popen)
        finally:
            os.close(slave)

    def ctrl_c(self):
        os.write(self.master, b"\r")

    def close(self):
        os.close(self.master)


def main(argv):
    split = argv.index("--")
    launcher, emulator = argv[0], argv[1:split]
    console = Console(emulator, launcher, argv[split + 1:])
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: console.ctrl_c())
    status = console.proc.wait()
    console.close()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
