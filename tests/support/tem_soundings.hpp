// Soundings over the 30-layer earth of thirty_layer_earth.hpp that the speed
// benchmark times and the recorded-value test checks, computed on the calling
// thread's records:
//   - a vertical magnetic dipole on the surface with an Hz receiver 1 mm deep at
//     100 m (its field with the direct part, TKFVMD);
//   - a central loop of radius 10^1.3 m (19.95 m) on the surface (TKFCLOOP);
// each as a transient (step-off, cosine transform; impulse, sine transform) at
// 31 times from 1e-5 to 1e-2 s, and as a frequency sounding at 25 frequencies
// from 0.1 Hz to 100 kHz. The transient is one cosine/sine transform of density
// 14 and accuracy 1e-6 over the times widened by four filter spacings each side,
// read at the wanted times by a natural cubic spline in ln t.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "forward/fem/source_fields.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/tem/time_kernels.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "numerics/mclassicnumerics.hpp"
#include "support/thirty_layer_earth.hpp"

namespace tem_soundings {

using cd = std::complex<double>;

enum class Source { kVmd, kCentralLoop };

inline constexpr int kNTimes = 31;
inline constexpr int kNFreqs = 25;
inline constexpr int kDensity = 14;

inline double time(int j) { return 1e-5 * std::pow(10.0, j / 10.0); }
inline double frequency(int j) { return 0.1 * std::pow(10.0, j / 4.0); }

// The earth and the geometry of the source on this thread's records.
inline TKERNELSTATE& prepare(Source src) {
  TKERNELSTATE& S = KernelState();
  bench_earth::set_thirty_layers(S);
  TSOURCESTATE& F = SourceState();
  F.FreqScaleOn = 0;
  F.TEMRespCache.Active = false;
  S.RxType = kernel::kHz;
  S.TxX = S.TxY = S.TxZ = S.RxY = 0.0;
  if (src == Source::kVmd) {
    F.SType = 3;
    S.LoopRadius = 0.0;
    S.RxX = 100.0;
    S.RxZ = 1e-3;
  } else {
    F.SType = 12;
    S.LoopRadius = std::pow(10.0, 1.3);
    S.RxX = S.RxZ = 0.0;
  }
  S.NewModel = S.NewTx = S.NewRx = 1;
  return S;
}

// The frequency-domain field (F1) of the source at f Hz.
inline cd field(TKERNELSTATE& S, Source src, double f, bool& newGeom) {
  TSOURCESTATE& F = SourceState();
  cd F1 = 0.0, F2 = 0.0;
  S.NewModel = 1;
  if (src == Source::kVmd) TKFVMD(S, F, f, F1, F2, newGeom, true);
  else TKFCLOOP(S, F, f, F1, F2, newGeom);
  return F1;
}

// The 25 frequencies' fields.
inline std::vector<cd> frequency_sounding(Source src) {
  TKERNELSTATE& S = prepare(src);
  std::vector<cd> out;
  bool geom = true;
  for (int j = 0; j < kNFreqs; ++j) out.push_back(field(S, src, frequency(j), geom));
  return out;
}

// The transient at the 31 times: step-off (impulse false) or impulse response,
// by the transform of the given density.
inline std::vector<double> transient_sounding(Source src, bool impulse, int density = kDensity) {
  TKERNELSTATE& S = prepare(src);
  TTRANSFORMSTATE& T = S.Transforms;
  T.TxWaveCode = impulse ? kTxWaveImpulse : kTxWaveStep;
  T.InstrumentFilters = TINSTRUMENTFILTERS{};
  const double widen = std::pow(10.0, 4.0 / density);
  double eps = 1e-6;
  int err = 0;
  TRANSCS(
      T, time(0) / widen, time(kNTimes - 1) * widen,
      [&](cd& v, double f, int, int, bool& g) {
        SourceState().TEMRespCache.Active = false;
        v = field(S, src, f, g);
      },
      eps, impulse ? 1 : 0, density, true, false, err);
  const TCOSSINSTATE& C = T.CosSin;
  const int n = C.TransientN;
  std::vector<double> x(n), y(n), b(n), c(n), d(n);
  for (int k = 0; k < n; ++k) {
    x[k] = std::log(C.TransientTimes[k]);
    y[k] = C.TransientValues[k];
  }
  using MCLASSICNUMERICS::const_vec_view;
  using MCLASSICNUMERICS::vec_view;
  MCLASSICNUMERICS::NATURALSPLINEDOUBLE(const_vec_view(x.data(), n), const_vec_view(y.data(), n),
                                        vec_view(b.data(), n), vec_view(c.data(), n), vec_view(d.data(), n));
  std::vector<double> out;
  int k = 0;
  for (int j = 0; j < kNTimes; ++j) {
    const double lt = std::log(time(j));
    while (k < n - 2 && x[k + 1] <= lt) ++k;
    const double h = lt - x[k];
    out.push_back(y[k] + h * (b[k] + h * (c[k] + h * d[k])));
  }
  return out;
}

}  // namespace tem_soundings
