#!/usr/bin/env python3
"""Seeds the records corpus with the JSON bodies the tests exchange: every raw-string literal of the
test sources that is a JSON object (answers the HTTP fixture serves, room messages tests publish)."""
import hashlib, json, pathlib, re, sys

root = pathlib.Path(__file__).resolve().parents[2]
out = root / "tests/fuzz/corpus/records"
out.mkdir(parents=True, exist_ok=True)
count = 0
for source in sorted((root / "tests").rglob("*.cpp")):
    if "fuzz" in source.relative_to(root).parts:
        continue
    for literal in re.findall(r'R"\((.*?)\)"', source.read_text(encoding="utf-8"), re.S):
        text = literal.strip()
        if not text.startswith("{"):
            continue
        try:
            json.loads(text)
        except ValueError:
            continue
        name = hashlib.sha1(text.encode()).hexdigest()[:16] + ".json"
        (out / name).write_text(text, encoding="utf-8")
        count += 1
print(f"{count} bodies in {out}", file=sys.stderr)
