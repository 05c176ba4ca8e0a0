// Frequency-domain (FEM) soundings: the forward response of a FEM data set and
// the conversion of a computed field into the quantity a datum is given in.
#pragma once

#include <complex>
#include <span>

#include "forward/transforms/function_ref.hpp"

struct TKERNELSTATE;
struct TSOURCESTATE;

// Writes Fwr[0..n-1], n the set's count, for FEM data set iSet and the model
// parameters Model (model types 5 and 501: the transmitter altitude first; then
// the layer resistivities (Ohm m), then the thicknesses (m)); NData and
// InitFlag are not read. Per datum: the field of its source type (SType 3
// vertical magnetic, 4, 5 horizontal electric, 6 vertical electric dipole, 7
// rectangular loop, 8, 9 grounded wire, 12 central loop, 13 circular loop, 72
// polygon loop) at its frequency and receiver component, the secondary field
// for the dipoles, times the transfer function of the datum's instrument
// filter (index 0: none), converted by CONVERTFEMDATA. Consecutive data of one
// filter, frequency (relative 1e-3) and source share one evaluation: a
// component twice (two transforms) and its horizontal partner (Hx with Hy, Ex
// with Ey). A frequency change sets NewModel. Model types 5 and 501 put the
// transmitter at -altitude and keep the file's vertical offset of the
// receiver. Uses the calling thread's records. Fatal (level 1): another source
// type ("Source type not implemented in subroutine CalcFEM").
void CALCFEM(std::span<double> Fwr, std::span<const double> Model, int NData, int NPar, int iSet,
             int& InitFlag);

// A datum that is a magnetic field value in A/m, H, or in tesla, B = mu0 H, by
// the set's input or output transform (0 H, 2 B): the amplitude, real and
// imaginary part (data-type ids 1, 3, 4) of a magnetic receiver (RxType 1-3).
// The other ids are ratios or angles and the electric components no field H.
constexpr bool is_b_convertible(int code, int rxtype) {
  return (code == 1 || code == 3 || code == 4) && rxtype >= 1 && rxtype <= 3;
}

namespace fem_detail {
using cd = std::complex<double>;
// One field evaluation of the source type in F.SType: F1 the x (or vertical)
// component, F2 the y component.
using TFIELD = FunctionRef<void(TKERNELSTATE&, TSOURCESTATE&, double Freq, cd& F1, cd& F2, bool& NewGeom)>;
// The evaluation CALCFEM uses: the source-field member of the source type.
void fem_field(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom);
// CALCFEM on the given records with the given evaluation.
void calc_fem(TKERNELSTATE& S, TSOURCESTATE& F, std::span<double> Fwr, std::span<const double> Model,
              int NPar, int iSet, TFIELD field);
}  // namespace fem_detail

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
