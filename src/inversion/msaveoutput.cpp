// Per-iteration result stores: what the result and matrix files need after the
// inversion has moved on.
#include "inversion/msaveoutput.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <typeinfo>

#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/voxel_hooks.hpp"

namespace MSAVEOUTPUT {

// Entry k belongs to iteration k, the same index as column k of MPar and FData.
std::vector<std::unique_ptr<MNORM::TNORM>> Norms;
TDENSESTORE MPar{false, 0, 0, 0, {}};
TDENSESTORE FData{false, 0, 0, 0, {}};
std::optional<std::vector<double>> MCon, AnaC, AnaUC;
TDENSESTORE MCovC, MCovUC, MRes, GLast;
// Set to true, it makes the next save_matrix call take its out-of-memory path once; that call
// clears it.
bool FailNextMatrixAllocation = false;

namespace {

void check_index(int k, int last, const char* routine) {
  // An index may replace a stored entry or append the next one, but not leave a gap: with three
  // entries last is 2 and k = 0..3 passes.
  if (k < 0 || k > last + 1)
    MERROR::FATALEXIT(std::string("Fatal Error: Index out of range in subroutine ") + routine + ".");
}

// The iteration and vector stores stop the run when memory runs out.
template <class F>
void or_out_of_memory(F&& f) {
  try {
    f();
  } catch (const std::bad_alloc&) { MERROR::FATALEXIT(MARRAYS::kReallocMessage); }
}

// The new record takes the dynamic kind of r, since a plain record could not hold the DC/IP
// fields.
std::unique_ptr<MNORM::TNORM> record_like(const MNORM::TNORM& r) {
  if (dynamic_cast<const MNORM::TNORMDCIP*>(&r) != nullptr) return std::make_unique<MNORM::TNORMDCIP>();
  return std::make_unique<MNORM::TNORM>();
}

// MCOPYTNORMDCIP when both are DC/IP records, else MCOPYTNORM.
void copy_record(MNORM::TNORM& target, const MNORM::TNORM& source) {
  auto* td = dynamic_cast<MNORM::TNORMDCIP*>(&target);
  const auto* sd = dynamic_cast<const MNORM::TNORMDCIP*>(&source);
  if (td != nullptr && sd != nullptr) MNORM::MCOPYTNORMDCIP(*td, *sd);
  else MNORM::MCOPYTNORM(target, source);
}

void save_column(TDENSESTORE& s, std::span<const double> v, int n, int k, const char* routine) {
  check_index(k, s.last(), routine);
  or_out_of_memory([&] {
    // Index 0 starts a new store and fixes its row count; every later column must have the same n.
    if (k == 0) s = TDENSESTORE{true, std::max(n, 0), 1, 0, {}};
    // A store never allocated, or without columns, has no rows.
    const int rows = s.Allocated && s.Cols > 0 ? s.Rows : 0;
    if (n != rows)
      MERROR::FATALEXIT(std::string("Fatal Error: Array dimensions wrong in subroutine ") + routine + ".");
    s.Cols = k + 1;  // columns 0..k: the earlier ones stay where they are
    // Values are column-major with a fixed row count, so resizing leaves the earlier columns in
    // place and cuts those after k: saving k = 2 into five columns leaves three.
    s.Values.resize(static_cast<std::size_t>(rows) * s.Cols);
    std::copy(v.begin(), v.begin() + n, s.Values.begin() + static_cast<std::ptrdiff_t>(k) * rows);
  });
}

void save_vector(std::optional<std::vector<double>>& s, std::span<const double> v, int n) {
  or_out_of_memory([&] {
    // The old vector is released before the new one is allocated, so v must not view the store
    // itself. With n at or below 0 the store is present but empty.
    s.reset();
    s.emplace(v.begin(), v.begin() + std::max(n, 0));
  });
}

// Unlike the iteration stores, a matrix that does not fit in memory does not stop the run: status
// becomes 1 and the store is left unallocated, so callers have to look at status.
void save_matrix(TDENSESTORE& s, std::span<const double> M, int rows, int cols, int& status) {
  s = TDENSESTORE{};
  const int r = std::max(rows, 0), c = std::max(cols, 0);
  status = 0;
  try {
    if (FailNextMatrixAllocation) {
      FailNextMatrixAllocation = false;
      throw std::bad_alloc();
    }
    // The element count is formed in 64 bits, as 50000 × 50000 exceeds a 32-bit int.
    s.Values.assign(M.begin(), M.begin() + static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(r) * c));
  } catch (const std::bad_alloc&) {
    s = TDENSESTORE{};
    status = 1;
    return;
  }
  s.Allocated = true;
  s.Rows = r;
  s.Cols = c;
}

}  // namespace

void SAVEITERATION(MNORM::TNORM& Norm, std::span<const double> Par, std::span<const double> FwdData, int NPar,
                   int NData, int k) {
  if (MVOXELVARIABLES::VoxelMode)
    voxel_hook(VoxelHooks.MVOXELUPDATEMODELMESHES, "MVOXELUPDATEMODELMESHES")(Par, 0);
  // Norm, parameters and response go in under the same k, which keeps the three stores aligned.
  // SAVENORM also updates the totals in the caller's Norm.
  SAVENORM(Norm, k);
  SAVEMODPAR(Par, NPar, k);
  SAVEFDATA(FwdData, NData, k);
}

void SAVENORM(MNORM::TNORM& R, int k) {
  check_index(k, static_cast<int>(Norms.size()) - 1, "SaveNorm");
  or_out_of_memory([&] {
    // Entry k and everything after it are dropped, so saving an iteration again replaces it. The
    // index check keeps k at or below the current size, so resize adds no null pointers for the
    // loop below to dereference.
    Norms.resize(static_cast<std::size_t>(k));
    // Entries of another kind than R (never made by the callers) keep their plain part.
    for (auto& e : Norms) {
      if (typeid(*e) == typeid(R)) continue;
      auto fresh = record_like(R);
      MNORM::MCOPYTNORM(*fresh, *e);
      e = std::move(fresh);
    }
    // The totals are computed in R before the copy, so the caller's record and the stored one
    // agree. The copy does not carry MaxDeviation, which stays 0 in the entry.
    MNORM::CALCTOTALNORM(R);
    auto entry = record_like(R);
    copy_record(*entry, R);
    Norms.push_back(std::move(entry));
  });
}

void SAVEMODPAR(std::span<const double> v, int n, int k) { save_column(MPar, v, n, k, "SaveModPar"); }
void SAVEFDATA(std::span<const double> v, int n, int k) { save_column(FData, v, n, k, "SaveFData"); }

void SAVEMCON(std::span<const double> v, int n) { save_vector(MCon, v, n); }
void SAVEVARIANCESC(std::span<const double> v, int n) { save_vector(AnaC, v, n); }
void SAVEVARIANCESUC(std::span<const double> v, int n) { save_vector(AnaUC, v, n); }

void SAVEMCOVC(std::span<const double> M, int n, int& status) { save_matrix(MCovC, M, n, n, status); }
void SAVEMCOVUC(std::span<const double> M, int n, int& status) { save_matrix(MCovUC, M, n, n, status); }
void SAVEMRES(std::span<const double> M, int n, int& status) { save_matrix(MRes, M, n, n, status); }
void SAVEG(std::span<const double> M, int rows, int cols, int& status) {
  save_matrix(GLast, M, rows, cols, status);
}

}  // namespace MSAVEOUTPUT
