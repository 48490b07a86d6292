#!/usr/bin/env python3
"""A small HTTP server for the updater's tests, on 127.0.0.1 only.

    range_server.py ROOT LOG

Serves the files under ROOT on a port the system chooses and prints that port
on the first line of its output. The first component of a request's path
chooses how it answers, the rest names the file:

    /files/NAME     byte ranges honoured (206), else the whole file
    /whole/NAME     every Range header ignored: always 200 and the whole file
    /r416/NAME      416 to every range request
    /drop/NAME      the headers of a whole answer, half the body, then the
                    connection is closed
    /slow/NAME      as /whole/, but each 64 KiB sent waits 20 ms
    /trickle/NAME   as /files/, but the body comes 4 bytes a second
    /stall/NAME     as /files/, but a body over 100 KiB stops coming after its
                    first 1 KiB (for at most a minute); smaller ones come whole
    /redirect/NAME  302 to /files/NAME
    /sNNN/NAME      status NNN with an empty body

Every request is appended to LOG as "MODE NAME RANGE BYTES AGENT PEER",
BYTES being the body bytes it is about to send and PEER the client's port,
which tells the requests of one kept connection. Connections are kept open
between requests (HTTP/1.1). The server stops by itself when its standard
input closes (the test that started it is gone) or after five idle minutes.
"""
import http.server
import os
import re
import sys
import threading
import time

ROOT, LOG = sys.argv[1], sys.argv[2]
IDLE_LIMIT = 300
last_request = time.monotonic()
log_lock = threading.Lock()


def log(handler, mode, name, rng, sent):
    agent = (handler.headers.get("User-Agent") or "-").replace(" ", "_")
    peer = handler.client_address[1]
    with log_lock, open(LOG, "a") as f:
        f.write(f"{mode} {name} {rng or '-'} {sent} {agent} {peer}\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        global last_request
        last_request = time.monotonic()
        parts = self.path.lstrip("/").split("/", 1)
        mode, name = parts[0], parts[1] if len(parts) > 1 else ""
        rng = self.headers.get("Range")
        path = os.path.realpath(os.path.join(ROOT, name))
        if not path.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(path):
            log(self, mode, name, rng, 0)
            return self.answer(404, b"")
        if re.fullmatch(r"s\d{3}", mode):
            log(self, mode, name, rng, 0)
            return self.answer(int(mode[1:]), b"")
        if mode == "redirect":
            log(self, mode, name, rng, 0)
            self.send_response(302)
            self.send_header("Location", "/files/" + name)
            self.send_header("Content-Length", "0")
            return self.end_headers()
        with open(path, "rb") as f:
            data = f.read()
        if mode == "r416" and rng:
            log(self, mode, name, rng, 0)
            return self.answer(416, b"")
        if mode == "drop":
            log(self, mode, name, rng, len(data) // 2)
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        m = re.fullmatch(r"bytes=(\d+)-(\d+)", rng or "")
        if mode in ("files", "trickle", "stall") and m:
            first, last = int(m.group(1)), int(m.group(2))
            if first >= len(data) or last < first:
                log(self, mode, name, rng, 0)
                return self.answer(416, b"")
            body = data[first : last + 1]
            log(self, mode, name, rng, len(body))
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {first}-{first + len(body) - 1}/{len(data)}")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            return self.send_body(body, mode)
        log(self, mode, name, rng, len(data))
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.send_body(data, mode)

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_body(self, body, mode):
        stalls = mode == "stall" and len(body) > 100 * 1024
        step = 4 if mode == "trickle" else 1024 if stalls else 65536
        try:
            for at in range(0, len(body), step):
                self.wfile.write(body[at : at + step])
                if mode in ("slow", "trickle", "stall"):
                    self.wfile.flush()
                if mode == "slow":
                    time.sleep(0.02)
                elif mode == "trickle":
                    time.sleep(1)
                elif stalls:
                    time.sleep(60)
                    self.close_connection = True
                    return
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # the client stopped listening, as it may


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)

    def stop_when_abandoned():
        sys.stdin.read()
        server.shutdown()

    def stop_when_idle():
        while time.monotonic() - last_request < IDLE_LIMIT:
            time.sleep(1)
        server.shutdown()

    threading.Thread(target=stop_when_abandoned, daemon=True).start()
    threading.Thread(target=stop_when_idle, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
