#!/usr/bin/env python3
"""An update server of our own, and the packages it serves, for the version library's tests.

  updatepeer.py serve PORT DIR   serves DIR over HTTP on 127.0.0.1:PORT. A file F served with a
                                 sidecar F.how lies as that file says:
                                   nolength       no Content-Length, the connection closed at the end
                                   nolength-half  no Content-Length, only the first half sent
                                   declare-half   Content-Length of the whole, half sent, closed
                                   endless        no Content-Length, zeros (not the file) without
                                                  end: 64 MB, then the connection held silent
  updatepeer.py make KIND OUT    writes a package of that kind (see PACKAGES) to OUT.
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
}


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.translate_path(self.path)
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
        data = PACKAGES[sys.argv[2]]()
        with open(sys.argv[3], "wb") as f:
            f.write(data)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
