#!/usr/bin/env python3
"""Records what a real mumble-server sends a client, as seeds of the voice corpus: starts the server on
a free loopback port in a temporary folder, signs in over TLS (Version, Authenticate), joins and
creates a temporary channel, sends a few voice packets to the loopback target so the server sends
them back, and keeps every byte the server sent (the first byte of a seed picks the read sizes)."""
import os, pathlib, pwd, shutil, socket, ssl, struct, subprocess, sys, tempfile, time

root = pathlib.Path(__file__).resolve().parents[2]
out = root / "tests/fuzz/corpus/voice_codec"


def varint_pb(n):
    b = b""
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            b += bytes([byte | 0x80])
        else:
            return b + bytes([byte])


def field(number, wire, value):
    key = varint_pb((number << 3) | wire)
    if wire == 0:
        return key + varint_pb(value)
    return key + varint_pb(len(value)) + value


def frame(kind, payload):
    return struct.pack(">HI", kind, len(payload)) + payload


def mumble_varint(n):  # the voice packets' own varint (7-bit and 14-bit forms suffice here)
    if n < 0x80:
        return bytes([n])
    return bytes([0x80 | (n >> 8), n & 0xFF])


def main():
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="mafia-voice-rec"))
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tmp / "key.pem",
                    "-out", tmp / "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1"], check=True,
                   capture_output=True)
    ini = tmp / "murmur.ini"
    ini.write_text(f"database={tmp}/murmur.sqlite\nhost=127.0.0.1\nport={port}\nsslCert={tmp}/cert.pem\n"
                   f"sslKey={tmp}/key.pem\nlogfile=\npidfile=\nice=\nwelcometext=\nregisterName=\n"
                   "bonjour=false\nallowping=false\nusers=100\nopusthreshold=0\nusername=.+\nchannelname=.+\n"
                   + ("uname=mumble-server\n" if os.geteuid() == 0 else ""))
    if os.geteuid() == 0:
        user = pwd.getpwnam("mumble-server")
        for p in [tmp, *tmp.iterdir()]:
            os.chown(p, user.pw_uid, user.pw_gid)
    server = subprocess.Popen([shutil.which("murmurd", path="/usr/sbin:/usr/bin") or "/usr/sbin/mumble-server", "-fg", "-ini", str(ini)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                raw = socket.create_connection(("127.0.0.1", port), timeout=0.2)
                break
            except OSError:
                time.sleep(0.1)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        conn = ctx.wrap_socket(raw)
        conn.sendall(frame(0, field(1, 0, (1 << 16) | (3 << 8)) + field(2, 2, b"1.3.0") + field(3, 2, b"Linux")))
        conn.sendall(frame(2, field(1, 2, b"recorder") + field(5, 0, 1)))
        conn.settimeout(0.3)
        received = b""
        def drain(seconds):
            nonlocal received
            end = time.time() + seconds
            while time.time() < end:
                try:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    received += chunk
                except socket.timeout:
                    pass
        drain(1.5)
        # A temporary channel under the root, and a move into it (the server answers with states).
        conn.sendall(frame(7, field(2, 0, 0) + field(3, 2, b"room-00ab") + field(10, 0, 1)))
        drain(1.0)
        conn.sendall(frame(3, field(1, 0, 12345)))
        for seq in range(6):
            opus = bytes([0xF8, 0xFF, 0xFE])
            header = len(opus) | (0x2000 if seq == 5 else 0)
            packet = bytes([(4 << 5) | 31]) + mumble_varint(seq) + mumble_varint(header) + opus
            conn.sendall(frame(1, packet))
        drain(1.5)
        conn.close()
    finally:
        server.terminate()
        server.wait(10)
        shutil.rmtree(tmp, ignore_errors=True)
    out.mkdir(parents=True, exist_ok=True)
    # Whole session, and the same bytes cut at other read sizes.
    for i, cut in enumerate([0, 5, 17, 60]):
        (out / f"mumble-session-{i}").write_bytes(bytes([cut]) + received)
    print(len(received), "bytes from mumble-server", file=sys.stderr)


main()
