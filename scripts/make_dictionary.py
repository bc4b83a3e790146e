#!/usr/bin/env python3
"""Makes the spell checker's word list "dictionary" from a plain word list
(Debian's wamerican "american-english").

Keeps the lines made only of ASCII letters and the apostrophe, drops
duplicates, sorts by lower-case form and then by the word, in byte order, and
writes one word per LF line. Fails unless every letter A to Z begins a word.

usage: make_dictionary.py SOURCE OUTPUT
"""
import os
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, output = sys.argv[1], sys.argv[2]
    try:
        with open(source, "rb") as f:
            lines = f.read().splitlines()
    except OSError as e:
        sys.exit(f"make_dictionary: can't read the word source {source}: {e.strerror}"
                 " (install the Debian package wamerican)")
    word = re.compile(rb"[A-Za-z']+")
    words = sorted({w for w in lines if word.fullmatch(w)}, key=lambda w: (w.lower(), w))
    first = {w[:1].upper() for w in words}
    missing = [chr(c) for c in range(ord("A"), ord("Z") + 1) if bytes([c]) not in first]
    if missing:
        sys.exit(f"make_dictionary: no word begins with {', '.join(missing)} in {source}")
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(b"".join(w + b"\n" for w in words))
    os.replace(tmp, output)
    print(f"make_dictionary: {len(words)} words in {output}")


if __name__ == "__main__":
    main()
