// Array shapes shared by the sheet field routines.
//
// Receiver fields: one complex array per component, extent (LdFreq, LdTx, LdRx),
// indexed (frequency slot, source, receiver), 1-based; components by their
// RxType codes 1 Hx, 2 Hy, 3 Hz (A/m), 4 Ex, 5 Ey, 6 Ez (V/m).
// Cell fields of one source (ESheet): LdCell rows, column 1 along strike and
// column 2 down dip (sheet frame), row c = cell number c.
#pragma once

#include <array>
#include <complex>

#include "model/colmajor.hpp"

namespace sheets {

using RxFieldArray = model_arrays::ColMajor<std::complex<double>, 3>;

struct TRXFIELDS {
  std::array<RxFieldArray, 6> C;  // Hx, Hy, Hz, Ex, Ey, Ez
  RxFieldArray& operator[](int rxtype) { return C[rxtype - 1]; }
  const RxFieldArray& operator[](int rxtype) const { return C[rxtype - 1]; }
  // Every component sized (LdFreq, LdTx, LdRx) and zeroed.
  void assign(int ldFreq, int ldTx, int ldRx) {
    for (auto& a : C) a.assign({ldFreq, ldTx, ldRx});
  }
};

// Column-major (LdCell, 2) block of a caller's cell-field array, 1-based.
struct TCELLFIELDS {
  std::complex<double>* Data = nullptr;
  int LdCell = 0;
  std::complex<double>& operator()(int c, int k) const { return Data[(k - 1) * LdCell + (c - 1)]; }
};

}  // namespace sheets
