// Matrix file: the stores behind a result as dense text tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "inversion/memstd.hpp"
#include "inversion/mmakeg.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/output/result_file.hpp"
#include "inversion/output/result_file_internal.hpp"
#include "model/mmodel.hpp"
#include "numerics/normal_equations.hpp"
#include "sparse/msmat.hpp"

namespace MOUTPUTEMO {

namespace {

constexpr int kMatrixUnit = 12;
constexpr int kMaxValuesPerLine = 100000;

void write_store(int Unit, const MSAVEOUTPUT::TDENSESTORE& M, const std::string& title) {
  if (M.Allocated) WRITEMATRIX(Unit, M.Values, M.Rows, M.Cols, title);
}

// The covariance store scaled to correlations, on a copy.
void write_normalised(int Unit, const MSAVEOUTPUT::TDENSESTORE& M, const std::string& title) {
  if (!M.Allocated) return;
  std::vector<double> c = M.Values;
  MATGNORMAL(c.data(), M.Rows);
  WRITEMATRIX(Unit, c, M.Rows, M.Rows, title);
}

void write_vector(int Unit, const std::optional<std::vector<double>>& v, const std::string& title) {
  if (v) WRITEMATRIX(Unit, *v, static_cast<int>(v->size()), 1, title);
}

// Bytes of one table: title and dimensions lines, 15 characters a value and a
// line end a row (and one more per 100000 values).
double table_bytes(double rows, double cols) {
  return 100.0 + rows * (15.0 * cols + 1.0 + std::floor(std::max(cols - 1.0, 0.0) / kMaxValuesPerLine));
}

double store_bytes(const MSAVEOUTPUT::TDENSESTORE& M, int copies = 1) {
  return M.Allocated ? copies * table_bytes(M.Rows, M.Cols) : 0.0;
}

constexpr double kNoticeBytes = 1024.0 * 1024.0 * 1024.0;

}  // namespace

double matrix_file_bytes() {
  namespace S = MSAVEOUTPUT;
  double bytes = store_bytes(S::MPar) + store_bytes(S::FData) + store_bytes(S::MRes) +
                 store_bytes(S::MCovC, 2) + store_bytes(S::MCovUC, 2);
  if (S::GLast.Allocated) bytes += table_bytes(MMAKEG::G.nRows, MMAKEG::G.nCols);
  if (MSMAT::SMATEXISTS(MEMSTD::B)) bytes += table_bytes(MEMSTD::B.nRows, MEMSTD::B.nCols);
  if (S::AnaC) bytes += table_bytes(double(S::AnaC->size()), 1.0);
  if (S::AnaUC) bytes += table_bytes(double(S::AnaUC->size()), 1.0);
  return bytes;
}

void WRITEMATRIX(int Unit, std::span<const double> A, int NRows, int NCols, const std::string& Title) {
  units::write_line(Unit, trimmed(Title));
  units::write_line(Unit, ffmt::I(NRows, 13) + ffmt::I(NCols, 13));
  std::string line;
  for (int i = 0; i < NRows; ++i) {
    line.clear();
    for (int j = 0; j < NCols; ++j) {
      if (j > 0 && j % kMaxValuesPerLine == 0) {
        units::write_line(Unit, line);
        line.clear();
      }
      ffmt::append_ES_lettered(
          line,
          A[static_cast<std::size_t>(j) * static_cast<std::size_t>(NRows) + static_cast<std::size_t>(i)], 15,
          8, 1);
    }
    units::write_line(Unit, line);
  }
}

void WRITEEMM() {
  namespace S = MSAVEOUTPUT;
  const std::string name = NEWEXT1(trimmed(MMODEL::Mod->ModelFile), ".emm");
  // The tables grow with the square of the parameters: a user should learn the
  // size of a very large file before the disk fills.
  if (const double bytes = matrix_file_bytes(); bytes > kNoticeBytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%.2f", bytes / kNoticeBytes);
    const std::string notice = "   Matrix file " + name + " will take about " + size + " GB";
    units::write_line(MERROR::LogUnit, notice);
    if (MERROR::LogUnit != units::kConsole) units::write_line(units::kConsole, notice);
  }
  if (!units::open_staged(kMatrixUnit, name)) MERROR::FATALEXIT("Error opening matrix file " + name, 1);
  WRITEEMOHEADER(kMatrixUnit);
  write_store(kMatrixUnit, S::MPar, "Model parameters (MPar), 0..NIte");
  write_store(kMatrixUnit, S::FData, "Forward data (FData), 0..NIte");
  if (S::GLast.Allocated) MSMAT::SMATWRITE(kMatrixUnit, MMAKEG::G, "G matrix (Jacobian), last iteration");
  if (MSMAT::SMATEXISTS(MEMSTD::B)) {
    MSMAT::SMATWRITE(kMatrixUnit, MEMSTD::B, "B matrix (BtCc-1B), last iteration");
  } else {  // no constraint matrix built: an empty table
    units::write_line(kMatrixUnit, "B matrix (BtCc-1B), last iteration");
    units::write_line(kMatrixUnit, ffmt::I(0, 8) + ffmt::I(0, 8));
  }
  write_store(kMatrixUnit, S::MRes, "Model resolution matrix, coupled parameters (MRes)");
  write_store(kMatrixUnit, S::MCovC, "Model covariance matrix, coupled parameters (MCovC)");
  write_normalised(kMatrixUnit, S::MCovC, "Model covariance matrix, normalized, coupled parameters");
  write_store(kMatrixUnit, S::MCovUC, "Model covariance matrix, uncoupled parameters (MCovUC)");
  write_normalised(kMatrixUnit, S::MCovUC, "Model covariance matrix, normalized, uncoupled parameters");
  write_vector(kMatrixUnit, S::AnaC, "Analysis, coupled parameters (AnaC)");
  write_vector(kMatrixUnit, S::AnaUC, "Analysis, uncoupled parameters (AnaUC)");
  FLUSHCOMP(kMatrixUnit);
  if (!units::close(kMatrixUnit)) MERROR::FATALEXIT("Error writing matrix file " + name, 1);
  units::write_line(MERROR::LogUnit, "   Matrix file written          : " + name);
}

}  // namespace MOUTPUTEMO
