// Transient data file as a whole: the order of its blocks, the checks that
// relate waveforms, gates, front gate, filters, source and model type, the
// synthetic system-response configurations, and the summary in the log.
#include "forward/tem/tem_data_file.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/merror.hpp"
#include "driver/miofuncs.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "forward/tem/msyntheticsr.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

using namespace tem_rows;
using tem_data_file::nint;
using tem_data_file::num;

// Smallest distance between the last ramp end and the front-gate time (s).
constexpr double kMinFrontGateDistance = 1e-7;

// Runs the checks on one data set after its blocks have been read. It works on references into
// Dat, so what it stores (the two time rows, SRID and the slot in SynSRSets) goes straight into
// the set's records. file_ is only a view, so the caller's string must outlive the object.
class FileChecks {
 public:
  // The set number is 1-based and the record vectors are 0-based, hence set - 1 throughout; SetPar
  // and SetModel take the 1-based number unchanged.
  FileChecks(int set, std::string_view file)
      : set_(set),
        file_(file),
        dat_(MDATA::Dat),
        ws_(dat_.WaveSet[set - 1]),
        fs_(dat_.FilterSet[set - 1]),
        gates_(dat_.GateSet[set - 1]),
        info_(dat_.DataSet[set - 1]) {}

  void run();

 private:
  [[noreturn]] void fail(const std::string& m) const { tem_data_file::fail(m, file_); }
  // Returns a reference into SetPar, so the waveform checks can widen the time range through it.
  double& row(int r) { return dat_.SetPar(r, set_); }
  double gate_time(int j) const { return MEMINV::DataTable(info_.IDataFirst + j, 1); }
  // Waveform and filter numbers are stored as reals in DataTable and are rounded before they are
  // compared or used as an index.
  int wave_of(int j) const { return nint(MEMINV::DataTable(info_.IDataFirst + j, 4)); }
  int filter_of(int j) const { return nint(MEMINV::DataTable(info_.IDataFirst + j, 5)); }
  void gate_order(int j);
  void waveform_checks(int w);
  void filter_checks(int g);
  void synthetic_response();

  int set_;
  std::string_view file_;
  MDATA::TDAT& dat_;
  MDATA::TWAVESET& ws_;
  const MDATA::TFILTERSET& fs_;
  const MDATA::TGATESET& gates_;
  const MDATA::TDATASET& info_;
};

// Datum j (0-based within the set) lies inside its gate.
void FileChecks::gate_order(int j) {
  if (!gates_.FiniteGates) return;
  const double t = gate_time(j);
  // The comparison is written as a negated "inside" test, so a NaN time or gate limit fails too. A
  // time equal to either limit is accepted.
  if (!(gates_.GateOpen[j] <= t && t <= gates_.GateClose[j]))
    fail("Gate center time must be between open and close gate times for all gates");
}

// Widens the time range the response must cover by the ramps of waveform w, then checks each datum
// of that waveform against the ramps, its gate and the front gate. The time rows are changed in
// place, so a second run on the same read would subtract a positive maxT1 again.
void FileChecks::waveform_checks(int w) {
  const MDATA::TWAVEFORM& wf = ws_.Waveforms[w - 1];
  // The start value keeps maxT1 from going noticeably below zero: ramps that all end before time
  // zero do not shift the earliest time. With no ramps, minT0 stays at 1e200 and the maximum below
  // leaves the latest time alone.
  double maxT1 = -1e-200, minT0 = 1e200;
  for (int k = 0; k < wf.NSubWaves; ++k) {
    maxT1 = std::max(maxT1, wf.T1[k]);
    minT0 = std::min(minT0, wf.T0[k]);
  }
  // The convolution evaluates the response at the lags t - T0 and t - T1, not at t itself. With an
  // earliest time of 1e-5 s and a last ramp end of 2e-6 s, the response must start at 8e-6 s.
  row(kTimeMin) = std::min(row(kTimeMin), row(kTimeMin) - maxT1);
  // A ramp that begins before zero lengthens the longest lag: a latest time of 1e-2 s and a begin
  // at -1e-3 s give 1.1e-2 s. A positive begin changes nothing.
  row(kTimeMax) = std::max(row(kTimeMax), row(kTimeMax) - minT0);
  // A filter set without a front-gate time (number 0, or none stored) takes
  // part in no front-gate comparison.
  auto fg_time = [&](int f, double& t) {
    if (f < 1 || f > static_cast<int>(fs_.FrontGTime.size())) return false;
    t = fs_.FrontGTime[f - 1];
    return true;
  };
  // Kept beyond the loop only for the message about the front-gate distance.
  int last_filter = 0;
  for (int j = 0; j < info_.NData; ++j) {
    if (wave_of(j) != w) continue;
    const double t = gate_time(j);
    gate_order(j);
    const int f = filter_of(j);
    last_filter = f;
    double fgt = 0.0;
    // Together the two tests demand maxT1 < front gate < gate time, both strictly, for the filter
    // set this datum refers to.
    if (fs_.UseFrontG && fg_time(f, fgt)) {
      if (!(fgt < t))
        fail("Front Gate time for Front Gate " + num(f, 2) +
             " must be less than any gate times (FGTime<t_n).");
      if (!(maxT1 < fgt))
        fail("Front Gate time for Front Gate " + num(f, 2) +
             " must be larger than the last ramp time for ramp number " + num(w, 2) + ".");
    }
    for (int k = 1; k <= wf.NSubWaves; ++k) {
      const std::string ramp = num(w, 2) + " subwaveform " + num(k, 2);
      if (!(wf.T0[k - 1] < t))
        fail("Begin of ramp time T0 for waveform " + ramp +
             " must be smaller than than any gate time (T0<t_n).");
      if (!(wf.T1[k - 1] < t))
        fail("End of ramp time T1 for waveform " + ramp +
             " must be smaller than than any gate time (T1<t_n).");
      // Equality is allowed here, unlike in the two tests above: a gate may open at the very
      // moment the ramp ends.
      if (gates_.FiniteGates && !(wf.T1[k - 1] <= gates_.GateOpen[j]))
        fail("End of ramp time T1 for waveform " + ramp +
             " must be smaller than than any gate open time (T1<t_n).");
    }
  }
  double fgt = 0.0;
  // Here the front gate is looked up by the waveform number, which pairs filter set w with
  // waveform w.
  if (fs_.UseFrontG && fg_time(w, fgt)) {
    row(kTimeMin) = std::min(row(kTimeMin), fgt - maxT1);
    // The value tested is the running minimum, which already includes the front-gate lag. A front
    // gate at 5e-6 s after a ramp end at 4.95e-6 s leaves 5e-8 s and is refused.
    if (row(kTimeMin) <= kMinFrontGateDistance)
      fail(
          "Distance between Front Gate time and ramp time must be larger than 1.e-07 s. Error "
          "ocurs for Front Gate " +
          num(last_filter, 2) + " and ramp number " + num(wave_of(info_.NData - 1), 2) + ".");
    row(kTimeMax) = std::max(row(kTimeMax), fgt - minT0);
  }
}

void FileChecks::filter_checks(int g) {
  const std::string def = "Error in filter def # " + num(g, 2);
  const std::string order = def + ". Filter order mustbe 1.";
  const std::string cutoff = def + ". Zero or negative cut off freq.";
  const MDATA::TINSTRUMENTFILTERSET& f = fs_.Filters[g - 1];
  for (std::size_t k = 0; k < f.LowPassFreq.size(); ++k) {
    if (f.LowPassType[k] == 0 && f.LowPassParam[k] < 0.0) fail(order);
    if (!value_checks::finite_positive(f.LowPassFreq[k])) fail(cutoff);
  }
  for (std::size_t k = 0; k < f.HighPassFreq.size(); ++k) {
    if (f.HighPassOrder[k] < 0.0) fail(order);
    if (!value_checks::finite_positive(f.HighPassFreq[k])) fail(cutoff);
  }
  // The after-gate chains and the front-gate time matter only when a front gate is modelled, so
  // they are not looked at otherwise.
  if (!fs_.UseFrontG) return;
  for (const MDATA::TFILTERCHAIN* c : {&fs_.LPFiltersFG[g - 1], &fs_.HPFiltersFG[g - 1]})
    for (int k = 0; k < c->NCutOff; ++k) {
      if (c->FOrder[k] != 1.0) fail(order);
      if (!value_checks::finite_positive(c->FCutOff[k])) fail(cutoff);
    }
  if (!value_checks::finite_positive(fs_.FrontGTime[g - 1])) fail("Front Gate time must be larger then 0.");
}

// Compares exactly, without a tolerance: ramps that differ in the last digit count as different
// waveforms and get their own synthetic response.
bool same_ramps(const MDATA::TWAVEFORM& a, const MDATA::TWAVEFORM& b) {
  return a.NSubWaves == b.NSubWaves && a.T0 == b.T0 && a.T1 == b.T1 && a.A0 == b.A0 && a.A1 == b.A1;
}

bool same_lowpass(const MDATA::TINSTRUMENTFILTERSET& a, const MDATA::TINSTRUMENTFILTERSET& b) {
  return a.LowPassType == b.LowPassType && a.LowPassFreq == b.LowPassFreq && a.LowPassParam == b.LowPassParam;
}

bool same_pulses(const MDATA::TWAVESET& a, const MDATA::TWAVESET& b) {
  if (a.NSynSRPulses != b.NSynSRPulses) return false;
  // With fewer than two pulses there is no train to repeat, so period and signs are ignored.
  if (a.NSynSRPulses < 2) return true;
  // Only the first NSynSRPulses signs are compared; entries stored after them have no influence.
  return a.SynSRPeriod == b.SynSRPeriod &&
         std::equal(a.SynSRSignpattern.begin(), a.SynSRSignpattern.begin() + a.NSynSRPulses,
                    b.SynSRSignpattern.begin());
}

// Name of the file of synthetic response r: "SynSRID", r in at least two
// digits, ".txt", beside the model file.
std::string synsr_file(int r) {
  std::string digits = std::to_string(r);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return trimmed(ModelDir) + "SynSRID" + digits + ".txt";
}

// Gives the set the number of a synthetic system response in SRID, reusing the work of an earlier
// set with the same ramps and low-pass filters where there is one.
void FileChecks::synthetic_response() {
  if (fs_.NFilters != 1) fail("Wtype 6 works only with NFilters = 1.");
  const std::span<const double> signs(ws_.SynSRSignpattern);
  const MDATA::TWAVEFORM& wf = ws_.Waveforms[0];
  const MDATA::TINSTRUMENTFILTERSET& lp = fs_.Filters[0];
  int slot = 0;
  // SynSRSets lists the 1-based numbers of sets that built a new response, and 0 ends the list.
  // The search stops at the first match, so the pulse train is compared with that one set only.
  for (; slot < MDATA::kMaxSynSRSets && dat_.SynSRSets[slot] != 0; ++slot) {
    const int s = dat_.SynSRSets[slot];
    const MDATA::TWAVESET& other = dat_.WaveSet[s - 1];
    if (!same_ramps(wf, other.Waveforms[0]) || !same_lowpass(lp, dat_.FilterSet[s - 1].Filters[0])) continue;
    ws_.SRID = other.SRID;
    if (!same_pulses(ws_, other)) {
      // The same response under this set's pulse train.
      std::vector<double> t, v;
      MSYSRESPCONV::GETSYSRESP(other.SRID, t, v);
      ws_.SRID = MSYSRESPCONV::ADDSYSRESP(t, v, ws_.NSynSRPulses, ws_.SynSRPeriod, signs);
    }
    return;
  }
  // Reached only without a match, so a full list still serves sets that can reuse a response.
  if (slot == MDATA::kMaxSynSRSets)
    fail(
        "More than 20 different waveform and filter configuration used  in mod file with "
        "synthetic SR. This is not possible.");
  const std::size_t n = lp.LowPassFreq.size();
  if (n != 1 && n != 2) fail("Wtype 6 works only for 1 or 2 lowpass filters.");
  // The waveform as its corner points: the begin of every ramp and the end of
  // the last one (consecutive ramps join).
  std::vector<double> wt(wf.T0), wa(wf.A0);
  // n ramps give n + 1 corners: ramps from -1e-3 to 0 and from 0 to 5e-6 become -1e-3, 0, 5e-6.
  wt.push_back(wf.T1.back());
  wa.push_back(wf.A1.back());
  // Layout: the filter count, then type, frequency and parameter per filter, so two filters give
  // seven numbers.
  std::vector<double> filterpar{static_cast<double>(n)};
  for (std::size_t k = 0; k < n; ++k) {
    filterpar.push_back(lp.LowPassType[k]);
    filterpar.push_back(lp.LowPassFreq[k]);
    filterpar.push_back(lp.LowPassParam[k]);
  }
  std::vector<double> srt, srv;
  MSYNTHETICSR::MAKESYNSR(wt, wa, filterpar, srt, srv, " Data file: " + trimmed(file_));
  // SRID must be set before the next statement, which builds the file name from it, and before the
  // set is listed, since later sets copy it from here.
  ws_.SRID = MSYSRESPCONV::ADDSYSRESP(srt, srv, ws_.NSynSRPulses, ws_.SynSRPeriod, signs);
  MIOFUNCS::WRITETOFILE(synsr_file(ws_.SRID), static_cast<int>(srt.size()), srt.data(), srv.data());
  dat_.SynSRSets[slot] = set_;
}

// The counts are checked before the per-waveform and per-filter loops. The synthetic response
// comes last because it adds a table entry and writes a file, which input refused by an earlier
// check should not cause.
void FileChecks::run() {
  const double stype = row(kSType);
  const int wtype = ws_.Wtype;
  if (wtype == 6 && stype != 73.0) fail("Synthetic SR only for source type 73.");
  if (wtype == 5 && stype != 73.0) fail("System response convolution only for source type 73");
  if (stype == 73.0 && dat_.SetModel(2, set_) == 7)
    fail(
        "Source type 73 is only valid for the quasi static where the electric permittivity is "
        "set to zero. The model type therefore cannot be 7.");
  if (ws_.NWaves != 0 && ws_.NWaves != 1) fail("We only accept 0 or 1 waveform per TEM file.");
  if (fs_.NFilters != 0 && fs_.NFilters != 1) fail("Only 0 or 1 filter.");
  if (wtype == 2 || wtype == 3 || wtype == 4) {
    for (int w = 1; w <= ws_.NWaves; ++w) waveform_checks(w);
  } else {
    // Gate order of the sets without ramps, so that no gate closes before it opens.
    for (int j = 0; j < info_.NData; ++j) gate_order(j);
  }
  if ((stype == 73.0 || stype == 123.0) && fs_.NFilters >= 1 &&
      (!fs_.Filters[0].HighPassFreq.empty() || fs_.HPFiltersFG[0].NCutOff != 0))
    fail("High pass filters cannot be used with Wtype 6.");
  if (fs_.UseFrontG && fs_.NFilters != ws_.NWaves)
    fail(
        "When modelling a Front Gate the number of filters and the number of wave forms must be "
        "the same.");
  for (int g = 1; g <= fs_.NFilters; ++g) filter_checks(g);
  if (wtype == 5 && fs_.NFilters >= 1)
    fail("Uses both system response convolution and includes filters. These cannot be combined.");
  if (wtype == 6) {
    if (fs_.UseFrontG) fail("Front gate cannot be used together with synthetic system response - wtype = 6.");
    synthetic_response();
  }
}

// Summary lines: two blanks, the label, each number right-aligned in three
// columns (wider when it does not fit).
void summary(int set, int nremoved) {
  const MDATA::TDAT& dat = MDATA::Dat;
  auto n3 = [](double v) { return num(nint(v), 3); };
  auto line = [](const std::string& s) { units::write_line(MERROR::LogUnit, "  " + s); };
  line("Time domain data");
  line("Num. of data in this set  :" + num(dat.DataSet[set - 1].NData, 3));
  line("Num. of data removed by % :" + num(nremoved, 3));
  line("Source type,field polar.  :" + n3(dat.SetPar(kSType, set)) + n3(dat.SetPar(kRxType, set)));
  line("Input data transform      :" + n3(dat.SetPar(kTransIn, set)));
  line("Output data transform     :" + n3(dat.SetPar(kTransOut, set)));
  line("Inversion data transform  :" + n3(dat.SetPar(kTransInv, set)));
  if (dat.FilterSet[set - 1].UseFrontG) line("Modelling front gate");
  if (dat.GateSet[set - 1].FiniteGates) line("Modelling finite length gates");
}

}  // namespace

// Reads the blocks in file order, then checks them together, since most checks relate values from
// different blocks.
void READTDEMDATAFILE(int Set, ldio::LineReader* da2) {
  const std::string file = trimmed(MDATA::Dat.DataSet[Set - 1].DataFile);
  int nremoved = 0;
  bool log = false;
  {
    // The inner scope ends the use of the source before the checks start; they need only the
    // stored records.
    ldio::SetSource source(da2, file);
    log = source.own_file() && !MVOXELVARIABLES::VoxelMode;
    if (log) units::write_line(MERROR::LogUnit, "Reading TDEM data file      :" + file);
    if (!source.is_open()) tem_data_file::fail("Error open file.", file);
    ldio::LineReader& unit = source.unit();
    READTEMHEADER(unit, Set, file);
    READTEMWAVES(unit, Set, file);
    READTEMFILTERS(unit, Set, file);
    // The line that stopped the data is handed on to source.end, because READTEMDATA has already
    // consumed it from the stream.
    std::string ended_by;
    READTEMDATA(unit, Set, file, nremoved, &ended_by);
    source.end(ended_by);
  }
  FileChecks(Set, file).run();
  if (log) summary(Set, nremoved);
}
