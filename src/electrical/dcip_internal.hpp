// Pieces shared by the one-dimensional DC/IP and spectral IP forwards.
#pragma once

#include <complex>
#include <span>

#include "electrical/mipspacefrequencyresponse.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "model/mtmodid.hpp"

namespace dcip {

// Nearest integer, halves away from zero.
int nint(double v);

// This thread's copy of model MSet's descriptor with Model attached (the
// shared descriptor is neither read through its view nor written).
MTMODID::TMODIDEXTENDED& model_of(int MSet, std::span<const double> Model);
// The copy as the last model_of left it.
MTMODID::TMODIDEXTENDED& attached_model();

// The allocation's failure: "Error # e in definition of <table> index limits
// in DSet ISet in subroutine mIPAllocateSFMatrix." (list-directed).
[[noreturn]] void allocation_failure(const char* table, int e, int ISet);

// NLay and Thick of the kernel state from the model's thicknesses; topLayer
// puts a zero-thickness layer 1 above them (electrodes at depth).
void load_thicknesses(TKERNELSTATE& S, const MTMODID::TMODIDEXTENDED& id, std::span<const double> Model,
                      bool topLayer);

// The surface kernel of KDCIP for the state's earth.
std::complex<double> surface_kernel(const TKERNELSTATE& S, double lambda);
// TKDCIP for datum R.CurDatum of model `id` (fills the column on first use).
std::complex<double> surface_value(TKERNELSTATE& S, MIPSPACEFREQUENCYRESPONSE::TIPRECORD& R,
                                   const MTMODID::TMODIDEXTENDED& id, double Freq, int Column);
// The pair evaluation of electrodes at depth for datum R.CurDatum at Freq.
std::complex<double> pair_value(TKERNELSTATE& S, MIPSPACEFREQUENCYRESPONSE::TIPRECORD& R,
                                const MTMODID::TMODIDEXTENDED& id, double Freq);

// Geometric factor of DC/IP datum d of set ISet (2 pi, or 4 pi with the depths
// of ElectrodeZ for source type 274).
double geometric_factor(int ISet, int d);

}  // namespace dcip
