"""serve's standard error read as its log: each line a time (RFC 3339, in
milliseconds) and a level, or, when standard error is the journal, a
syslog priority and no time of its own."""
import re

STAMPED = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z "
                     r"(error|warning|info|debug) (.*)$")
JOURNAL = re.compile(r"^<([3467])>(.*)$")
LEVELS = {"3": "error", "4": "warning", "6": "info", "7": "debug"}


def messages(text, journal=False):
    """[(level, message)] of a log's text; a line not in the log's form
    (the stamped one, or the journal's) fails the test."""
    form = JOURNAL if journal else STAMPED
    said = []
    for line in text.splitlines():
        match = form.match(line)
        if match is None:
            raise AssertionError("not a line of the log: %r in %r" %
                                 (line, text))
        level, message = match.groups()
        said.append((LEVELS.get(level, level), message))
    return said
