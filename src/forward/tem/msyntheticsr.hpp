// Synthetic system response of a transient system: the output of the receiver
// low-pass chain (one or two filters) driven by the second derivative of a
// piecewise-linear transmitter waveform.
//
// Each waveform corner i is an impulse of weight c_i, the change of slope
// there; each produces one copy of the filter impulse response h. Corners more
// than about 1 µs before the turn-off (time 0) become triangles of area c_i and
// width W (the filter width: h has fallen to 2.5 % of its maximum); the rest is
// sampled on a fixed grid from −1 µs on (50 ns, then 200 ns steps) as
// Σ_i c_i h(t − t_i), and rescaled so that its area equals that of the
// triangles in size.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace MSYNTHETICSR {

// Builds the synthetic response of the waveform (WaveTime (s, ascending),
// WaveAmp (-, 1 at t = 0, not negative)) through the filters of Filterpar (N,
// then FilterType, FCutOff (Hz), FOrder per filter; N = 1 or 2, types 0 or 1).
// SRTime (s) and SRValue (1/s) are replaced by the samples: 3 per early corner,
// then the grid.
// Fatal: no or more than two filters, a filter type without an impulse response,
// a negative amplitude, a zero stretch longer than 0.1 ms, an amplitude other
// than 1 at t = 0, ramp-up points closer than the filter width or between −1 µs
// and the filter delay before time 0, an area correction above 10 %. Every
// message ends with `Suffix` (the reader's " Data file: <name>").
void MAKESYNSR(std::span<const double> WaveTime, std::span<const double> WaveAmp,
               std::span<const double> Filterpar, std::vector<double>& SRTime, std::vector<double>& SRValue,
               std::string_view Suffix = {});

}  // namespace MSYNTHETICSR
