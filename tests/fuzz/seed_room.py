#!/usr/bin/env python3
"""Seeds the room corpus from recorded room traffic: a file of "topic<TAB>payload" lines, as the wire
players of the server's game tests receive them (recorded with a temporary print in
WirePlayer::OnMessage while running server_game_secrecy_test and server_game_ranked_test). Each
recipient's stream is cut into windows of consecutive messages; the recipient becomes this room's
own client (41), so the roster entries and speaker lists that name it name the fuzzed room's player.
Usage: seed_room.py TRAFFIC_FILE"""
import collections, hashlib, pathlib, re, sys

root = pathlib.Path(__file__).resolve().parents[2]
out = root / "tests/fuzz/corpus/room"
out.mkdir(parents=True, exist_ok=True)
streams = collections.defaultdict(list)
for line in open(sys.argv[1], encoding="utf-8"):
    topic, _, payload = line.rstrip("\n").partition("\t")
    m = re.fullmatch(r"rooms/([^/]+)/to/([^/]+)/([^/]+)", topic)
    if m:
        streams[(m.group(1), m.group(2))].append((m.group(3), payload))

seeds = set()
for (room, client), messages in sorted(streams.items()):
    rewrite = lambda p: p.replace(f'"connection":"{client}"', '"connection":"41"')
    window = 10
    for start in range(0, len(messages), window * 4):
        lines = []
        for event, payload in messages[start:start + window]:
            lines.append(f"s{event} {rewrite(payload)}")
        if not lines:
            continue
        # The same activities as a player's gesture, and a member coming and going.
        for event, payload in messages[start:start + window]:
            if event == "activities":
                lines.append(f"a40 {rewrite(payload)}")
                break
        lines += ['p42 {"action":"enter","data":"Entered"}', "t20", "p42 "]
        seeds.add("\n".join(lines) + "\n")
# A spread of at most 60, so the corpus replays in seconds.
ordered = sorted(seeds, key=lambda t: hashlib.sha1(t.encode()).hexdigest())
keep = ordered[:: max(1, len(ordered) // 60)][:60]
for old in out.iterdir():
    old.unlink()
for seed in keep:
    name = hashlib.sha1(seed.encode()).hexdigest()[:16]
    (out / name).write_text(seed, encoding="utf-8")
print(len(keep), "room seeds in", out, file=sys.stderr)
# The payloads themselves are answers the record mapping reads: a spread of them seeds its corpus.
records = root / "tests/fuzz/corpus/records"
payloads = sorted({p for messages in streams.values() for _, p in messages}, key=lambda t: hashlib.sha1(t.encode()).hexdigest())
for payload in payloads[:: max(1, len(payloads) // 40)][:40]:
    (records / ("room-" + hashlib.sha1(payload.encode()).hexdigest()[:16] + ".json")).write_text(payload, encoding="utf-8")
