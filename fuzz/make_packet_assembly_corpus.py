#!/usr/bin/env python3
"""Writes the seed inputs of packet_assembly_fuzz into fuzz/corpus/packet_assembly/.

The target reads its script with FuzzedDataProvider, whose integer reads take bytes from the
back of the input, most significant first. A seed is therefore written as the values in the
order the target reads them, each as its bytes, and the whole reversed.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'corpus', 'packet_assembly')

DATAGRAM, BURST, INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX, GET_WX_CIP, JUMP = range(7)
EXACT, SHORT_BY_ONE, LONG_BY_ONE, ANY_LENGTH = range(4)


def u(value, size):
    return list(value.to_bytes(size, 'big'))


def seq(first):
    return u(first, 4)


def geometry(pri=4, uas_packets=4, navigation=1, wx_packets=3, wx_extra=1, warm_up=2, discard=3):
    """Each value as the target's range reads it (one byte each); the target's PRI is pri
    samples, its packet two PRIs, its weather CIP wx_packets packets and wx_extra samples."""
    return [pri - 1, uas_packets - 1, navigation - 1, wx_packets - 1, wx_extra - 1, warm_up - 1, discard - 1]


def burst(count, step=1, seed=1):
    out = [BURST, count - 1]
    out += [1] if step == 1 else [0] + u(step, 4)
    return out + u(seed, 2)


def datagram(kind, seed=7, length=None):
    out = [DATAGRAM, kind]
    if kind == ANY_LENGTH:
        out += u(length, 2)
    return out + u(seed, 2)


def seed(*values):
    flat = [b for v in values for b in v]
    return bytes(reversed(flat))


U, C, W, X = [INIT_PRI_UAS], [GET_UAS_CIP], [INIT_PRI_WX], [GET_WX_CIP]
seeds = {
    'uas_session': seed(geometry(), seq(1000), burst(20), burst(20), U, C, C),
    'wx_session': seed(geometry(wx_extra=8), seq(5), burst(6), burst(8, seed=9), W, X, X, burst(10), X, X, X),
    'wx_split_packets': seed(geometry(pri=3, wx_packets=2, wx_extra=5, discard=1), seq(40), burst(24),
                             W, X, X, X, X, X, X),
    'wrong_lengths': seed(geometry(), seq(1), datagram(SHORT_BY_ONE), datagram(EXACT), datagram(LONG_BY_ONE),
                          datagram(ANY_LENGTH, length=0), datagram(ANY_LENGTH, length=65507),
                          datagram(ANY_LENGTH, length=27840), U, W),
    'gaps_and_jumps': seed(geometry(uas_packets=8, navigation=5), seq(4294967200), burst(12, step=3),
                           [JUMP] + u(4294967290, 4), burst(10), burst(6, step=4294967295), U, C, U),
    'kept_then_other_requests': seed(geometry(uas_packets=2), seq(300), burst(3), C, burst(20), W, C, C, C),
    'time_outs': seed(geometry(uas_packets=6), seq(77), X, W, burst(5), W, X, burst(4), C, burst(10), C, U),
}

os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
print(f'{len(seeds)} seeds in {OUT}')
