// Helicopter frequency-domain (HEM) soundings: the forward response of a HEM
// data set.
#pragma once

#include <span>

#include "forward/fem/fem_response.hpp"

// Writes Fwr[0..n-1], n the set's count, for HEM data set iSet and the model
// parameters Model of the set's model (its descriptor in MMODEL::Mod gives the
// layer count and, for the non-legacy types, the layer functions); NData and
// Work are not read. Per datum: the secondary field of the magnetic dipole of
// its source type (1, 2 horizontal along x, y; 3 vertical) at the receiver
// coil, placed at the datum's separation along x, for its receiver component,
// converted by CONVERTFEMDATA. Consecutive data of one frequency and
// separation (relative 1e-3), receiver and source share one evaluation.
// Model types 5 and 501 put the transmitter at -altitude (the first
// parameter) and keep the file's vertical offset of the receiver. A change of
// frequency or separation sets NewModel; frequency-dependent model types get
// their layers at every new frequency. Uses the calling thread's records.
// Fatal (level 1): another source type.
void CALCHEM(std::span<double> Fwr, std::span<const double> Model, int NData, int NPar, int iSet, int& Work);

// True when b = 0 or |1 - a/b| < 0.001 (b the reference).
bool CHECKNEXTFREQ(double a, double b);

namespace fem_detail {
// The evaluation CALCHEM uses: TKFHMD or TKFVMD without the direct field.
void hem_field(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom);
// CALCHEM on the given records with the given evaluation.
void calc_hem(TKERNELSTATE& S, TSOURCESTATE& F, std::span<double> Fwr, std::span<const double> Model,
              int iSet, TFIELD field);
}  // namespace fem_detail
