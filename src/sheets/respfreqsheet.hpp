// The response of all receivers of a range of data sets at one frequency: the
// range goes to the sheet solver (em1dsh.hpp) with every data set as one
// transmitter of one receiver, and each data set's six field components come
// back per ampere of its source, with the judgement whether the sheets matter
// at this frequency.
#pragma once

#include <complex>
#include <vector>

#include "model/colmajor.hpp"

namespace RESPFREQSHEET {

// Thread-private: while SheetRatioCheck is set, a solve whose secondary field
// reaches 1e-4 of the primary (real or imaginary part, component
// SheetComponent, at any receiver; a primary part of exactly 0 counts as 9999)
// sets SheetRespSignificant to 1. Nothing here sets it to 0.
extern thread_local bool SheetRatioCheck;
extern thread_local int SheetRespSignificant;

// The ratio test of one receiver: |Re S/Re P| or |Im S/Im P| at least 1e-4, a
// part of P that is exactly 0 counting as the ratio 9999.
bool sheets_significant(std::complex<double> S, std::complex<double> P);

// FieldAllRec (n, 6), n = DSetLast - DSetFirst + 1: row k the components Hx, Hy,
// Hz (A/m), Ex, Ey, Ez (V/m) of data set DSetFirst + k - 1 at Freq (Hz), per
// ampere of its source (loop 7 times its area, loops 12, 13 times pi SizeX^2,
// wire 8 times SizeX, wire 9 times SizeY): the secondary field alone with the
// run's variable background (SheetModelling), secondary plus primary otherwise.
// Data sets of another source type or size are solved apart, group by group in
// the order of their first data set; every group after the first takes the
// first group's factors. With MatA (and IPivA) given, UseMatA and the two go to
// the first group's solve as the solver takes them. Reads the records of
// initfrequencysheetresponse.hpp only.
void TKFSHEETSALLREC(double Freq, int DSetFirst, int DSetLast,
                     model_arrays::ColMajor<std::complex<double>, 2>& FieldAllRec, bool UseMatA = false,
                     std::vector<std::complex<double>>* MatA = nullptr, std::vector<int>* IPivA = nullptr);

}  // namespace RESPFREQSHEET
