// Forward response of a magnetotelluric data set over a layered earth.
#pragma once

#include <span>

// Writes Fwr[0..n-1] for set iSet (its count n and first datum are taken
// from the set's record; NData is not read): per datum the apparent resistivity |Z|^2/(omega mu0)
// (Ohm m; kind 0) or the impedance phase atan2(Im Z, Re Z) + 180 degrees (kind
// 2) of the surface impedance Z = E/H of a plane wave. Model holds the NPar
// values: NLay = (NPar + 1)/2 resistivities (Ohm m, top down), then NLay - 1
// thicknesses (m); the earth is non-magnetic and without permittivity.
// Consecutive data whose frequencies agree to a relative 1e-5 share one
// impedance. Uses the calling thread's kernel state; InitFlag is not read.
void CALCMTD(std::span<double> Fwr, std::span<const double> Model, int NData, int NPar, int iSet,
             int& InitFlag);
