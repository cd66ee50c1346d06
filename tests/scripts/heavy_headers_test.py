#!/usr/bin/env python3
"""The two libraries that cost most to compile stay in the files that use
them: Beast only in the console's files that run its operations, CLI11
only where the programs' options are defined; and those Beast files never
include the console's core (console.h), so that a change there rebuilds
none of them. Read from the build's own record of the headers each object
included (`ninja -t deps`), so that an include that drags either into
another file fails here, naming the file, rather than slowing every
rebuild unseen.

usage: heavy_headers_test.py NINJA BUILD_DIR [unittest args]
"""
import os
import re
import subprocess
import sys
import unittest

NINJA = BUILD = None

# Each library: the part of its headers' paths, and the objects that may
# include them (their paths within the build folder).
BEAST = "/boost/beast/"
RULES = [
    ("Beast", BEAST,
     re.compile(r"^console/CMakeFiles/psp_console\.dir/"
                r"(connection|connection_write|event_stream|control_socket"
                r"|control_socket_accept|control_socket_read"
                r"|control_socket_write|transport|transport_tls|beast_src)"
                r"\.cpp\.o(bj)?$"
                r"|^tests/console/CMakeFiles/console_test\.dir/"
                r"transport_test\.cpp\.o(bj)?$")),
    ("CLI11", "/CLI/",
     re.compile(r"(^|/)(command_line|options|onvif_options)\.cpp\.o(bj)?$"
                r"|^ptzdome/CMakeFiles/ptzdome_program\.dir/main\.cpp\.o(bj)?$")),
]


def headers_by_object(text):
    """ninja -t deps: "OBJECT: #deps N, ..." then its headers, indented."""
    objects, current = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace():
            current = line.split(": #deps")[0]
            objects[current] = []
        elif line.strip() and current is not None:
            objects[current].append(line.strip())
    return objects


class HeavyHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        deps = subprocess.run([NINJA, "-C", BUILD, "-t", "deps"], check=True,
                              capture_output=True, text=True).stdout
        cls.objects = headers_by_object(deps)

    def test_each_library_only_where_it_is_allowed(self):
        objects = self.objects
        self.assertTrue(objects, "nothing built in %s yet" % BUILD)
        for library, path, allowed in RULES:
            with self.subTest(library):
                offenders = sorted(
                    obj for obj, headers in objects.items()
                    if not allowed.search(obj)
                    and any(path in h for h in headers))
                self.assertEqual(offenders, [],
                                 "%s reached these files" % library)

    def test_no_beast_file_follows_the_consoles_core(self):
        offenders = sorted(
            obj for obj, headers in self.objects.items()
            if any(BEAST in h for h in headers)
            and any(h.endswith("console/console.h") for h in headers))
        self.assertEqual(offenders, [],
                         "these Beast files rebuild with console.h")


if __name__ == "__main__":
    NINJA, BUILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
