#!/usr/bin/env python3
"""Writes the seed inputs of stream_extraction_fuzz into fuzz/corpus/stream_extraction/.

An input is a series of requests: kind byte (0 INIT_PRI_UAS, 1 GET_UAS_CIP, 2 INIT_PRI_WX,
3 GET_WX_CIP), a 2-byte little-endian count of datagrams that arrive first, and one recipe
per datagram (0 ramp; 1 zeros; 2 start16 length8: ramp with a run of zeros; 3 n bytes: raw).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'corpus', 'stream_extraction')

RAMP, ZEROS = b'\x00', b'\x01'


def gap(start, length):
    return b'\x02' + struct.pack('<HB', start, length)


def raw(data):
    return b'\x03' + bytes([len(data)]) + data


def request(kind, *recipes):
    return bytes([kind]) + struct.pack('<H', len(recipes)) + b''.join(recipes)


def ramps(n):
    return [RAMP] * n


seeds = {
    # A UAS marker block at sample 32 of datagram 6, then two CIPs' worth of stream.
    'uas_pri_then_cips': request(0, *ramps(6), gap(32, 16), *ramps(8)) + request(1, *ramps(261))
    + request(1, *ramps(262)),
    # The worked example: the marker block at sample 4000.
    'uas_marker_4000': request(0, *ramps(5), gap(4000, 16), *ramps(4)) + request(1, *ramps(10)),
    # A weather marker across a datagram boundary, then a CIP that times out part way.
    'wx_marker_across': request(2, *ramps(14), gap(4094, 2), gap(0, 2), *ramps(6)) + request(3, *ramps(300)),
    # No marker in four PRIs of stream: the PRI request gives up.
    'uas_no_marker': request(0, *ramps(20)) + request(1, *ramps(3)),
    # Silence: a CIP before anything arrived, a PRI cut short in its discard.
    'silence': request(1) + request(0, *ramps(3)) + request(3),
    # Zeros everywhere and raw bytes: markers at once, odd values.
    'zeros_and_raw': request(2, *([ZEROS] * 16), raw(b'\x00\x00\x01\x80'), *ramps(4))
    + request(0, *([ZEROS] * 9), raw(b'\xff'), raw(b''), *ramps(3)) + request(1, raw(b'\x00\x01\x02')),
}

os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
