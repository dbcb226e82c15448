#!/usr/bin/env python3
"""A small HTTP file server for tevupdate's tests, on the loopback only.

    fixture_server.py ROOT PORTFILE

Serves the files under ROOT with an ETag (a hash of the content) and a
Last-Modified (the file's mtime), answers If-None-Match and
If-Modified-Since with 304, and Range requests ("bytes=N-", with If-Range)
with 206. Every request is logged to ROOT/requests.log as
"METHOD PATH STATUS",
before the answer is sent. ROOT/faults.json, read on every request, makes a path
misbehave: {"/path": {"status": 500}} answers that status, {"stall": S}
sends the headers and then nothing for S seconds, {"cut": N} sends only N
bytes of the body and closes; "times": K limits a fault to its first K
requests. The chosen port is written to PORTFILE once the server listens.
"""
import email.utils
import hashlib
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.abspath(sys.argv[1])
lock = threading.Lock()
fault_counts = {}


def log(line):
    with lock:
        with open(os.path.join(ROOT, "requests.log"), "a") as f:
            f.write(line + "\n")


def fault_for(path):
    try:
        with open(os.path.join(ROOT, "faults.json")) as f:
            faults = json.load(f)
    except (OSError, ValueError):
        return None
    fault = faults.get(path)
    if not fault:
        return None
    with lock:
        n = fault_counts.get(path, 0) + 1
        fault_counts[path] = n
    if "times" in fault and n > fault["times"]:
        return None
    return fault


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, headers=(), body=b""):
        # Logged before anything is sent: a client that has its answer
        # finds the request in the log.
        log("%s %s %d" % (self.command, self.path, status))
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        fault = fault_for(path)
        if fault and "status" in fault:
            self.answer(fault["status"], body=b"fault\n")
            return
        full = os.path.normpath(os.path.join(ROOT, path.lstrip("/")))
        if not full.startswith(ROOT + os.sep) or not os.path.isfile(full):
            self.answer(404, body=b"not found\n")
            return
        with open(full, "rb") as f:
            data = f.read()
        mtime = os.path.getmtime(full)
        etag = '"%s"' % hashlib.sha1(data).hexdigest()[:16]
        last_modified = email.utils.formatdate(mtime, usegmt=True)
        validators = [("ETag", etag), ("Last-Modified", last_modified)]
        inm = self.headers.get("If-None-Match")
        ims = self.headers.get("If-Modified-Since")
        if inm is not None:
            if inm == etag:
                self.answer(304, validators)
                return
        elif ims is not None:
            try:
                since = email.utils.parsedate_to_datetime(ims).timestamp()
                if int(mtime) <= int(since):
                    self.answer(304, validators)
                    return
            except (TypeError, ValueError):
                pass
        status, body, extra = 200, data, []
        rng = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if rng and rng.startswith("bytes=") and rng.endswith("-") and \
                (if_range is None or if_range in (etag, last_modified)):
            start = int(rng[6:-1])
            if start >= len(data):
                self.answer(416, [("Content-Range", "bytes */%d" % len(data))])
                return
            status, body = 206, data[start:]
            extra = [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))]
        log("%s %s %d" % (self.command, self.path, status))
        self.send_response(status)
        for k, v in validators + extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if fault and "stall" in fault:
            time.sleep(fault["stall"])
            return
        if fault and "cut" in fault:
            self.wfile.write(body[:fault["cut"]])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
tmp = sys.argv[2] + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.server_address[1]))
os.rename(tmp, sys.argv[2])
server.serve_forever()
