#!/usr/bin/env python3
"""Writes exact_diode_curves.csv: single-diode J-V curves solved to 60 digits, for the diode fit's tests.

J = J0 (exp((V - J Rs) / (n Vt)) - 1) + (V - J Rs) / Rsh - Jph, in A/cm2, V, ohm cm2, at 25 C.
24 cells drawn once (n 1.0-2.5, J0 1e-15-1e-7 A/cm2, Rs 0.1-30 and Rsh 50-1e6 ohm cm2, log-uniform
but n), each under light and in the dark, 201 points from -0.2 V to 0.2 V beyond the cell's Voc.
Run it from this folder; the file it writes is the tests' data, kept as it is."""
import csv
import random
from decimal import Decimal, getcontext

getcontext().prec = 60
VT = Decimal("8.617333262e-5") * (Decimal("25") + Decimal("273.15"))


def current(v, n, j0, rs, rsh, jph):
    a = n * VT

    def f(j):
        u = v - j * rs
        return j0 * ((u / a).exp() - 1) + u / rsh - jph - j

    # f falls as J grows: bracket the root, then Newton's steps kept inside the bracket.
    lo, hi = -jph - 1, -jph + 1
    while f(hi) > 0:
        hi = hi * 2 + 1
    while f(lo) < 0:
        lo = lo * 2 - 1
    j = (lo + hi) / 2
    for _ in range(400):
        value = f(j)
        if value == 0:
            return j
        if value > 0:
            lo = j
        else:
            hi = j
        u = v - j * rs
        slope = -j0 * rs / a * (u / a).exp() - rs / rsh - 1
        step = j - value / slope
        j = step if lo < step < hi else (lo + hi) / 2
        if hi - lo < Decimal("1e-45") * (abs(j) + Decimal("1e-30")):
            break
    return j


def open_circuit(n, j0, rs, rsh, jph):
    lo, hi = Decimal(0), Decimal(5)
    for _ in range(80):
        mid = (lo + hi) / 2
        if current(mid, n, j0, rs, rsh, jph) < 0:
            lo = mid
        else:
            hi = mid
    return lo


def main():
    draw = random.Random(46)
    with open("data/exact_diode_curves.csv", "w", newline="") as out:
        rows = csv.writer(out)
        rows.writerow(["cell", "dark", "n", "j0", "rs", "rsh", "jph", "voltage", "density"])
        for cell in range(24):
            n = Decimal(repr(round(draw.uniform(1.0, 2.5), 3)))
            j0 = Decimal("%.3g" % 10 ** draw.uniform(-15, -7))
            rs = Decimal("%.3g" % 10 ** draw.uniform(-1, 1.477))
            rsh = Decimal("%.3g" % 10 ** draw.uniform(1.699, 6))
            jph = Decimal("%.3g" % draw.uniform(0.015, 0.025))
            top = max(open_circuit(n, j0, rs, rsh, jph) + Decimal("0.2"), Decimal("0.6"))
            for dark in (0, 1):
                for i in range(201):
                    # The voltage as the double the file keeps, so that each point is exact as read.
                    v = Decimal(float(Decimal("-0.2") + (top + Decimal("0.2")) * i / 200))
                    j = current(v, n, j0, rs, rsh, Decimal(0) if dark else jph)
                    rows.writerow([cell, dark, n, j0, rs, rsh, 0 if dark else jph, "%.17g" % v, "%.17g" % j])


if __name__ == "__main__":
    main()
