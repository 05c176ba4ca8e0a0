// dB/dt at the receivers from the stored electric fields of a transmitter.
#include <atomic>
#include <cassert>
#include <vector>

#include "driver/marrays.hpp"
#include "tem3d/m3dtemresp.hpp"

namespace M3DTEMRESP {

namespace {

std::vector<double> g_receiver_work;  // -Curl E of one time level; one 3D solve at a time

#ifndef NDEBUG
std::atomic<bool> g_receiver_busy{false};
struct ReentryGuard {
  // exchange returns the previous value, so a second call that starts while the first still holds
  // the shared work vector trips the assertion.
  ReentryGuard() { assert(!g_receiver_busy.exchange(true) && "3D receiver interpolation re-entered"); }
  ~ReentryGuard() { g_receiver_busy = false; }
};
#else
struct ReentryGuard {};
#endif

}  // namespace

// Writes one column of nrx samples per time level into out, with column starts ld apart; an empty
// time axis leaves out untouched.
void M3DTEMINTERPOLATETORECEIVERS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, std::span<double> out,
                                  bool deriv, int ld) {
  [[maybe_unused]] const ReentryGuard guard;
  M3DTEMVARIABLES::T3DTEMTX& tx = problem.Tx[static_cast<std::size_t>(itx - 1)];
  const int nfaces = problem.Ops.Curl.nRows, nedges = problem.Ops.Curl.nCols;
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nfaces, g_receiver_work);
  const int nsteps = static_cast<int>(deriv ? tx.TimesDeriv.size() : tx.Times.size());
  if (nsteps < 1) return;
  const int nrx = tx.InterpolationMatrix.nRows;
  if (ld <= 0) ld = nrx;
  // The last column needs no padding: nrx = 3, ld = 5 and 4 steps need 5 * 3 + 3 = 18 values.
  assert(out.size() >= static_cast<std::size_t>(ld) * (nsteps - 1) + static_cast<std::size_t>(nrx));
  const std::span<double> w(g_receiver_work.data(), static_cast<std::size_t>(nfaces));
  for (int s = 1; s <= nsteps; ++s) {
    // Column 1 holds the initial field, so the field at the end of step s is in column s + 1.
    MSMAT::SMATAMULTV_VECTOR(problem.Ops.Curl,
                             std::span<const double>(tx.Ecol(s + 1, nedges), std::size_t(nedges)), w);
    // Faraday's law, dB/dt = -curl E; receiver_matrix builds the same sign into the adjoint
    // sources, so the two must change together.
    for (double& v : w) v = -v;
    MSMAT::SMATAMULTV_VECTOR(
        tx.InterpolationMatrix, w,
        out.subspan(static_cast<std::size_t>(s - 1) * ld, static_cast<std::size_t>(nrx)));
  }
}

std::size_t receiver_work_capacity() { return g_receiver_work.capacity(); }

}  // namespace M3DTEMRESP
