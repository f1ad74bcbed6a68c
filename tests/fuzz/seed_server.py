#!/usr/bin/env python3
"""Seeds the server corpus: one request per route of server/http_routes.cpp with the form fields the
handlers read, the odd paths and injection texts of the server's bad-input tests, and multipart
uploads carrying small real PNG and JPEG pictures made with Python's zlib."""
import pathlib, re, struct, zlib

root = pathlib.Path(__file__).resolve().parents[2]
out = root / "tests/fuzz/corpus/server"
out.mkdir(parents=True, exist_ok=True)
routes = re.findall(r'\{M::(Get|Post), "([^"]+)"', (root / "server/http_routes.cpp").read_text())
form = "&".join([
    "phone_number=09120000001", "token=12345", "app=mafia-desktop", "name=%D8%B9%D9%84%DB%8C",
    "birthdate=1375", "gender=male", "avatar=http://127.0.0.1/static/avatars/avatar-1.png", "game=classic",
    "players=10", "password=1234", "type=1", "user_id=1", "amount=5"])
segments = {"(.*)": ["1", "room-00ab", "1/2/vote", "1.0.0", "yearly"]}


def png():
    raw = b"\x00\xff\x00\x00" * 1
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def multipart(field, filename, content_type, content):
    return (b"--mafiafuzz\r\nContent-Disposition: form-data; name=\"" + field.encode() + b"\"; filename=\"" +
            filename.encode() + b"\"\r\nContent-Type: " + content_type.encode() + b"\r\n\r\n" + content +
            b"\r\n--mafiafuzz--\r\n")


seeds = []
for method, pattern in routes:
    for value in segments["(.*)"] if "(.*)" in pattern else [""]:
        path = pattern.replace("(.*)", value)
        if method == "Get":
            seeds.append(f"GET {path}\nnone\n".encode())
        else:
            seeds.append(f"POST {path}\nform\n{form}".encode())
seeds.append(f"POST !/api/phone/register/1.0.0\nform\nphone_number=09120000002&os=Linux&os_version=12&device=PC&market=desktop".encode())
seeds.append(b"POST /api/auth/uploader\nmultipart\n" + multipart("image", "a.png", "image/png", png()))
seeds.append(b"POST /api/auth/uploader\nmultipart\n" + multipart("image", "a.jpg", "image/jpeg", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"))
seeds.append(b"POST /api/auth/update\nmultipart\n--mafiafuzz\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nfuzz\r\n--mafiafuzz--\r\n")
bad = re.findall(r'"(api/[^"]*)"', (root / "tests/server/bad_input_test.cpp").read_text())
for path in bad:
    seeds.append(f"GET /{path}\nnone\n".encode())
seeds.append("POST /api/games/\nform\ngame=x'); DROP TABLE scenarios; --&players=4".encode())
seeds.append(b"GET /api/lobbies/list-friendly?page=1&x=%00\nnone\n")
for i, seed in enumerate(seeds):
    (out / f"seed-{i:03d}").write_bytes(seed)
print(len(seeds), "requests in", out)
