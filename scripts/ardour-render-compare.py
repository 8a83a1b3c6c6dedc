#!/usr/bin/python3
"""Compares an export with the reference export: NaN samples, the shift that makes them equal
(from the first full cycle on), and the samples that differ unshifted. Prints one line."""
import array, math, struct, sys

def read(path):
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:4] == b'RIFF' and data[8:12] == b'WAVE'
    pos, channels, bits, fmt, samples = 12, 0, 0, 0, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt, channels = struct.unpack('<HH', body[:4])
            bits = struct.unpack('<H', body[14:16])[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack('<H', body[24:26])[0]
        elif cid == b'data':
            assert fmt == 3 and bits == 32, (fmt, bits)
            samples = array.array('f')
            samples.frombytes(body[:len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    return channels, samples

rc, ref = read(sys.argv[1])
oc, out = read(sys.argv[2])
assert rc == oc == 2
frames = min(len(ref), len(out)) // 2
nan = sum(1 for x in out if math.isnan(x))
nanAt = [i for i, x in enumerate(out) if math.isnan(x)][:5]
start = 2048
def mismatches(shift):
    bad = 0
    for i in range(start, frames - 4096):
        j = i - shift
        if out[2 * i] != ref[2 * j] or out[2 * i + 1] != ref[2 * j + 1]:
            bad += 1
    return bad
bad0 = mismatches(0)
shift = 0 if bad0 == 0 else None
if shift is None:
    probe = 200000
    value = ref[2 * probe]
    for s in range(-4096, 4097):
        if out[2 * (probe + s)] == value and mismatches(s) == 0:
            shift = s
            break
def differing(shift):
    """Per channel: the stretches (first frame, last frame, frames that differ) where the export
    is not the reference shifted by shift, gaps under a cycle joined."""
    result = []
    for ch in range(2):
        runs = []
        for i in range(start, frames - 4096):
            if out[2 * i + ch] != ref[2 * (i - shift) + ch]:
                if runs and i - runs[-1][1] <= 1024:
                    runs[-1][1] = i
                    runs[-1][2] += 1
                else:
                    runs.append([i, i, 1])
        result.append([tuple(r) for r in runs[:6]] + (['...'] if len(runs) > 6 else []))
    return result
line = 'nan=%d nanAt=%s shift=%s mismatches0=%d frames=%d' % (nan, [(i // 2, i % 2) for i in nanAt], shift, bad0, frames)
if shift is None:
    # Partly wrong: where, against the unshifted reference, per channel.
    line += ' differing=%s' % differing(0)
print(line)
