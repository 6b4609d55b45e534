#!/usr/bin/env python3
"""An independent reference of the value scrambler and of the two values
built on it (the certificate file's password and the reversible form of a
one-time password), written apart from the library so that its tests have
answers that do not come from the code they check.

  scrambler_reference.py scramble <code> <mode> <hex bytes>
  scrambler_reference.py password <code> <name text> <normalised SIC name>
  scrambler_reference.py otp <code> <one-time password>

<code> is the 6-character scrambler code; the name text is the fixed
9-character text joined to the SIC name. Each command prints its steps.
"""
import hashlib
import sys


def tables(code):
    """The permutation P made from the 6-byte code, and its inverse Q."""
    key = [code[j % 6] for j in range(16)]
    perm = list(range(256))
    k = 0
    for i in range(255):
        b = (perm[key[(k + 7) % 16]] + key[k]) % 256
        key[k] = b
        j = 255 - (b % (256 - i))
        perm[i], perm[j] = perm[j], perm[i]
        k = (k + 1) % 16
    inverse = [0] * 256
    for x in range(256):
        inverse[perm[x]] = x
    return perm, inverse


def scramble(code, data, mode):
    """Mode 0: a running sum s picks P[s]. Mode 1: Q of the byte, less the
    previous byte's Q. Each mode undoes the other."""
    perm, inverse = tables(code)
    out = []
    running = 0
    for c in data:
        if mode == 0:
            running = (running + c) % 256
            out.append(perm[running])
        else:
            out.append((inverse[c] - running) % 256)
            running = inverse[c]
    return bytes(out)


def main():
    what = sys.argv[1]
    code = sys.argv[2].encode()
    if what == "scramble":
        print(scramble(code, bytes.fromhex(sys.argv[4]), int(sys.argv[3])).hex())
    elif what == "password":
        joined = (sys.argv[4] + sys.argv[3]).encode()
        digest = hashlib.sha1(joined).digest()
        scrambled = scramble(code, digest, 0)
        print("joined text:      ", joined.decode())
        print("sha-1:            ", digest.hex())
        print("scrambled, mode 0:", scrambled.hex())
        print("password:         ", scrambled.hex().upper()[:8])
    elif what == "otp":
        plain = sys.argv[3].encode()
        scrambled = scramble(code, plain, 0)
        print("bytes:            ", plain.hex())
        print("scrambled, mode 0:", scrambled.hex())
        print("restored, mode 1: ", scramble(code, scrambled, 1).decode())


if __name__ == "__main__":
    main()
