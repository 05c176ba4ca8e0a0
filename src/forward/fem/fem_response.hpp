// Frequency-domain (FEM) soundings: conversion of a computed field into the
// quantity a datum is given in.
#pragma once

#include <complex>

struct TKERNELSTATE;

// Converts the field F of one datum into the data transform `code`:
//   0 apparent resistivity 1/sigma_a and 7 apparent conductivity sigma_a by the
//     low-induction-number formula sigma_a = 4 Im(F/P)/(Omega mu0 r^2) (|sigma_a|
//     for an x receiver), 1 |F|, 2 phase of F in degrees, 3 Re F, 4 Im F,
//   5 Re(F/P) 10^6 and 6 Im(F/P) 10^6 (ppm of the free-space field; with
//     `subtractPrimary` F - P takes the place of F).
// P is the free-space field of a unit dipole of source type SType (1, 2
// horizontal magnetic along x, y; 3 vertical magnetic, taken as its vertical
// component; 6 vertical electric) at the receiver component RxType of the
// kernel state, for its positions and Omega; r the transmitter-receiver
// distance. A code outside 0..7 leaves `out` unchanged. Fatal (level 1): a
// source without a free-space field for codes 0, 5, 6, 7, and a NaN result
// (a free-space field of zero).
void CONVERTFEMDATA(std::complex<double> F, int code, int SType, double& out, bool subtractPrimary);
void CONVERTFEMDATA(TKERNELSTATE& S, std::complex<double> F, int code, int SType, double& out,
                    bool subtractPrimary);
