// MSMAT value resets by bounds: stored values below, above or strictly inside
// an interval are replaced in place; the pattern never changes.
#include "sparse/msmat.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSMAT {

namespace {

// Finalises, then sets every stored value v with cond(v) (in column 0 only when
// first_col) to new_value. Each entry is tested once, against its old value.
template <class Cond>
void reset_values(TSPARSEMATCONTAINER& M, bool first_col, double new_value, Cond cond,
                  const char* operation) {
  detail::require_real(M, operation);
  SMATFINALIZE(M);
  const std::int64_t n = M.nnz;
  if (n < 1) return;
  double* v = M.Values.data();
  const int* ja = M.ColIdx.data();
  for (std::int64_t k = 0; k < n; ++k) {
    if (first_col && ja[k] != 0) continue;
    if (cond(v[k])) v[k] = new_value;
  }
}

}  // namespace

void SMATRESETVALSLT(TSPARSEMATCONTAINER& M, double Bound, double NewValue) {
  reset_values(
      M, false, NewValue, [=](double v) { return v < Bound; }, "SMatResetValsLT");
}

void SMATRESETVALSGT(TSPARSEMATCONTAINER& M, double Bound, double NewValue) {
  reset_values(
      M, false, NewValue, [=](double v) { return v > Bound; }, "SMatResetValsGT");
}

void SMATRESETVALSINTERVAL(TSPARSEMATCONTAINER& M, double LowBound, double HighBound, double NewValue) {
  reset_values(
      M, false, NewValue, [=](double v) { return LowBound < v && v < HighBound; }, "SMatResetValsInterval");
}

void SMATRESETVALSLTINFIRSTCOL(TSPARSEMATCONTAINER& M, double Bound, double NewValue) {
  reset_values(
      M, true, NewValue, [=](double v) { return v < Bound; }, "SMatResetValsLTInFirstCol");
}

void SMATRESETVALSGTINFIRSTCOL(TSPARSEMATCONTAINER& M, double Bound, double NewValue) {
  reset_values(
      M, true, NewValue, [=](double v) { return v > Bound; }, "SMatResetValsGTInFirstCol");
}

void SMATRESETVALSINTERVALINFIRSTCOL(TSPARSEMATCONTAINER& M, double LowBound, double HighBound,
                                     double NewValue) {
  reset_values(
      M, true, NewValue, [=](double v) { return LowBound < v && v < HighBound; },
      "SMatResetValsIntervalInFirstCol");
}

}  // namespace MSMAT
