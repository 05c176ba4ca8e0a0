// MRS data from the one-dimensional kernel.
#include <cmath>
#include <complex>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmrs_loops.hpp"
#include "model/mrspulsemoments.hpp"
#include "model/mtmodid.hpp"
#include "mrs/calcfieldsmrs.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "numerics/mclassicnumerics.hpp"

namespace MMRSPROCEDURES {

namespace {

using cd = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586;

// Negative input would wrap to a huge index, so 1-based indices are reduced by one before the call
// and must be at least 1.
std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// One mutex serves both dump files; being a function-local static, it is created thread-safely on
// first use.
std::mutex& dump_lock() {
  static std::mutex m;
  return m;
}

// Logs the warning of layers below the kernel grid once per data set.
void warn_below_grid(int DSet) {
  static std::mutex m;
  static std::set<int> warned;
  // The lock is held through the log write as well, so threads that warn at the same time neither
  // corrupt the set nor mix their lines here.
  std::lock_guard<std::mutex> g(m);
  if (!warned.insert(DSet).second) return;
  units::write_line(MERROR::LogUnit, "-> WARNING: layer boundaries below the MRS kernel grid of data set " +
                                         ffmt::I(DSet, 5) + ", kernel taken as 0 there");
}

// The name is appended directly, so ModelDir has to supply its own trailing separator.
std::string beside_model(const char* name) { return trimmed(ModelDir) + name; }

void write_kernel1d(const MMRS::TMRSLOOP& tx, std::span<const cd> K1D, std::span<const double> ZDisc) {
  const int nq = tx.NQ, nz = static_cast<int>(ZDisc.size());
  std::string text = ffmt::A("q", 12) + ffmt::A("Z", 12) + ffmt::A("ReK1D", 14) + ffmt::A("ImK1D", 14) + "\n";
  text += ffmt::X(5) + ffmt::I(nq, 3) + ffmt::X(8) + ffmt::I(nz, 3) + "\n";
  for (int iq = 1; iq <= nq; ++iq)
    for (int iz = 1; iz <= nz; ++iz) {
      // Pulse moment runs fastest: with nq = 16, iq = 3 and iz = 2 give element 2 + 16 * 1 = 18.
      const cd k = K1D[sz(iq - 1) + sz(nq) * sz(iz - 1)];
      text += "  " + ffmt::ES(tx.QValue[sz(iq - 1)], 11, 4) + "  " + ffmt::ES(ZDisc[sz(iz - 1)], 11, 4) +
              "  " + ffmt::ES(k.real(), 13, 6) + "  " + ffmt::ES(k.imag(), 13, 6) + "\n";
    }
  // The text is complete before the lock is taken, so other threads wait only for the file write.
  // The temporary stream closes at the end of its statement, while the lock is still held.
  std::lock_guard<std::mutex> g(dump_lock());
  std::ofstream(beside_model("Kernel1D.txt")) << text;
}

// Takes the layer integrals before the phase shift is applied, so the dump does not show the
// turned kernels that form the data.
void write_kernelint(const MMRS::TMRSLOOP& tx, const std::vector<double>& re, const std::vector<double>& im,
                     int nlay) {
  const int nq = tx.NQ;
  std::string text = ffmt::A("q", 12) + ffmt::A("#Lay", 12) + ffmt::A("ReKInt", 14) + ffmt::A("ImKInt", 14) +
                     "\n";
  for (int iq = 1; iq <= nq; ++iq)
    for (int l = 1; l <= nlay; ++l) {
      const std::size_t at = sz(iq - 1) + sz(nq) * sz(l - 1);
      text += "  " + ffmt::ES(tx.QValue[sz(iq - 1)], 11, 4) + "  " + ffmt::I(l, 12) + "  " +
              ffmt::ES(re[at], 13, 6) + "  " + ffmt::ES(im[at], 13, 6) + "\n";
    }
  std::lock_guard<std::mutex> g(dump_lock());
  std::ofstream(beside_model("KernelInt.txt")) << text;
}

}  // namespace

// Works in two passes: the first fills `layer` for every pulse moment and layer, the second sums
// those kernels with the decays at each datum's time. The second relies on the data of a set lying
// consecutively, grouped by pulse moment in QCount portions.
void mrs_data_from_kernel(int DSet, const MTMODID::TMODIDEXTENDED& id, std::span<const cd> K1D,
                          std::span<const double> ZDisc, std::span<const double> Depth, bool computed,
                          int plane_error, bool plain, std::span<double> Resp) {
  // A kernel from the cache skips this test, whatever plane_error holds.
  if (computed && plane_error != 0)
    MERROR::FATALEXIT("Error in subroutine LineLoopGridPlan, #" + ffmt::I(plane_error, 5) +
                      " Please report this problem");
  const MMRS::TMRSLOOP& tx = MMRS::MRSLoops[sz(DSet - 1)];
  const int nq = tx.NQ, nz = static_cast<int>(ZDisc.size());
  // Empty Depth means a single layer, a homogeneous half-space.
  const int nlay = static_cast<int>(Depth.size()) + 1;
  const bool dumps = plain && OrgConValues::PrintKernels == 2;
  if (computed && dumps) write_kernel1d(tx, K1D, ZDisc);

  // Layer integrals (before the shift) and shifted layer kernels, pulse moment fastest.
  std::vector<double> k_re(sz(nz)), k_im(sz(nz)), b(sz(nz)), c(sz(nz)), d(sz(nz)), lay(sz(nlay));
  std::vector<double> int_re(sz(nq) * sz(nlay)), int_im(int_re.size());
  std::vector<cd> layer(int_re.size());
  bool below = false;
  for (int iq = 1; iq <= nq; ++iq) {
    for (int iz = 0; iz < nz; ++iz) {
      const cd k = K1D[sz(iq - 1) + sz(nq) * sz(iz)];
      k_re[sz(iz)] = k.real();
      k_im[sz(iz)] = k.imag();
    }
    // The spline works on real values, so real and imaginary parts go through separately. Both
    // share b, c, d and lay, so each part must be integrated and copied out before the next one
    // starts.
    for (int part = 0; part < 2; ++part) {
      std::vector<double>& y = part == 0 ? k_re : k_im;
      MCLASSICNUMERICS::NATURALSPLINEDOUBLE(ZDisc, y, b, c, d);
      // The call stands left of `||` on purpose: with the operands swapped, a flag already true
      // would skip the integration and leave old values in lay.
      below = INTKERNELTOINV(y, b, c, d, ZDisc, Depth, lay) || below;
      std::vector<double>& out = part == 0 ? int_re : int_im;
      for (int l = 0; l < nlay; ++l) out[sz(iq - 1) + sz(nq) * sz(l)] = lay[sz(l)];
    }
    const double phi = MTMODID::MTMODIDMRSSHIFT(id, MMRS::Q.QID(DSet, iq));
    // A factor of modulus 1, which turns the phase of the layer kernels and keeps their amplitude.
    const cd turn(std::cos(phi), std::sin(phi));
    for (int l = 0; l < nlay; ++l) {
      const std::size_t at = sz(iq - 1) + sz(nq) * sz(l);
      layer[at] = cd(int_re[at], int_im[at]) * turn;
    }
  }
  if (below) warn_below_grid(DSet);
  if (dumps) write_kernelint(tx, int_re, int_im, nlay);

  const int first = MDATA::Dat.DataSet[sz(DSet - 1)].IDataFirst;
  std::vector<cd> signal;
  // Advances only in the second loop over j; the first addresses its data as k + j, so both visit
  // the same rows.
  int k = 0;  // datum of the set, 0-based
  for (int iq = 1; iq <= nq; ++iq) {
    const int count = tx.QCount[sz(iq - 1)];
    signal.assign(sz(count), 0.0);
    cd sum = 0.0;
    for (int j = 0; j < count; ++j) {
      const double t = MEMINV::DataTable(first + k + j, 1);
      cd s = 0.0;
      for (int l = 1; l <= nlay; ++l)
        s += MTMODID::MTMODIDMRSDECAY(id, l, t) * layer[sz(iq - 1) + sz(nq) * sz(l - 1)];
      signal[sz(j)] = s;
      sum += s;
    }
    // Needs the sum over all times of the pulse moment, which is why the signals are buffered
    // first. A zero sum gives theta = 0, and code 0 then returns the plain real part.
    const double theta = std::atan2(sum.imag(), sum.real());
    for (int j = 0; j < count; ++j, ++k) {
      const cd s = signal[sz(j)];
      double& r = Resp[sz(k)];
      // The component code is stored as a double; rounding before the cast keeps 1.9999999 from
      // becoming 1.
      switch (static_cast<int>(std::round(MEMINV::DataTable(first + k, 6)))) {
        // Real part of s times exp(-i theta): with s and sum both 3 + 4i, cos is 0.6 and sin 0.8,
        // giving 1.8 + 3.2 = 5.
        case 0: r = s.real() * std::cos(theta) + s.imag() * std::sin(theta); break;
        case 1: r = std::abs(s); break;
        case 2: {
          const double ph = std::atan2(s.imag(), s.real());
          // atan2 returns values from -pi to pi, so a negative phase moves up one turn: -pi/2
          // becomes 3 pi/2.
          r = ph < 0.0 ? ph + kTwoPi : ph;
          break;
        }
        case 3: r = s.real(); break;
        case 4: r = s.imag(); break;
        default: break;
      }
    }
  }
}

}  // namespace MMRSPROCEDURES
