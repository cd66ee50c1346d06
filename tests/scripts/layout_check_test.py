#!/usr/bin/env python3
"""scripts/layout_check.py on small trees of its own: an include that the
folder table allows passes, one that crosses it fails with the file, the
line and the rule it broke.

usage: layout_check_test.py [unittest args]
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                     "scripts", "layout_check.py")

README = """# a project

| Folder | May use |
|---|---|
| `core/` | the standard library only |
| `core/include/` | nothing |
| `lib/` | `core/include/` and `core/tables/` |
| `app/` | `lib/` and what it uses |
| `tests/` | whatever they test or show |
"""

FILES = {
    "core/include/api.h": "",
    "core/tables/speed.h": "",
    "core/private.h": "",
    "core/core.cpp": '#include "private.h"\n#include "api.h"\n',
    "lib/lib.h": '#include "api.h"\n',
    "tests/t.cpp": '#include "private.h"\n#include "lib.h"\n',
}


class LayoutCheck(unittest.TestCase):
    def run_on(self, extra):
        with tempfile.TemporaryDirectory() as root:
            for path, text in dict(FILES, **extra).items():
                os.makedirs(os.path.join(root, os.path.dirname(path)),
                            exist_ok=True)
                with open(os.path.join(root, path), "w") as out:
                    out.write(text)
            with open(os.path.join(root, "README.md"), "w") as out:
                out.write(README)
            subprocess.run(["git", "init", "-q", root], check=True)
            subprocess.run(["git", "-C", root, "add", "-A"], check=True)
            done = subprocess.run([sys.executable, CHECK, root],
                                  capture_output=True, text=True)
            return done.returncode, done.stderr

    def test_includes_against_the_table(self):
        cases = [
            ("what the rows allow", {}, 0, ""),
            ("through 'and what it uses'",
             {"app/main.cpp": '#include "lib.h"\n  #  include "speed.h"\n'},
             0, ""),
            ("a private header from a user of the tables",
             {"lib/lib.cpp": '#include "lib.h"\n\n#include "private.h"\n'}, 1,
             "lib/lib.cpp:3: includes core/private.h, but lib/ may use: "
             "`core/include/` and `core/tables/`"),
            ("a folder above from one below",
             {"core/up.cpp": '#include "lib.h"\n'}, 1,
             "core/up.cpp:1: includes lib/lib.h, but core/ may use: "
             "the standard library only"),
            ("by a path", {"app/x.cpp": '#include "core/private.h"\n'}, 1,
             "app/x.cpp:1: includes core/private.h"),
        ]
        for name, extra, status, said in cases:
            with self.subTest(name):
                code, stderr = self.run_on(extra)
                self.assertEqual(code, status, stderr)
                self.assertIn(said, stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
