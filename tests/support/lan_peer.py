#!/usr/bin/env python3
"""An independent peer of the LAN drop protocol, written against the wire
alone (Python's ssl and sockets, no part of the program): it pins the
server's certificate by the SHA-256 of its DER form, speaks prepare-upload,
upload and cancel, and misbehaves on request.

    lan_peer.py PORT FINGERPRINT MODE [ARGS...]
    lan_peer.py PORT FINGERPRINT serve
    lan_peer.py receive CERT_PEM KEY_PEM SCRIPT_JSON

`serve` reads one JSON array [MODE, ARGS...] a line from its input and runs
each in turn, ending each one's output with {"end": true}: a table of cases
pays for one interpreter start (seconds on a busy machine), not one a case.

Every answer is printed as one JSON line {"status": N, "body": "..."},
with "send_failed": true when an upload's request could not be sent whole;
a connection the server closed without an answer prints {"closed": true}.
The server is at 127.0.0.1, or at the address in TULV_PEER_HOST.
Modes:
    get PATH | head PATH | post PATH          one request without a bearer
    prepare TOKEN OFFER_JSON [GAP_MS]         (GAP_MS: the body in two halves)
    prepare-size TOKEN N                      a body of N bytes
    prepare-unauthorised                      no bearer, a body that never comes
    sessions TOKEN N                          N prepares of one file each
    upload TOKEN SESSION FILE_ID UPLOAD_TOKEN PATH [--chunked] [--short K] [--stall]
           [--length TEXT] [--trickle BYTES GAP_MS [PIECES]]
                                              (--length: the Content-Length value as written,
                                              also beside --chunked; --trickle: BYTES at a time
                                              with GAP_MS between, only the first PIECES of
                                              them when given, then silence)
    cancel TOKEN SESSION
    drop TOKEN SOURCE PATH...                 prepare, then each file uploaded
    deliver TOKEN DELIVERY SOURCE PATH...     the same as a friend's delivery
    stall-handshake | stall-head | h2 | plain the connection misbehaves; waits for the close
    flood TOKEN N                             N connections, a quarter stalling at each stage
                                              (no bytes, half a hello, half a head, half a
                                              body); waits until the server closed every one

`receive` is the other side: a receiver on 127.0.0.1 presenting the given
certificate. It prints {"port": N}, then per connection what it saw:
{"handshake_failed": true}, {"closed_before_request": true}, or
{"request": {"method", "target", "headers"}} followed by
{"body": {"target", "bytes", "sha256"}} once the body was read. SCRIPT maps a
path to its answer {"status": N, "body": TEXT} with optional "hang" (no answer;
the connection is held until the client closes it, then {"closed": TARGET})
and "read_limit" (bytes of the body read before it stops reading and hangs).
Unscripted paths answer 404.
"""
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time


class Peer:
    def __init__(self, port, fingerprint):
        self.port = port
        self.fingerprint = fingerprint

    def raw(self):
        host = os.environ.get("TULV_PEER_HOST", "127.0.0.1")
        return socket.create_connection((host, self.port), timeout=120)

    def connect(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        sock = context.wrap_socket(self.raw())
        seen = hashlib.sha256(sock.getpeercert(binary_form=True)).hexdigest()
        if seen != self.fingerprint:
            print(json.dumps({"pinned": False, "seen": seen}), flush=True)
            sys.exit(3)
        return sock


def head_bytes(method, path, headers):
    lines = [f"{method} {path} HTTP/1.1", "Host: peer"]
    lines += [f"{k}: {v}" for k, v in headers.items()]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def read_answer(sock):
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            piece = sock.recv(65536)
            if not piece:
                return None
            data += piece
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        while len(rest) < length:
            piece = sock.recv(65536)
            if not piece:
                break
            rest += piece
        return {"status": status, "body": rest[:length].decode("utf-8", "replace")}
    except (ConnectionError, ssl.SSLError, OSError):
        return None


def show(answer):
    print(json.dumps(answer if answer is not None else {"closed": True}), flush=True)
    return answer


def exchange(peer, method, path, headers, body=b"", gap_ms=0):
    try:
        sock = peer.connect()
    except (ConnectionError, ssl.SSLError, OSError):
        return None  # closed before the handshake ended
    try:
        sock.sendall(head_bytes(method, path, headers))
        if gap_ms and body:
            half = len(body) // 2
            sock.sendall(body[:half])
            time.sleep(gap_ms / 1000)
            sock.sendall(body[half:])
        elif body:
            sock.sendall(body)
    except OSError:
        pass  # the server stopped reading: its answer may still be there
    answer = read_answer(sock)
    sock.close()
    return answer


def bearer(token):
    return {"Authorization": f"Bearer {token}"}


def prepare(peer, token, offer, gap_ms=0):
    body = offer.encode() if isinstance(offer, str) else offer
    headers = dict(bearer(token), **{"Content-Length": str(len(body)), "Content-Type": "application/json"})
    return exchange(peer, "POST", "/tulv/v1/prepare-upload", headers, body, gap_ms)


def send_upload(sock, target, headers, data, chunked, short, stall, length=None, trickle=None):
    if length is not None:
        headers["Content-Length"] = length
    if chunked:
        headers["Transfer-Encoding"] = "chunked"
        sock.sendall(head_bytes("POST", target, headers))
        sock.sendall(f"{len(data):x}\r\n".encode() + data + b"\r\n0\r\n\r\n")
        return
    headers.setdefault("Content-Length", str(len(data)))
    sock.sendall(head_bytes("POST", target, headers))
    if trickle is not None:
        size, gap_ms, pieces = trickle
        for at in range(0, len(data), size)[:pieces]:
            if at:
                time.sleep(gap_ms / 1000)
            sock.sendall(data[at : at + size])
    elif short is not None:
        sock.sendall(data[:short])
        # The body ends early: the sending side closes, the reading stays.
        socket.socket.shutdown(sock, socket.SHUT_WR)
    elif stall:
        sock.sendall(data[: len(data) // 2])
    else:
        sock.sendall(data)


def upload(peer, token, session, file_id, upload_token, path, chunked=False, short=None, stall=False, length=None,
           trickle=None):
    with open(path, "rb") as f:
        data = f.read()
    target = f"/tulv/v1/upload?sessionId={session}&fileId={file_id}&token={upload_token}"
    headers = bearer(token)
    sock = peer.connect()
    try:
        send_upload(sock, target, headers, data, chunked, short, stall, length, trickle)
        sent = True
    except OSError:
        sent = False  # the server stopped reading: its answer may still be there
    answer = read_answer(sock)
    sock.close()
    if answer is not None and not sent:
        answer["send_failed"] = True
    return answer


def send_files(peer, token, delivery, source, paths):
    files = [{"id": str(i), "name": os.path.basename(p), "size": os.path.getsize(p)} for i, p in enumerate(paths)]
    offer = {"source": source, "files": files}
    if delivery is not None:
        offer["delivery"] = delivery
    accepted = show(prepare(peer, token, json.dumps(offer)))
    if not accepted or accepted["status"] != 200:
        return 1
    answer = json.loads(accepted["body"])
    for i, p in enumerate(paths):
        show(upload(peer, token, answer["sessionId"], str(i), answer["files"][str(i)], p))
    return 0


def wait_closed(sock):
    start = time.monotonic()
    try:
        while sock.recv(4096):
            pass
    except (ConnectionError, ssl.SSLError, OSError):
        pass
    return time.monotonic() - start


def misbehave(peer, mode):
    if mode == "stall-handshake":
        sock = peer.raw()
        sock.sendall(b"\x16\x03\x01")
    elif mode == "plain":
        sock = peer.raw()
        sock.sendall(b"GET /tulv/v1/info HTTP/1.1\r\nHost: peer\r\n\r\n")
    elif mode == "stall-head":
        sock = peer.connect()
        sock.sendall(b"GET /tulv/v1/info HTTP/1.1\r\nHost: pe")
    elif mode == "h2":
        sock = peer.connect()
        sock.sendall(b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n")
    else:
        raise SystemExit(f"unknown mode {mode}")
    answer = b""
    try:
        answer = sock.recv(4096)
    except (ConnectionError, ssl.SSLError, OSError):
        pass
    wait_closed(sock)
    print(json.dumps({"closed": True, "answered": len(answer) > 0 and answer.startswith(b"HTTP/")}), flush=True)


def serve(peer):
    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        run(peer, request[0], request[1:])
        print(json.dumps({"end": True}), flush=True)
    return 0


def flood(peer, token, count):
    held = []
    for i in range(count):
        stage = i * 4 // count
        try:
            if stage < 2:
                sock = peer.raw()
                if stage == 1:
                    sock.sendall(b"\x16\x03\x01")
            else:
                sock = peer.connect()
                if stage == 2:
                    sock.sendall(b"POST /tulv/v1/prepare-upload HTTP/1.1\r\nHost: pe")
                else:
                    headers = dict(bearer(token), **{"Content-Length": "100"})
                    sock.sendall(head_bytes("POST", "/tulv/v1/prepare-upload", headers) + b'{"source"')
            held.append(sock)
        except (ConnectionError, ssl.SSLError, OSError):
            pass  # refused over the cap
    for sock in held:
        wait_closed(sock)
        sock.close()
    print(json.dumps({"held": len(held)}), flush=True)


class Receiver:
    def __init__(self, cert, key, script):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.script = script
        self.lock = threading.Lock()

    def say(self, value):
        with self.lock:
            print(json.dumps(value), flush=True)

    def run(self):
        listener = socket.create_server(("127.0.0.1", 0))
        self.say({"port": listener.getsockname()[1]})
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=self.connection, args=(conn,), daemon=True).start()

    def connection(self, conn):
        conn.settimeout(300)
        try:
            tls = self.context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            self.say({"handshake_failed": True})
            conn.close()
            return
        try:
            self.exchange(tls)
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        tls.close()

    def exchange(self, tls):
        data = b""
        while b"\r\n\r\n" not in data:
            piece = tls.recv(65536)
            if not piece:
                self.say({"closed_before_request": True})
                return
            data += piece
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target = lines[0].split(" ")[:2]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        self.say({"request": {"method": method, "target": target, "headers": headers}})
        answer = self.script.get(target.split("?")[0], {"status": 404, "body": ""})
        length = int(headers.get("content-length", "0"))
        limit = answer.get("read_limit", length)
        digest = hashlib.sha256(body[:length])
        got = len(body)
        while got < min(length, limit):
            piece = tls.recv(min(65536, limit - got))
            if not piece:
                break
            digest.update(piece)
            got += len(piece)
        if got >= length:
            self.say({"body": {"target": target, "bytes": got, "sha256": digest.hexdigest()}})
        if got < length:
            threading.Event().wait()  # reads nothing more: the sender stalls
        if answer.get("hang"):
            wait_closed(tls)
            self.say({"closed": target})
            return
        payload = answer.get("body", "").encode()
        tls.sendall(f"HTTP/1.1 {answer['status']} X\r\nContent-Length: {len(payload)}\r\nConnection: close\r\n\r\n".encode() + payload)


def main(argv):
    if argv[1] == "receive":
        Receiver(argv[2], argv[3], json.loads(argv[4])).run()
        return 0
    peer = Peer(int(argv[1]), argv[2])
    if argv[3] == "serve":
        return serve(peer)
    return run(peer, argv[3], argv[4:])


def run(peer, mode, args):
    if mode in ("get", "head", "post"):
        show(exchange(peer, mode.upper(), args[0], {"Content-Length": "0"} if mode == "post" else {}))
    elif mode == "prepare":
        show(prepare(peer, args[0], args[1], int(args[2]) if len(args) > 2 else 0))
    elif mode == "prepare-size":
        show(prepare(peer, args[0], b" " * int(args[1])))
    elif mode == "prepare-unauthorised":
        sock = peer.connect()
        sock.sendall(head_bytes("POST", "/tulv/v1/prepare-upload", {"Content-Length": "100"}))
        show(read_answer(sock))
    elif mode == "sessions":
        offer = json.dumps({"source": "peer", "files": [{"id": "0", "name": "a.txt", "size": 1}]})
        for _ in range(int(args[1])):
            show(prepare(peer, args[0], offer))
    elif mode == "upload":
        flags = args[5:]
        short = int(flags[flags.index("--short") + 1]) if "--short" in flags else None
        length = flags[flags.index("--length") + 1] if "--length" in flags else None
        trickle = None
        if "--trickle" in flags:
            at = flags.index("--trickle")
            numbers = [int(n) for n in flags[at + 1 : at + 4] if n.isdigit()]
            trickle = (numbers[0], numbers[1], numbers[2] if len(numbers) > 2 else None)
        show(upload(peer, *args[:5], chunked="--chunked" in flags, short=short, stall="--stall" in flags,
                    length=length, trickle=trickle))
    elif mode == "cancel":
        show(exchange(peer, "POST", f"/tulv/v1/cancel?sessionId={args[1]}", dict(bearer(args[0]), **{"Content-Length": "0"})))
    elif mode == "drop":
        return send_files(peer, args[0], None, args[1], args[2:])
    elif mode == "deliver":
        return send_files(peer, args[0], args[1], args[2], args[3:])
    elif mode == "flood":
        flood(peer, args[0], int(args[1]))
    else:
        misbehave(peer, mode)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
