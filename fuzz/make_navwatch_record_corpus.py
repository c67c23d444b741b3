#!/usr/bin/env python3
"""Writes the seed inputs of navwatch_record_fuzz into fuzz/corpus/navwatch_record/.

An input is a sequence of datagrams: their bytes one after the other from the front, and
one length byte per datagram from the back (the last byte is the first datagram's length).
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'corpus', 'navwatch_record')


def record(has_fix, is_stable, padding, times, floats):
    return struct.pack('<BB6s3Q6f', has_fix, is_stable, padding, *times, *floats)


def seed(*datagrams):
    return b''.join(datagrams) + bytes(len(d) for d in reversed(datagrams))


ramp = record(1, 0, bytes(6), (1400000000700, 7, 1700000000070000000), (1.75, 0.5, -0.25, 52.1, 4.9, 100.5))
edges = record(255, 255, b'\xff' * 6, (2**63, 2**64 - 1, 2**63 + 5),
               (math.nan, math.inf, -math.inf, 3.4028234663852886e38, -0.0, 1e-45))
seeds = {
    'record_56': seed(ramp),
    'short_20': seed(bytes(range(20))),
    'long_200': seed(ramp + bytes(range(144))),
    'edge_values': seed(edges),
    'long_then_short': seed(edges + bytes(10), bytes(range(55)), ramp),
    'empty_datagram': seed(b''),
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
