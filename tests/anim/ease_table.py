#!/usr/bin/env python3
"""Computes the expected values of the thirty easing curves for EaseTest.cpp.

Written from the curve definitions, independently of the C++ code. Single-precision curves round
every operation to float32 (Python floats are doubles: one double operation on float32 inputs,
rounded to float32, equals the float32 operation). Double-precision curves compute in double with
pi = 3.141592653589793 and round the result once. Delta = to - from is always a float32 difference.

Run:  python3 tests/anim/ease_table.py > tests/anim/EaseTable.inc
"""
import functools
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


# float32 arithmetic helpers: each rounds its result
def add(a, b): return f32(a + b)
def sub(a, b): return f32(a - b)
def mul(*xs):
    r = xs[0]
    for x in xs[1:]:
        r = f32(r * x)
    return r


def c(x):  # a float literal in the single-precision curves
    return f32(x)


PI = 3.141592653589793


def single(fn):
    @functools.wraps(fn)
    def wrapped(frm, to, t):
        frm, to, t = f32(frm), f32(to), f32(t)
        return fn(frm, sub(to, frm), t, to)
    return wrapped


def double(fn):
    @functools.wraps(fn)
    def wrapped(frm, to, t):
        frm, to, t = f32(frm), f32(to), f32(t)
        r = fn(frm, sub(to, frm), t, to)
        return f32(r)
    return wrapped


def powi(x, n):
    return mul(*([x] * n))


@single
def Liner(f, D, t, to): return add(f, mul(D, t))
@single
def QuadIn(f, D, t, to): return add(f, mul(D, mul(t, t)))
@single
def QuadOut(f, D, t, to): return add(f, mul(D, mul(t, sub(2, t))))
@single
def QuadBoth(f, D, t, to):
    if t < 0.5:
        return add(f, mul(2, D, mul(t, t)))
    return add(f, mul(D, sub(mul(mul(2, t), sub(2, t)), 1)))
@single
def CubicIn(f, D, t, to): return add(f, mul(D, powi(t, 3)))
@single
def CubicOut(f, D, t, to): return add(f, mul(D, add(powi(sub(t, 1), 3), 1)))
@single
def CubicBoth(f, D, t, to):
    if t < 0.5:
        return add(f, mul(4, D, powi(t, 3)))
    return add(f, mul(D, add(mul(4, powi(sub(t, 1), 3)), 1)))
@single
def QuartIn(f, D, t, to): return add(f, mul(D, powi(t, 4)))
@single
def QuartOut(f, D, t, to): return add(f, mul(D, sub(1, powi(sub(t, 1), 4))))
@single
def QuartBoth(f, D, t, to):
    if t < 0.5:
        return add(f, mul(8, D, powi(t, 4)))
    return add(f, mul(D, sub(1, mul(8, powi(sub(t, 1), 4)))))
@single
def QuintIn(f, D, t, to): return add(f, mul(D, powi(t, 5)))
@single
def QuintOut(f, D, t, to): return add(f, mul(D, add(powi(sub(t, 1), 5), 1)))
@single
def QuintBoth(f, D, t, to):
    if t < 0.5:
        return add(f, mul(16, D, powi(t, 5)))
    return add(f, mul(D, add(mul(16, powi(sub(t, 1), 5)), 1)))


@double
def SineIn(f, D, t, to): return f + D * (1 - math.cos(t * PI / 2))
@double
def SineOut(f, D, t, to): return f + D * math.sin(t * PI / 2)
@double
def SineBoth(f, D, t, to): return f + (0.5 * D) * (1 - math.cos(t * PI))
@double
def ExpoIn(f, D, t, to):
    if t == 0:
        return f
    return f + D * 2.0 ** (10 * (t - 1))
@double
def ExpoOut(f, D, t, to):
    if t == 1:
        return to
    return f + D * (1 - 2.0 ** (-10 * t))
@double
def ExpoBoth(f, D, t, to):
    if t == 0:
        return f
    if t == 1:
        return to
    if t < 0.5:
        return f + (0.5 * D) * 2.0 ** (20 * t - 10)
    return f + (0.5 * D) * (2 - 2.0 ** (-20 * t + 10))
@double
def CircIn(f, D, t, to): return f + D * (1 - math.sqrt(1 - t * t))
@double
def CircOut(f, D, t, to): return f + D * math.sqrt((2 - t) * t)
@double
def CircBoth(f, D, t, to):
    if t < 0.5:
        return f + (0.5 * D) * (1 - math.sqrt(1 - 4 * t * t))
    u = 2 * t - 2
    return f + (0.5 * D) * (math.sqrt(1 - u * u) + 1)
@double
def ElasticIn(f, D, t, to):
    if t == 0:
        return f
    if t == 1:
        return to
    return f - D * 2.0 ** (10 * t - 10) * math.sin((3.33 * t - 3.58) * PI)
@double
def ElasticOut(f, D, t, to):
    if t == 0:
        return f
    if t == 1:
        return to
    return f + D * (2.0 ** (-10 * t) * math.sin((3.33 * t - 0.25) * PI) + 1)
@double
def ElasticBoth(f, D, t, to):
    if t == 0:
        return f
    if t == 1:
        return to
    phi = (4.45 * t - 2.475) * PI
    if t < 0.5:
        return f + 2.0 ** (20 * t - 10) * (-0.5 * D) * math.sin(phi)
    return f + D * (0.5 * 2.0 ** (-20 * t + 10) * math.sin(phi) + 1)


@single
def BackIn(f, D, t, to):
    return add(f, mul(D, mul(t, t), sub(mul(c(2.70158), t), c(1.70158))))
@single
def BackOut(f, D, t, to):
    d = sub(t, 1)
    return add(f, mul(D, add(mul(mul(d, d), add(mul(c(2.70158), d), c(1.70158))), 1)))
@single
def BackBoth(f, D, t, to):
    if t < 0.5:
        return add(f, mul(D, mul(t, t), sub(mul(c(14.379636), t), c(5.189818))))
    d = sub(t, 1)
    return add(f, mul(D, add(mul(mul(d, d), add(mul(c(14.379636), d), c(5.189818))), 1)))


def sq(x): return mul(x, x)


@single
def BounceOut(f, D, t, to):
    k = c(7.5625)
    if t < c(0.363636):
        return add(f, mul(D, k, mul(t, t)))
    for limit, centre, base in ((0.72727, 0.545454, 0.75), (0.909091, 0.818182, 0.9375)):
        if t < c(limit):
            return add(f, mul(D, add(mul(k, sq(sub(t, c(centre)))), c(base))))
    return add(f, mul(D, add(mul(k, sq(sub(t, c(0.954545)))), c(0.984375))))
@single
def BounceIn(f, D, t, to):
    for limit, a, b in ((0.636364, 1, 1), (0.27273, 0.454546, 0.25), (0.090909, 0.181818, 0.0625)):
        if t > c(limit):
            break
    else:
        a, b = 0.045455, 0.015625
    return add(f, mul(D, sub(c(b), mul(c(7.5625), sq(sub(c(a), t))))))
@single
def BounceBoth(f, D, t, to):
    k = c(3.78125)
    a = mul(2, t)
    if t < 0.5:
        for limit, centre, base in ((0.318182, 1, 0.5), (0.136365, 0.454546, 0.125),
                                    (0.045455, 0.181818, 0.03125), (-1, 0.045455, 0.007813)):
            if limit < 0 or t > c(limit):
                return add(f, mul(D, sub(c(base), mul(k, sq(sub(c(centre), a))))))
    for limit, centre, base in ((0.681818, 1, 0.5), (0.863635, 1.545454, 0.875),
                                (0.954546, 1.818182, 0.96875), (2, 1.954545, 0.992188)):
        if t < c(limit) or limit == 2:
            return add(f, mul(D, add(mul(k, sq(sub(a, c(centre)))), c(base))))


CURVES = [Liner, QuadIn, QuadOut, QuadBoth, CubicIn, CubicOut, CubicBoth, QuartIn, QuartOut,
          QuartBoth, QuintIn, QuintOut, QuintBoth, SineIn, SineOut, SineBoth, ExpoIn, ExpoOut,
          ExpoBoth, CircIn, CircOut, CircBoth, ElasticIn, ElasticOut, ElasticBoth, BackIn, BackOut,
          BackBoth, BounceOut, BounceIn, BounceBoth]
DOUBLE = {'SineIn', 'SineOut', 'SineBoth', 'ExpoIn', 'ExpoOut', 'ExpoBoth', 'CircIn', 'CircOut',
          'CircBoth', 'ElasticIn', 'ElasticOut', 'ElasticBoth'}
RANGES = [(0.0, 1.0), (-3.0, 5.0), (100.0, 20.5)]
TIMES = [0.0, 0.25, 0.5, 0.75, 1.0, 0.1, 0.42, 0.9]
# The Bounce breakpoints are decimals, not the fractions of 11 they stand for: sample half-way
# between each decimal and its fraction, where the two would pick different rows (whose values
# differ by about 1e-6 of the range there, so a wide range shows it).
BOUNCE_SPLITS = {
    'BounceOut': [(0.363636, 4 / 11), (0.72727, 8 / 11), (0.909091, 10 / 11)],
    'BounceIn': [(0.636364, 7 / 11), (0.27273, 3 / 11), (0.090909, 1 / 11)],
    'BounceBoth': [(0.318182, 3.5 / 11), (0.136365, 1.5 / 11), (0.045455, 0.5 / 11),
                   (0.681818, 7.5 / 11), (0.863635, 9.5 / 11), (0.954546, 10.5 / 11)],
}


def hexf(x):
    return float.hex(x) + 'f' if x != 0 else ('-0.0f' if math.copysign(1, x) < 0 else '0.0f')


def main():
    print('// Generated by tests/anim/ease_table.py; do not edit by hand.')
    print('// {type, from, to, t, expected, doublePrecision}')
    for index, curve in enumerate(CURVES):
        name = curve.__name__
        splits = [f32((d + q) / 2) for d, q in BOUNCE_SPLITS.get(name, [])]
        samples = [(r, t) for r in RANGES for t in TIMES + splits]
        samples += [((0.0, 1e6), t) for t in splits]
        for (frm, to), t in samples:
            value = curve(frm, to, t)
            print('{%d /*%s*/, %s, %s, %s, %s /*%.9g*/, %s},' % (
                index, name, hexf(f32(frm)), hexf(f32(to)), hexf(f32(t)), hexf(value), value,
                'true' if name in DOUBLE else 'false'))


if __name__ == '__main__':
    main()
