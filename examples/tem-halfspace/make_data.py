#!/usr/bin/env python3
"""Writes sounding.tem: a central-loop sounding (a 20 m loop, the z receiver at its
centre) whose data are the closed form of a 100 ohm-m half-space.

The loop current of 1 A falls linearly to zero over 10 us (one ramp from
-1e-5 s to 0); no instrument filter. After a step-off the field at the centre
of a loop of radius a on a half-space of conductivity s falls as
(Ward & Hohmann 1988)

    -dh/dt = g(x) / (mu0 s a^3),   x = a sqrt(mu0 s / (4t)),
    g(x) = 3 erf(x) - (2/sqrt(pi)) x (3 + 2x^2) exp(-x^2)
         = (8/sqrt(pi)) * integral_0^x u^4 exp(-u^2) du,

and the ramp's response at a gate t after its end is the mean of -dh/dt over
[t, t + T], T the ramp length. g is summed as its power series (the closed
form loses digits to cancellation at small x) and the mean taken by 8-point
Gauss-Legendre quadrature. 16 gates, 5 per decade, from 1e-5 to 1e-2 s,
each with a relative STD of 5 %.

Run it in this folder: python3 make_data.py
"""

import math

RADIUS, RHO, RAMP = 20.0, 100.0, 1e-5
MU0 = 4e-7 * math.pi
GAUSS8 = [(0.1834346424956498, 0.3626837833783620), (0.5255324099163290, 0.3137066458778873),
          (0.7966664774136267, 0.2223810344533745), (0.9602898564975363, 0.1012285362903763)]


def g(x):
    total, term, n = 0.0, x ** 5 / 5.0, 0
    while abs(term) > 1e-18 * abs(total) or n < 2:
        total += term
        n += 1
        term = -term * x * x * (2 * n + 3) / (n * (2 * n + 5))
    return 8.0 / math.sqrt(math.pi) * total


def dhdt(t):
    sigma = 1.0 / RHO
    return g(RADIUS * math.sqrt(MU0 * sigma / (4.0 * t))) / (MU0 * sigma * RADIUS ** 3)


def ramp_response(t):
    mid, half = t + 0.5 * RAMP, 0.5 * RAMP
    return sum(0.5 * w * (dhdt(mid - half * u) + dhdt(mid + half * u)) for u, w in GAUSS8)


with open("sounding.tem", "w") as f:
    f.write("Central-loop sounding over 100 ohm-m: the data are the half-space closed form\n")
    f.write(" 12 3                          !SourceType (central loop), RxType (z)\n")
    f.write(" 0 0 0 0 0 0                   !Tx X, Y, Z, Rx X, Y, Z\n")
    f.write(" %g                            !LoopRadius (m)\n" % RADIUS)
    f.write(" 1 1 1                         !Inp, Out, Inv (1->dH/dt)\n")
    f.write(" 3 1                           !WaveFormType (user def.), NWaveForms\n")
    f.write(" 1 %.1E 0 1 0                !NSubWaves, T0, T1, A0, A1\n" % -RAMP)
    f.write(" 0                             !NFilters\n")
    for k in range(16):
        t = float("%.4E" % (1e-5 * 10.0 ** (k / 5.0)))  # the time as written
        f.write(" %.4E %.7E 5.00E-02 1 1\n" % (t, ramp_response(t)))
