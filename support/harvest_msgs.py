#!/usr/bin/env python3
"""Collect the numbered messages quoted in a set of text documents.

Prints candidate database lines (number, type, text) and, on standard error,
every number quoted with conflicting texts or types, for review by hand.
Usage: harvest_msgs.py FILE...
"""
import re
import sys
from collections import defaultdict

KEYWORDS = r"(?:fatal|error|errors|warning|warnings|message|messages|Message|Messages|Error|Errors|Warning|Warnings|Fatal|advisory|reports|raises|gives|issues|is)"


def read_quoted(text, i):
    """text[i] is the opening quote; returns (message text, end index) or None.

    Escaped quotes are literal; an unescaped quote that follows a blank (or an
    opening bracket) and precedes a non-blank opens a nested pair."""
    out = []
    depth = 0
    j = i + 1
    while j < len(text):
        c = text[j]
        if c == "\n":
            return None
        if c == "\\" and j + 1 < len(text) and text[j + 1] in "\"\\":
            out.append(text[j + 1])
            j += 2
            continue
        if c == '"':
            prev = text[j - 1] if j > i + 1 else " "
            nxt = text[j + 1] if j + 1 < len(text) else " "
            if depth == 0 and (prev in " (=/'" or j == i + 1) and nxt not in " ,.;)|\"":
                depth = 1
                out.append(c)
            elif depth == 1:
                depth = 0
                out.append(c)
            else:
                return "".join(out), j
        else:
            out.append(c)
        j += 1
    return None


def guess_type(before, after):
    """Type letter or warning level from the words around a quoted message."""
    a = after[:80]
    b = before[-90:]
    m = re.search(r"level (-?\d)", a) or re.search(r"level (-?\d)\D*$", b)
    lvl = m.group(1) if m else None
    for ctx in (a.split(";")[0].split(". ")[0][:60], b):
        low = ctx.lower()
        # nearest keyword wins: the last in 'before', the first in 'after'
        hits = []
        for kw, t in (("fatal", "F"), ("error", "E"), ("warning", "W"), ("advisory", "M"), ("(message)", "M"), ("informational", "M")):
            for mm in re.finditer(re.escape(kw), low):
                hits.append((mm.start(), t))
        if hits:
            hits.sort()
            t = hits[-1][1] if ctx is b else hits[0][1]
            if t == "W":
                return lvl if lvl is not None else "0"
            return t
    if lvl is not None:
        return lvl
    return "?"


# Resolved by reading each place by hand: conflicting guesses, types the
# words around a message do not give, texts the quote reader cannot split, and
# numbers the documents raise without quoting a text.
FIXED = {
    1: ("M", "too many errors (%u)"),
    3: ("M", "Malformed error information on line %u, in file %s"),
    141: ("F", None), 337: ("-1", None), 1121: ("F", None), 1257: ("4", None),
    1380: ("1", None), 1498: ("-1", None), 2041: ("F", None),
    1522: ("0", "RAM access bit operand not specified, assuming %s"),
    194: ("E", '")" expected'),
    680: ("E", None), 688: ("E", None), 749: ("E", None), 773: ("E", None),
    786: ("E", None), 787: ("E", None), 800: ("E", None), 801: ("E", None),
    802: ("E", None), 808: ("E", None), 809: ("E", None), 810: ("E", None),
    812: ("E", None), 813: ("E", None), 839: ("E", None), 842: ("E", None),
    982: ("E", None), 1195: ("F", None), 1206: ("E", None), 1223: ("E", None),
    1274: ("E", None), 1283: ("E", None), 1339: ("E", None), 1391: ("E", None),
    1395: ("M", None), 1406: ("E", None), 1408: ("0", None), 1440: ("E", None),
    1463: ("0", None), 1465: ("E", None), 1469: ("0", None), 1479: ("0", None),
    1492: ("M", None), 1494: ("E", None), 1506: ("E", None), 1510: ("M", None),
    2026: ("0", None), 2058: ("0", None), 2065: ("E", None),
    864: ("E", None), 866: ("E", None), 1013: ("E", None),
    704: ("E", "bad RET_MASK"),
    520: ("0", 'function "%s" is never called'),
    779: ("E", "unknown reference kind %d"),
    1501: ("0", "assertion failure: %s (%s:%d) "),
    1502: ("E", "assertion failure: %s (%s:%d) "),
    1503: ("F", "assertion failure: %s (%s:%d) "),
    2066: ("M", "%s"),
    2067: ("E", "%s"),
}

HEADER = """# ENGLISH
#
# Message database of the WEX8 tools.
#
# One message per line: the message number, a tab, the type, a tab and the
# text up to the end of the line. Numbers are larger than 0 and at most 10000;
# keep the messages in numeric order.
# Types: F fatal (the program ends), E error, M message (advisory), or a
# warning level from -9 to 9 (warnings below the level the user selects are
# not shown; the default level is 0).
# The text is a printf format filled with the message's arguments; %m stands
# for the text of the last system error.
# Lines that begin with # are comments.
# Extra blanks after the tab that ends the type belong to the text.
#
#
"""


def main():
    found = defaultdict(list)
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for ln, line in enumerate(lines, 1):
            # table rows: | number | type | "text" | ...
            m = re.match(r"\| *(\d{3,4}) *\| *(fatal|error|warning(?: \(level (-?\d)\))?|message|information\w*|advisory) *\| *\"", line)
            if m:
                q = read_quoted(line, m.end() - 1)
                if q:
                    kind = m.group(2)
                    t = {"fatal": "F", "error": "E"}.get(kind, "M" if not kind.startswith("warning") else (m.group(3) or "0"))
                    found[int(m.group(1))].append((t, q[0], f"{path.split('/')[-1]}:{ln}"))
                continue
            # number (level n) "text"
            for m in re.finditer(r"(?<![\w.x#-])(\d{3,4}) \((?:warning,? )?level (-?\d)\) \"", line):
                q = read_quoted(line, m.end() - 1)
                if q:
                    found[int(m.group(1))].append((m.group(2), q[0], f"{path.split('/')[-1]}:{ln}"))
            for m in re.finditer(r"(?<![\w.x#-])(\d{1,4}) \"", line):
                num = int(m.group(1))
                if num < 100 or num > 10000:
                    continue
                q = read_quoted(line, m.end() - 1)
                if not q:
                    continue
                text, end = q
                before = line[: m.start()]
                after = line[end + 1:]
                # only messages: a keyword shortly before, or a list of them
                ctx = before[-70:].lower()
                direct = re.search(r"(fatal|error|errors|warning|warnings|message|messages)( message)? *$", ctx)
                if not direct:
                    if not re.search(r"fatal|error|warning|message|advis|report|issue|gives|raise|\| *$|^- *$|^\d+\. *$|, *$|and *$", ctx):
                        continue
                    if "%" not in text and not re.search(r"[a-z]{3,} [a-z]{2,}", text):
                        continue
                elif not re.search(r"[A-Za-z]{2}", text):
                    continue
                t = guess_type(before, after)
                found[num].append((t, text, f"{path.split('/')[-1]}:{ln}"))
    sys.stdout.write(HEADER)
    for num, (t, text) in FIXED.items():
        if text is not None or num not in found:
            found[num] = [(t, text or "", "fixed")]
        else:
            found[num] = [(t, x[1], x[2]) for x in found[num]]
    for num in sorted(found):
        texts = {x[1] for x in found[num]}
        types = {x[0] for x in found[num]} - {"?"}
        best_text = max(texts, key=lambda s: (sum(1 for x in found[num] if x[1] == s), len(s)))
        t = sorted(types)[0] if len(types) == 1 else ("?" if not types else "|".join(sorted(types)))
        if num in FIXED:
            t = FIXED[num][0]
        print(f"{num}\t{t}\t{best_text}")
        if num not in FIXED and (len(texts) > 1 or len(types) > 1 or t == "?"):
            print(f"## {num}: " + " || ".join(f"[{x[0]}] {x[1]} @{x[2]}" for x in found[num]), file=sys.stderr)


main()
