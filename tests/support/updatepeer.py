#!/usr/bin/env python3
"""An update server of our own, and the packages it serves, for the version library's tests.

  updatepeer.py serve PORT DIR   serves DIR over HTTP on 127.0.0.1:PORT. A file F served with a
                                 sidecar F.how lies as that file says:
                                   nolength       no Content-Length, the connection closed at the end
                                   nolength-half  no Content-Length, only the first half sent
                                   declare-half   Content-Length of the whole, half sent, closed
                                   endless        no Content-Length, zeros (not the file) without
                                                  end: 64 MB, then the connection held silent
                                 A directory D holding a file ".endless" answers every path
                                 below it that does not exist with a listing made up on the spot,
                                 as that file says (one line, words):
                                   dirs N [DELAY]  N directories never named before ("d1/", ...),
                                                   after DELAY seconds
                                   body            a listing page without end (a line a name)
                                   versions N      a listing of N version archives
  updatepeer.py make KIND OUT [KIND OUT ...]
                                 writes a package of each kind (see PACKAGES) to its OUT.
"""
import gzip
import http.server
import io
import lzma
import os
import socketserver
import sys
import tarfile
import time


def tar_bytes(members, fmt=tarfile.GNU_FORMAT):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as tar:
        for name, kind, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            info.mode = 0o755
            if kind == "dir":
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = data
                tar.addfile(info)
            elif kind == "hardlink":
                info.type = tarfile.LNKTYPE
                info.linkname = data
                tar.addfile(info)
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def program(size=200_000):
    # Not compressible to nothing, so that a flipped byte lands in real deflate data.
    return bytes((i * 7919 + (i >> 5) * 31) & 0xFF for i in range(size))


GOOD = [("bin-AOI", "dir", None), ("bin-AOI/moldeye", "file", program()),
        ("bin-AOI/update.sh", "file", b"#!/bin/sh\necho updated\n")]


def gz(data):
    return gzip.compress(data, mtime=0)


def whole_blocks(data):
    return data + bytes(-len(data) % 512)


def raw_header(name, kind, size, gnu=True, link="", device=None):
    """One tar header block as written by hand, for members python's tarfile will not make."""
    b = bytearray(512)
    name = name.encode()
    b[0:len(name[:100])] = name[:100]
    b[100:108] = b"0000755\0"
    b[108:116] = b"0000000\0"
    b[116:124] = b"0000000\0"
    b[124:136] = ("%011o" % size).encode() + b"\0"
    b[136:148] = b"14754446400\0"
    b[156:157] = kind.encode()
    b[157:157 + len(link)] = link.encode()
    if device:
        b[329:337] = ("%07o" % device[0]).encode() + b"\0"
        b[337:345] = ("%07o" % device[1]).encode() + b"\0"
    b[257:265] = b"ustar  \0" if gnu else b"ustar\x0000"
    b[148:156] = b" " * 8
    b[148:156] = ("%06o" % sum(b)).encode() + b"\0 "
    return bytes(b)


def raw_member(name, kind, data, gnu=True):
    return raw_header(name, kind, len(data), gnu) + whole_blocks(data)


def pax_records(pairs):
    out = b""
    for key, value in pairs:
        body = b" " + key.encode() + b"=" + value.encode() + b"\n"
        n = len(body) + 1
        while len(str(n)) + len(body) != n:
            n = len(str(n)) + len(body)
        out += str(n).encode() + body
    return out


EVIL = "../../../../etc/cron.d/evil"


def named_twice(*extensions):
    """A member that names itself by each of `extensions` in turn ("long NAME", "pax KEY=NAME"),
    with a harmless name in its own header, after the good package's members."""
    members = b""
    for ext in extensions:
        how, rest = ext.split(" ", 1)
        if how == "long":
            members += raw_member("././@LongLink", "L", rest.encode() + b"\0")
        else:
            members += raw_member("./PaxHeaders/x", "x", pax_records([tuple(rest.split("=", 1))]))
    members += raw_member("bin-AOI/harmless", "0", b"* * * * * root sh\n")
    return good_raw() + members + bytes(1024)


def good_raw():
    """The good package's members as written by hand, without the end-of-archive marker."""
    return b"".join(raw_member(n + ("/" if k == "dir" else ""), "5" if k == "dir" else "0", d or b"") for n, k, d in GOOD)


# What a member may hide in its data: GNU tar unpacks a member typed as a file ('0' or NUL) but
# named with a trailing "/" as a directory, and reads its data as the members that follow, while a
# reader that goes by the type skips them.
HIDDEN = {
    "link": lambda: raw_header("bin-AOI/etc", "2", 0, link="/etc"),
    "dotdot": lambda: raw_member("bin-AOI/../../evil", "0", b"* * * * * root sh\n"),
    "device": lambda: raw_header("bin-AOI/null", "3", 0, device=(1, 3)),
}


def slash_cover(form, kind, what):
    """The good package, then a member of type `kind` named "bin-AOI/cover.../" by `form` (its own
    header, a GNU long name, or a pax path beside a header name without the slash) whose data is
    the hidden member `what`."""
    hidden = HIDDEN[what]()
    name = "bin-AOI/cover" + ("c" * 120 if form == "long" else "") + "/"
    if form == "plain":
        cover = raw_header(name, kind, len(hidden))
    elif form == "long":
        cover = raw_member("././@LongLink", "L", name.encode() + b"\0") + raw_header(name[:100], kind, len(hidden))
    else:
        cover = (raw_member("./PaxHeaders/cover", "x", pax_records([("path", name)]), gnu=False)
                 + raw_header(name.rstrip("/"), kind, len(hidden), gnu=False))
    return good_raw() + cover + hidden + bytes(1024)


def pax_cover(records, kind="0", size=0, second=None):
    """The good package, then a member "bin-AOI/cover" of `kind` and header size `size`, after a
    pax header of `records` (and a second extended header `second`: (type, records)), followed
    by the hidden link: a reader that takes the records otherwise than tar does is thrown off."""
    hidden = HIDDEN["link"]()
    size = len(hidden) if size == "hidden" else size
    ext = b"".join(raw_member("./PaxHeaders/cover", t, pax_records(r), gnu=False)
                   for t, r in [("x", records)] + ([second] if second else []))
    name = "bin-AOI/cover" + ("/" if kind == "5" else "")
    return good_raw() + ext + raw_header(name, kind, size, gnu=False) + hidden + bytes(1024)


def gz_bomb(total):
    """A gzip file of concatenated members (gzip unpacks them as one stream): a tar member of
    `total` zero bytes, 64 MiB a member, some 1000 times smaller than what it unpacks to."""
    chunk = 64 << 20
    header = raw_header("bin-AOI/zero", "0", total)
    out = [gz(header + bytes(chunk - 512))]
    zeros = gz(bytes(chunk))
    left = total + 512 - chunk
    while left >= chunk:
        out.append(zeros)
        left -= chunk
    out.append(gz(bytes(left + 1024 + (-(total + 512) % 512))))
    return b"".join(out)


def flipped(data):
    b = bytearray(data)
    b[len(b) // 2] ^= 0x01
    return bytes(b)


PACKAGES = {
    "good.tar.gz": lambda: gz(tar_bytes(GOOD)),
    "good.tar": lambda: tar_bytes(GOOD),
    "good.tar.xz": lambda: lzma.compress(tar_bytes(GOOD)),
    "good-pax.tar.gz": lambda: gz(tar_bytes(GOOD + [("bin-AOI/" + "long" * 40, "file", b"x")], tarfile.PAX_FORMAT)),
    "longname.tar.gz": lambda: gz(tar_bytes(GOOD + [("bin-AOI/" + "deep/" * 40 + "f", "file", b"x")])),
    "flipped.tar.gz": lambda: flipped(gz(tar_bytes(GOOD))),
    "half.tar.gz": lambda: gz(tar_bytes(GOOD))[: len(gz(tar_bytes(GOOD))) // 2],
    "dotdot.tar.gz": lambda: gz(tar_bytes(GOOD + [("../../../../etc/cron.d/evil", "file", b"* * * * * root sh\n")])),
    "dotdot-long.tar.gz": lambda: gz(tar_bytes(GOOD + [("bin-AOI/" + "x" * 120 + "/../../../../etc/cron.d/evil", "file", b"x")])),
    "dotdot-pax.tar.gz": lambda: gz(tar_bytes(GOOD + [("bin-AOI/" + "y" * 120 + "/../../etc/evil", "file", b"x")], tarfile.PAX_FORMAT)),
    "absolute.tar.gz": lambda: gz(tar_bytes(GOOD + [("/etc/cron.d/evil", "file", b"* * * * * root sh\n")])),
    "symlink.tar.gz": lambda: gz(tar_bytes(GOOD + [("bin-AOI/etc", "symlink", "/etc")])),
    "hardlink.tar.gz": lambda: gz(tar_bytes(GOOD + [("bin-AOI/shadow", "hardlink", "/etc/shadow")])),
    "fifo.tar.gz": lambda: gz(tar_bytes(GOOD + [("bin-AOI/pipe", "fifo", None)])),
    "hidden-after-end.tar": lambda: tar_bytes(GOOD) + tar_bytes([("../evil", "file", b"x")]),
    # Whole and sound in its first half too: only the announced length tells that half is missing.
    "padded.tar": lambda: tar_bytes(GOOD) + bytes(2 << 20),
    "garbage-after-gzip.tar.gz": lambda: gz(tar_bytes(GOOD)) + b"trailing",
    "no-end-marker.tar.gz": lambda: gz(whole_blocks(tar_bytes(GOOD).rstrip(b"\0"))),
    "cut-at-member.tar.gz": lambda: gz(tar_bytes(GOOD)[:1024]),
    "zeros.tar.gz": lambda: bytes(8 << 20),
    "not-gzip.tar.gz": lambda: b"<html>404</html>",
    "big.tar.gz": lambda: gzip.compress(tar_bytes([("bin-AOI/big", "file", os.urandom(48 << 20))]), compresslevel=1),
    "random1m.tar.gz": lambda: gz(tar_bytes([("bin-AOI/data", "file", os.urandom(1 << 20))])),
    "bomb.tar.gz": lambda: gz(tar_bytes([("bin-AOI/zero", "file", bytes(64 << 20))])),
    # 6 MB that unpack to 6 GiB.
    "bomb6g.tar.gz": lambda: gz_bomb(6 << 30),
    # Named twice: tar takes the pax path, other readers the long name or the header's own name.
    "pax-after-long.tar.gz": lambda: gz(named_twice("long bin-AOI/harmless", "pax path=" + EVIL)),
    "long-after-pax.tar.gz": lambda: gz(named_twice("pax path=" + EVIL, "long bin-AOI/harmless")),
    "long-twice.tar.gz": lambda: gz(named_twice("long bin-AOI/harmless", "long " + EVIL)),
    "pax-sparse-name.tar.gz": lambda: gz(named_twice("pax GNU.sparse.name=" + EVIL)),
    # The same name twice is no disagreement.
    "pax-and-long-agree.tar.gz": lambda: gz(named_twice("long bin-AOI/harmless", "pax path=bin-AOI/harmless")),
    # A directory with a size: tar reads what follows its header as members.
    "sized-dir.tar.gz": lambda: gz(good_raw() + raw_header("bin-AOI/cover/", "5", 512) + HIDDEN["link"]() + bytes(1024)),
    "pax-sized-dir.tar.gz": lambda: gz(pax_cover([("size", "512")], kind="5")),
    # A pax path is a C string to tar: what follows a NUL in it is not part of the name.
    "pax-nul-slash.tar.gz": lambda: gz(pax_cover([("path", "bin-AOI/cover/\0tail")], size="hidden")),
    # A size in one extended header and another extended header before the member.
    "pax-size-then-pax.tar.gz": lambda: gz(pax_cover([("size", "512")], second=("x", [("mtime", "1700000000")]))),
    "pax-size-then-global.tar.gz": lambda: gz(pax_cover([("size", "512")], second=("g", [("comment", "release")]))),
    # Extended records tar acts on that a check has no reading of.
    "pax-linkpath.tar.gz": lambda: gz(pax_cover([("linkpath", "/etc")], size="hidden")),
    "pax-xattr.tar.gz": lambda: gz(pax_cover([("SCHILY.xattr.security.capability", "x")], size="hidden")),
    # A good package as GNU tar's posix format writes it: the times of every member in pax records.
    "good-pax-times.tar.gz": lambda: gz(good_raw() + raw_member("./PaxHeaders/x", "x", pax_records(
        [("mtime", "1700000000.5"), ("atime", "1700000000.25"), ("ctime", "1700000000.125"), ("path", "bin-AOI/" + "t" * 120)]), gnu=False)
        + raw_member("bin-AOI/" + "t" * 92, "0", b"timed\n", gnu=False) + bytes(1024)),
}
for _form in ("plain", "long", "pax"):
    for _kind, _kname in (("0", "0"), ("\0", "nul")):
        for _what in HIDDEN:
            PACKAGES["slash-%s-%s-%s.tar.gz" % (_form, _kname, _what)] = (
                lambda f=_form, k=_kind, w=_what: gz(slash_cover(f, k, w)))


def listing(lines):
    page = "<html>\r\n<head><title>Index</title></head>\r\n<body>\r\n<h1>Index</h1><hr><pre><a href=\"../\">../</a>\r\n"
    for line in lines:
        page += line + "\r\n"
    return (page + "</pre><hr></body>\r\n</html>\r\n").encode()


def entry(name, directory):
    return '<a href="%s">%s</a>%s 12-Dec-2026 10:00 %s' % (name, name, " " * max(1, 50 - len(name)),
                                                          "-".rjust(20) if directory else "1".rjust(20))


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    made = 0

    def log_message(self, *args):
        pass

    def endless(self, path):
        """The ".endless" file of the nearest directory above `path`, split in words, or None."""
        root = os.getcwd()
        d = os.path.dirname(path.rstrip("/")) if not os.path.isdir(path) else path
        while d.startswith(root):
            f = os.path.join(d, ".endless")
            if os.path.isfile(f):
                with open(f) as h:
                    return h.read().split()
            if d == root:
                break
            d = os.path.dirname(d)
        return None

    def made_up(self, how):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        try:
            if how[0] == "body":
                self.wfile.write(listing([])[:-40])
                n = 0
                while True:
                    n += 1
                    self.wfile.write((entry("f%d.txt" % n, False) + "\r\n").encode() * 64)
            names = []
            if how[0] == "dirs":
                if len(how) > 2:
                    time.sleep(float(how[2]))
                for _ in range(int(how[1])):
                    Handler.made += 1
                    names.append(entry("d%d/" % Handler.made, True))
            elif how[0] == "versions":
                names = [entry("V17.%d.rar" % i, False) for i in range(int(how[1]))]
            self.wfile.write(listing(names))
            self.wfile.flush()
        except OSError:
            pass  # the client gave up: what it was meant to do
        self.close_connection = True

    def do_GET(self):
        path = self.translate_path(self.path)
        if not os.path.exists(path) or (os.path.isdir(path) and not os.path.exists(os.path.join(path, "index.html"))):
            how = self.endless(path)
            if how:
                return self.made_up(how)
        how_file = path + ".how"
        if not os.path.isfile(path) or not os.path.isfile(how_file):
            return super().do_GET()
        with open(how_file) as f:
            how = f.read().strip()
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if how == "endless":
            self.end_headers()
            block = bytes(64 << 10)
            try:
                for _ in range(1024):
                    self.wfile.write(block)
                self.wfile.flush()
                time.sleep(10)
            except OSError:
                pass  # the client gave up: what it was meant to do
            self.close_connection = True
            return
        if how == "declare-half":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if how in ("nolength-half", "declare-half"):
            body = body[: len(body) // 2]
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    if sys.argv[1] == "serve":
        port, root = int(sys.argv[2]), sys.argv[3]
        os.chdir(root)
        with Server(("127.0.0.1", port), Handler) as httpd:
            httpd.serve_forever()
    elif sys.argv[1] == "make":
        # Many at once: the interpreter's start is most of what a small package costs.
        for kind, out in zip(sys.argv[2::2], sys.argv[3::2]):
            with open(out, "wb") as f:
                f.write(PACKAGES[kind]())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
