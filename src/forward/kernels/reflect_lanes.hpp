// The layer recursion of reflect.cpp for up to kernel::kLanes wavenumbers at
// once. Each wavenumber is a lane of the work arrays; every step is a loop over
// the lanes that the compiler vectorises, so the serial chain of one reciprocal
// per layer runs for all lanes together and the exponentials and sines are
// formed by the vectorisable forms of numerics/lane_math.hpp instead of library
// calls. Per lane the arithmetic is that of the one-wavenumber recursion, in the
// same order, exp and sincos included (both forms take those of lane_math.hpp).
#pragma once

#include <cmath>
#include <complex>
#include <span>

#include "forward/kernels/kernel_state.hpp"
#include "numerics/lane_math.hpp"

namespace reflect_lanes {

// exp(-(zr + i zi)) for zr >= 0, the exponential of a layer in the recursions:
// exp(-300) (imaginary part dropped) beyond zr = 300, so that no layer
// underflows. Sets `outside` when the phase is beyond the range of
// lanes::sincos (the one-wavenumber recursion then takes the library's);
// `outside` is a double so that the lanes' flags vectorise with the values.
[[gnu::always_inline]] inline void decay(double zr, double zi, double& er, double& ei, double& outside) {
  const double big = zr > 300.0 ? 1.0 : 0.0;
  const double e = lanes::exp(zr > 300.0 ? -300.0 : -zr);
  double s, c;
  lanes::sincos(zi, s, c);
  const double far = !(std::abs(zi) <= lanes::kSinCosRange) ? 1.0 : 0.0;
  outside = far > big ? 1.0 : outside;
  er = big != 0.0 ? e : e * c;
  ei = big != 0.0 ? 0.0 : -e * s;
}

// Where the results of one lane go (the one-wavenumber recursion's arguments).
struct LaneOutput {
  std::complex<double>* DownAmp;
  std::complex<double>* UpAmp;
  std::complex<double>* U;
  std::complex<double>* RDown;
  std::complex<double>* RUp;
};

// The recursion for a source in layer n with the amplitudes of layers lo..hi for
// the wavenumbers Lambda[0..Count) (1 <= Count <= kernel::kLanes), IZ the
// per-layer reciprocal impedivities of the mode. U is written for the source
// layer and the layers lo..hi only (the one-wavenumber routine writes it for
// its whole run).
// Returns false, having written nothing that the caller may rely on, when some
// value leaves the range of the vectorised forms (a vertical wavenumber's
// radicand beyond 1e150 or below 1e-150, a reciprocal of a modulus beyond
// 1e290^(1/2) or below 1e-290^(1/2), an exponent's phase beyond 1e5): the
// caller then forms those wavenumbers one at a time.
// With `run`, a source in the air (n = 0) also leaves what a restart of the same
// lanes needs besides the lane work rows (S.Green.lanes): the lanes' run ends
// and the layers of the work rows.
struct AirRun {
  TGREENCACHES::LaneRow End{};           // per lane: the run's end layer (as run_end)
  int Bottom = 0;                        // the farthest end
  int Formed = 0;                        // u and Y of layers 0..Formed are in the rows
  int Decayed = 0;                       // exp(-u h) of layers 1..Decayed
  TGREENCACHES::LaneRow ExtraOutside{};  // per lane: a row formed beyond Bottom left the range
  // The restarts' composed steps of this run are yet to be formed; per lane, one
  // of them left the range.
  bool PrefixStale = true;
  TGREENCACHES::LaneRow PrefixOutside{};
};
bool recursion(TKERNELSTATE& S, const std::complex<double>* IZ, const double* Lambda, int Count,
               const LaneOutput* Out, int n, int lo, int hi, AirRun* run = nullptr);

// An earth that differs from the state's in layer Layer alone: its k^2, its
// reciprocal TE impedivity and its thickness there.
struct VariantLayer {
  int Layer = 0;
  std::complex<double> KSquared, IZ;
  double Thick = 0.0;
};

// The recursion of a source in the air for the same lanes and amplitude layers
// as the recursion(..., &base) just run, over each variant earth v[g] into the
// lanes' outputs Out[g][0..Count): the rows of every unchanged layer are the
// base's, the coefficients below the changed layer too where the variant's run
// ends as the base's did. Same operations on the same operands as recursion()
// over the variant earth, so the same values to the bit. ULast[g] is the last
// layer whose u was written (the lanes share Out[g][k].U), or -1 (nothing
// relied on written) where the variant would leave the range of the
// vectorised forms.
void restart(TKERNELSTATE& S, const std::complex<double>* IZ, AirRun& base, std::span<const VariantLayer> v,
             const double* Lambda, int Count, const LaneOutput* const* Out, int lo, int hi, int* ULast);

}  // namespace reflect_lanes
