// Waveform block of a transient data file: the waveform type, the measured
// system response it refers to, the pulse train of a synthetic system response
// and the waveforms as chains of linear ramps.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/value_checks.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"

namespace {

using tem_data_file::num;
using tem_data_file::read_items;
using tem_data_file::read_reals;

constexpr std::size_t kWaveLineWidth = 8192;

// Waveform types the sounding response computes: step, impulse, ramps with the
// step response, ramps with the time-integral response, measured and synthetic
// system response.
bool implemented_wtype(int w) { return w == 0 || w == 1 || (w >= 3 && w <= 6); }

bool has_ramps(int w) { return w == 3 || w == 4 || w == 6; }

}  // namespace

void READTEMWAVES(ldio::LineReader& unit, int Set, std::string_view DataFile) {
  MDATA::TDAT& dat = MDATA::Dat;
  MDATA::TWAVESET& ws = dat.WaveSet[Set - 1];
  auto fail = [&](const std::string& m) { tem_data_file::fail(m, DataFile); };
  dat.SetPar(tem_rows::kWaveMarker, Set) = -1.0;

  std::string line;
  const char* kBadType = "Error reading waveform definiton.";
  if (!unit.next(line, kWaveLineWidth)) fail(kBadType);
  int wtype = ws.Wtype;
  if (!read_items(line, wtype)) fail(kBadType);
  ws.Wtype = wtype;
  if (!implemented_wtype(wtype)) fail("Waveform type not implemented.");

  int nwaves = 0;
  if (wtype == 5) {
    int srid = 0;
    if (!read_items(line, wtype, srid)) fail("Error reading system response definitions.");
    ws.SRID = srid;
    if (srid < 1 || srid > dat.NSysResp)
      fail("Error in file " + num(Set, 2) + " which references non-existing system response.");
    // An empty response is stored by the ".ssr" reader; the convolution needs samples.
    const std::vector<MFUNCTYPE::TFUNC>& table = MSYSRESPCONV::SysResp;
    if (static_cast<std::size_t>(srid) <= table.size() && table[static_cast<std::size_t>(srid - 1)].N < 1)
      fail("System response no. " + std::to_string(srid) + " has no samples" +
           value_checks::at_line(unit.line_number()));
  } else if (has_ramps(wtype)) {
    if (!read_items(line, wtype, nwaves)) fail(kBadType);
    if (wtype == 6) {
      if (nwaves != 1) fail("Wave type 6 only accepts 1 and only 1 waveform");
      const char* kBadPulses = "Error reading synthetic SR definition.";
      if (!unit.next(line, kWaveLineWidth)) fail(kBadPulses);
      if (!read_items(line, ws.NSynSRPulses)) fail(kBadPulses);
      if (ws.NSynSRPulses > MDATA::kMaxSynSRPulses) fail("Wave type 6 only accepts up to 20 pulses/waves");
      if (ws.NSynSRPulses >= 2) {
        std::vector<double> v;
        if (!read_reals(line, 1, static_cast<std::size_t>(ws.NSynSRPulses) + 1, v)) fail(kBadType);
        if (!value_checks::finite_positive(v[0]))
          fail(value_checks::not_positive("The period of the synthetic SR pulses", unit.line_number()));
        ws.SynSRPeriod = v[0];
        std::copy(v.begin() + 1, v.end(), ws.SynSRSignpattern.begin());
      }
    }
    // Waveforms are appended as their lines are read, so a count larger than
    // the file never sizes a table.
    ws.Waveforms.clear();
    const char* kBadRamps = "Error reading sub waveform definitions.";
    for (int w = 1; w <= nwaves; ++w) {
      if (!unit.next(line, kWaveLineWidth)) fail(kBadRamps);
      int nsub = 0;
      if (!read_items(line, nsub)) fail(kBadRamps);
      if (nsub < 1) fail("N sub waveform must be >= 1.");
      // Four values per sub waveform on this line: a repeat count could spell
      // more than a line holds and size the tables by itself.
      if (std::int64_t(4) * nsub > std::int64_t(ldio::kMaxLineLength))
        fail("More sub waveforms than a line holds in waveform " + num(w, 2) + ".");
      std::vector<double> v;
      if (!read_reals(line, 1, 4 * static_cast<std::size_t>(nsub), v)) fail(kBadRamps);
      if (!value_checks::all_finite(v))
        fail(value_checks::not_finite("Each waveform time and amplitude", unit.line_number()));
      MDATA::TWAVEFORM wf;
      wf.NSubWaves = nsub;
      for (int k = 0; k < nsub; ++k) {
        wf.T0.push_back(v[4 * k]);
        wf.T1.push_back(v[4 * k + 1]);
        wf.A0.push_back(v[4 * k + 2]);
        wf.A1.push_back(v[4 * k + 3]);
      }
      wf.SplineWork.assign(static_cast<std::size_t>(nsub), MDATA::TRAMPPLAN{});
      ws.Waveforms.push_back(std::move(wf));
      const MDATA::TWAVEFORM& r = ws.Waveforms.back();
      for (int k = 1; k <= nsub; ++k)
        if (!(r.T1[k - 1] - r.T0[k - 1] > 0.0))
          fail("Waveform times must increase (T1>T0) in waveform " + num(w, 2) + " subwaveform " + num(k, 2) +
               ".");
    }
  }
  // Step and impulse: a count after the code is ignored.
  ws.NWaves = nwaves;
  dat.SetPar(tem_rows::kWtype, Set) = wtype;
}
