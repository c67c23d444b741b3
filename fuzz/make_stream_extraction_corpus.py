#!/usr/bin/env python3
"""Writes the seed inputs of stream_extraction_fuzz into fuzz/corpus/stream_extraction/.

An input is the PRI length (2 bytes little-endian: 4113 + value mod 5000) and the CIP length
(2 bytes: 4096 + value mod 16000), then a series of requests: kind byte (0 INIT_PRI_UAS,
1 GET_UAS_CIP, 2 INIT_PRI_WX, 3 GET_WX_CIP), a count byte (mod 13) of datagrams that arrive first,
and one recipe per datagram (0 ramp; 1 zeros; 2 start16 length8: ramp with a run of zeros;
3 n bytes: raw).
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
    assert len(recipes) < 13
    return bytes([kind]) + bytes([len(recipes)]) + b''.join(recipes)


def lengths(pri, cip):
    return struct.pack('<HH', pri - 4113, cip - 4096)


def ramps(n):
    return [RAMP] * n


seeds = {
    # PRIs that span two datagrams: a UAS marker block at sample 32 of datagram 6, then two
    # CIPs of a little over two datagrams each.
    'uas_pri_then_cips': lengths(6672, 9000) + request(0, *ramps(6), gap(32, 16), *ramps(4))
    + request(1, *ramps(3)) + request(1, *ramps(3)),
    # The marker block at sample 4000; a PRI and a CIP of one datagram and a few samples.
    'uas_marker_4000': lengths(4113, 4100) + request(0, gap(4000, 16), *ramps(2)) + request(1, *ramps(2)),
    # A weather marker across a datagram boundary, then a CIP that times out part way.
    'wx_marker_across': lengths(5000, 20000) + request(2, *ramps(4), gap(4094, 2), gap(0, 2), *ramps(3))
    + request(3, *ramps(2)),
    # No marker in four PRIs of stream: the PRI request gives up.
    'uas_no_marker': lengths(5000, 4096) + request(0, *ramps(4)) + request(1, *ramps(3)),
    # Silence: a CIP before anything arrived, a PRI cut short in its discard.
    'silence': lengths(9112, 20095) + request(1) + request(0, *ramps(3)) + request(3),
    # Zeros everywhere and raw bytes: markers at once, odd values.
    'zeros_and_raw': lengths(4200, 6000) + request(2, *([ZEROS] * 6), raw(b'\x00\x00\x01\x80'), *ramps(2))
    + request(0, *([ZEROS] * 4), raw(b'\xff'), raw(b''), *ramps(3)) + request(1, raw(b'\x00\x01\x02')),
}

os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
