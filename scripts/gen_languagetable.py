#!/usr/bin/env python3
"""Turn app/languages.tsv into the C++ table that fillLanguageTable() copies from.

Usage: gen_languagetable.py [--rows N] <languages.tsv> <output.inc>

The data file holds one line per row: the row number and four quoted texts (Simplified
Chinese, English, Traditional Chinese, Japanese) separated by single TABs. Inside the quotes
\\r \\n \\t \\" and \\\\ are the only escapes. Lines starting with '#' and blank lines are skipped.
Every row from 0 to ROWS-1 (644 unless --rows says otherwise) must appear exactly once.
Any fault stops the build with the file and line named, so a broken edit never reaches the
station as a silently empty caption.
"""
import sys

ROWS = 644
LANGS = 4
ESCAPES = {"r": "\r", "n": "\n", "t": "\t", '"': '"', "\\": "\\"}


class DataError(Exception):
    pass


def unquote(field):
    if len(field) < 2 or field[0] != '"' or field[-1] != '"':
        raise DataError("text not enclosed in double quotes: %r" % field)
    body = field[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in ESCAPES:
                raise DataError("unknown escape in %r" % field)
            out.append(ESCAPES[body[i + 1]])
            i += 2
            continue
        if c == '"':
            raise DataError('unescaped double quote in %r' % field)
        out.append(c)
        i += 1
    return "".join(out)


def parse(path, rows_wanted):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise DataError("cannot read: %s" % e)
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise DataError("not valid UTF-8 (byte %d)" % e.start)
    rows = {}
    for number, line in enumerate(text.split("\n"), 1):
        if line.endswith("\r"):
            raise DataError("line %d: CR line ending (write CR as \\r inside a text)" % number)
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != LANGS + 1:
            raise DataError("line %d: %d fields, expected %d" % (number, len(fields), LANGS + 1))
        try:
            row = int(fields[0])
        except ValueError:
            raise DataError("line %d: row number %r is not a number" % (number, fields[0]))
        if row < 0 or row >= rows_wanted:
            raise DataError("line %d: row %d outside 0..%d" % (number, row, rows_wanted - 1))
        if row in rows:
            raise DataError("line %d: row %d given twice" % (number, row))
        try:
            rows[row] = [unquote(f) for f in fields[1:]]
        except DataError as e:
            raise DataError("line %d: %s" % (number, e))
    missing = [r for r in range(rows_wanted) if r not in rows]
    if missing:
        raise DataError("rows missing: %s" % ", ".join(str(r) for r in missing[:20]))
    return rows


def literal(s):
    # Bytes outside printable ASCII go out as three-digit octal escapes, so the compiler's
    # source and execution character sets cannot alter a single byte of the text.
    out = ['"']
    for b in s.encode("utf-8"):
        ch = chr(b)
        if ch in '"\\?':
            out.append("\\" + ch)
        elif 0x20 <= b < 0x7F:
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def main(argv):
    args = argv[1:]
    count = ROWS
    if len(args) == 4 and args[0] == "--rows" and args[1].isdigit() and int(args[1]) > 0:
        count = int(args[1])
        args = args[2:]
    if len(args) != 2:
        sys.stderr.write("usage: gen_languagetable.py [--rows N] <languages.tsv> <output.inc>\n")
        return 2
    source, target = args
    try:
        rows = parse(source, count)
    except DataError as e:
        sys.stderr.write("%s: %s\n" % (source, e))
        return 1
    lines = ["// Generated from app/languages.tsv by scripts/gen_languagetable.py. Do not edit.",
             "static constexpr int kGeneratedRows = %d;" % count,
             "static const char* const kGeneratedTexts[kGeneratedRows][%d] = {" % LANGS]
    for r in range(count):
        lines.append("    /* %d */ {%s}," % (r, ", ".join(literal(t) for t in rows[r])))
    lines.append("};")
    data = "\n".join(lines) + "\n"
    try:
        with open(target, "w", encoding="ascii") as f:
            f.write(data)
    except OSError as e:
        sys.stderr.write("%s: cannot write: %s\n" % (target, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
