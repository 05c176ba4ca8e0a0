// The data-set container as a coprocessor device would receive it.
#include "offload/mdataoffload.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "offload/device_store.hpp"

namespace MDATAOFFLOAD {

namespace {

// Owns one record per device number. Storing again under the same number destroys the older
// record, and with it the target of pointers handed out earlier.
offload_detail::TDEVICESTORE<TDEVICEDAT> store;

// Rounds to single precision and widens again, so the copy holds what a float transfer would
// deliver: 0.1 becomes about 0.100000001490116. Host and device values may therefore differ after
// some seven digits.
double through_float(double v) { return static_cast<double>(static_cast<float>(v)); }

std::vector<double> through_float(const std::vector<double>& v) {
  std::vector<double> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = through_float(v[i]);
  return out;
}

// Integer codes that travel as single-precision numbers and are truncated back.
std::vector<std::int16_t> codes_through_float(const std::vector<std::int16_t>& v) {
  std::vector<std::int16_t> out(v.size());
  // A float represents every 16-bit integer exactly, so the codes come back unchanged.
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<std::int16_t>(static_cast<float>(v[i]));
  return out;
}

// A list-directed record as the text of the fatal exit (without its leading blank).
template <class... T>
[[noreturn]] void stop_with_record(const T&... items) {
  std::string line = (ffmt::list_item(items) + ...);
  MERROR::FATALEXIT(line.substr(line.find_first_not_of(' ')), 1);
}

// Tests both the count and the vector, so front() is never called on an empty list. The scan and
// the copy share this function and therefore agree on the ramp count.
int sub_waves_of_first_waveform(const MDATA::TWAVESET& w) {
  return w.NWaves >= 1 && !w.Waveforms.empty() ? w.Waveforms.front().NSubWaves : 0;
}

// Host sets first .. first+n-1 become device sets 1 .. n. NDS and NDSAlloc keep the host's counts
// although the arrays hold n sets, so they must not serve as bounds for the device arrays.
void copy_header(const MDATA::TDAT& host, int first, int n, MDATA::TDAT& dev) {
  dev.NDataT = host.NDataT;
  dev.NDS = host.NDS;
  dev.NDSAlloc = host.NDSAlloc;
  dev.HasExtraPar = host.HasExtraPar;
  dev.HasAltPar = host.HasAltPar;
  dev.HasAngPar = host.HasAngPar;
  dev.HasTEM = host.HasTEM;
  dev.HasMRS = host.HasMRS;
  dev.HasSheetTEM = host.HasSheetTEM;
  dev.SetPar.assign({MDATA::kNSetPar, n});
  dev.SetModel.assign({2, n});
  dev.DataSet.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    // s is the 1-based host set. With first = 5 and k = 0, SetPar column 5 goes to column 1, and
    // DataSet[4] goes to DataSet[0].
    const int s = first + k;
    for (int r = 1; r <= MDATA::kNSetPar; ++r) dev.SetPar(r, k + 1) = through_float(host.SetPar(r, s));
    // SetModel is copied as it stands, without the rounding applied to SetPar.
    for (int r = 1; r <= 2; ++r) dev.SetModel(r, k + 1) = host.SetModel(r, s);
    dev.DataSet[static_cast<std::size_t>(k)] = host.DataSet[static_cast<std::size_t>(s - 1)];
  }
}

void copy_bias(const MDATA::TDAT& host, int first, int n, MDATA::TDAT& dev) {
  // A negative count sizes the arrays as 0, while dev.NBias still receives the host's value.
  const int nb = std::max(host.NBias, 0);
  dev.NBias = host.NBias;
  dev.BiasCol1.assign(static_cast<std::size_t>(nb), 0.0);
  dev.BiasCol2.assign(static_cast<std::size_t>(nb), 0.0);
  dev.BiasIndex.assign({nb, n});
  if (nb == 0) return;
  for (int i = 0; i < nb; ++i) {
    dev.BiasCol1[static_cast<std::size_t>(i)] = through_float(host.BiasCol1[static_cast<std::size_t>(i)]);
    dev.BiasCol2[static_cast<std::size_t>(i)] = through_float(host.BiasCol2[static_cast<std::size_t>(i)]);
  }
  const int host_sets = host.BiasIndex.size() == 0 ? 0 : host.BiasIndex.extent(1);
  // Stops at the last host column: with 3 host columns, first = 2 and n = 4, device columns 1 and
  // 2 are filled from 2 and 3, and the others stay as assigned.
  for (int k = 0; k < n && first + k <= host_sets; ++k)
    for (int i = 1; i <= nb; ++i) dev.BiasIndex(i, k + 1) = host.BiasIndex(i, first + k);
}

// Finite gates: every set of the range gets arrays of NData entries, filled
// from the host where the set integrates over gates.
void copy_gates(const MDATA::TDAT& host, int first, int n, MDATA::TDAT& dev) {
  dev.GateSet.assign(static_cast<std::size_t>(n), {});
  for (int k = 0; k < n; ++k) {
    const int s = first + k;
    const int nd = host.DataSet[static_cast<std::size_t>(s - 1)].NData;
    // The limit is tested before the arrays are sized, for every set in the range, whether or not
    // it has finite gates.
    if (nd > kMaxOffloadData) stop_with_record("FID%NData", nd, "i=", s);
    const MDATA::TGATESET& from = host.GateSet[static_cast<std::size_t>(s - 1)];
    MDATA::TGATESET& to = dev.GateSet[static_cast<std::size_t>(k)];
    const std::size_t len = static_cast<std::size_t>(std::max(nd, 0));
    to.GateOpen.assign(len, 0.0);
    to.GateClose.assign(len, 0.0);
    to.GateOpenIdx.assign(len, 0);
    to.GateCloseIdx.assign(len, 0);
    to.FiniteGates = from.FiniteGates;
    // Sets without finite gates keep zero arrays of full length, so a reader can index any set up
    // to NData.
    if (!from.FiniteGates) continue;
    for (std::size_t i = 0; i < len; ++i) {
      // Each host array is tested for its own length, because it may be shorter than NData; the
      // missing tail stays zero.
      if (i < from.GateOpen.size()) to.GateOpen[i] = through_float(from.GateOpen[i]);
      if (i < from.GateClose.size()) to.GateClose[i] = through_float(from.GateClose[i]);
      if (i < from.GateOpenIdx.size()) to.GateOpenIdx[i] = from.GateOpenIdx[i];
      if (i < from.GateCloseIdx.size()) to.GateCloseIdx[i] = from.GateCloseIdx[i];
    }
  }
}

// Wires, area and geometry of the polygon loops (source types 72 and 73);
// every other set arrives without wires.
void copy_wires(const MDATA::TDAT& host, int first, int n, MDATA::TDAT& dev) {
  dev.WireLoop.assign(static_cast<std::size_t>(n), {});
  for (int k = 0; k < n; ++k) {
    const int s = first + k;
    // The source type is compared after rounding to single precision, as the device would see it:
    // 72.000001 counts as 72.
    const double stype = static_cast<double>(static_cast<float>(host.SetPar(1, s)));
    MDATA::TWIRELOOP& to = dev.WireLoop[static_cast<std::size_t>(k)];
    if (stype != 72.0 && stype != 73.0) {
      to.Wires.assign({4, 0});
      continue;
    }
    const MDATA::TWIRELOOP& from = host.WireLoop[static_cast<std::size_t>(s - 1)];
    // A polygon loop with an empty host array gets a 4 x 0 array too, but its area and geometry
    // still cross.
    const int nw = from.Wires.size() == 0 ? 0 : from.Wires.extent(1);
    to.Wires.assign({4, nw});
    for (int w = 1; w <= nw; ++w)
      for (int c = 1; c <= 4; ++c) to.Wires(c, w) = through_float(from.Wires(c, w));
    to.LoopArea = through_float(from.LoopArea);
    for (int g = 0; g < 4; ++g) to.Geometry[g] = through_float(from.Geometry[g]);
  }
}

// Wtype, SRID and waveform 1. largest_ramps is the largest ramp count of
// waveform 1 over all sets with one waveform; when it is 0 no set of the copy
// gets a waveform.
void copy_waves(const MDATA::TDAT& host, int first, int n, int largest_ramps, MDATA::TDAT& dev) {
  dev.WaveSet.assign(static_cast<std::size_t>(n), {});
  for (int k = 0; k < n; ++k) {
    const int s = first + k;
    const MDATA::TWAVESET& from = host.WaveSet[static_cast<std::size_t>(s - 1)];
    MDATA::TWAVESET& to = dev.WaveSet[static_cast<std::size_t>(k)];
    to.Wtype = from.Wtype;
    to.SRID = from.SRID;
    // The test uses the maximum over all sets, not this set's own count, so the sets of one copy
    // either all get a waveform or none does.
    if (largest_ramps < 1) continue;
    const int nsub = sub_waves_of_first_waveform(from);
    // The magnitude is tested, so a negative count within the limit passes; it is kept in
    // NSubWaves with arrays of length 0.
    if (std::abs(nsub) > kMaxOffloadSubWaves)
      stop_with_record("no subwaves FWaveWNSubWaves(i)", nsub, "i=", s);
    const std::size_t len = static_cast<std::size_t>(std::max(nsub, 0));
    MDATA::TWAVEFORM w;
    w.NSubWaves = nsub;
    // The spline work array gets its length only; nothing is copied into it from the host.
    w.SplineWork.resize(len);
    w.T0.assign(len, 0.0);
    w.T1.assign(len, 0.0);
    w.A0.assign(len, 0.0);
    w.A1.assign(len, 0.0);
    // A positive nsub implies that the host has a first waveform, so front() is valid here. T0,
    // T1, A0 and A1 must each hold at least nsub entries.
    if (nsub > 0) {
      const MDATA::TWAVEFORM& h = from.Waveforms.front();
      for (std::size_t i = 0; i < len; ++i) {
        w.T0[i] = through_float(h.T0[i]);
        w.T1[i] = through_float(h.T1[i]);
        w.A0[i] = through_float(h.A0[i]);
        w.A1[i] = through_float(h.A1[i]);
      }
    }
    // Appended even when nsub is 0. Past the test on largest_ramps, each device set thus holds
    // exactly one waveform, and readers may take the first without checking.
    to.Waveforms.push_back(std::move(w));
  }
}

// Cut-off frequencies and orders are rounded like the other real data; the count and the type
// codes keep their values. Serves the low-pass and high-pass chains alike.
MDATA::TFILTERCHAIN chain_through_float(const MDATA::TFILTERCHAIN& from) {
  MDATA::TFILTERCHAIN to;
  to.NCutOff = from.NCutOff;
  to.FCutOff = through_float(from.FCutOff);
  to.FOrder = through_float(from.FOrder);
  to.FilterType = codes_through_float(from.FilterType);
  return to;
}

void copy_filters(const MDATA::TDAT& host, int first, int n, MDATA::TDAT& dev) {
  dev.FilterSet.assign(static_cast<std::size_t>(n), {});
  for (int k = 0; k < n; ++k) {
    const MDATA::TFILTERSET& from = host.FilterSet[static_cast<std::size_t>(first + k - 1)];
    MDATA::TFILTERSET& to = dev.FilterSet[static_cast<std::size_t>(k)];
    to.NFilters = from.NFilters;
    to.UseFrontG = from.UseFrontG;
    // The scale crosses only for sets that model the front gate.
    to.FrontGScale = from.UseFrontG ? through_float(from.FrontGScale) : 0.0;
    // The front gate time crosses for every set, unlike the scale above.
    to.FrontGTime = through_float(from.FrontGTime);
    // The length comes from the host vector itself, not from NFilters, which is copied separately.
    to.Filters.resize(from.Filters.size());
    for (std::size_t f = 0; f < from.Filters.size(); ++f) {
      const MDATA::TINSTRUMENTFILTERSET& a = from.Filters[f];
      MDATA::TINSTRUMENTFILTERSET& b = to.Filters[f];
      b.LowPassFreq = through_float(a.LowPassFreq);
      b.LowPassParam = through_float(a.LowPassParam);
      b.LowPassType = codes_through_float(a.LowPassType);
      b.HighPassFreq = through_float(a.HighPassFreq);
      b.HighPassOrder = through_float(a.HighPassOrder);
    }
    // The device lists start empty from the assign above, so appending reproduces the host's order
    // and length.
    for (const MDATA::TFILTERCHAIN& c : from.LPFiltersFG) to.LPFiltersFG.push_back(chain_through_float(c));
    for (const MDATA::TFILTERCHAIN& c : from.HPFiltersFG) to.HPFiltersFG.push_back(chain_through_float(c));
  }
}

}  // namespace

// Set numbers are 1-based and inclusive: 4 to 6 copies three sets, and LastSet < FirstSet stores a
// record without sets. The range must lie within the host arrays, as it is not tested against
// them. MDATA::Dat is read without a lock, so it must not change while device threads copy.
void MDATAOFFLOADCOPYGLOBALS(int FirstSet, int LastSet, int Device) {
  const MDATA::TDAT& host = MDATA::Dat;
  const int n = std::max(LastSet - FirstSet + 1, 0);
  const int nsets = std::min(host.NDSAlloc, host.capacity());

  // The scan over all sets: the largest data and ramp counts, finite gates,
  // and sets with more than one waveform, which no device copy can carry.
  int largest_ndata = -1, largest_ramps = 0;
  bool finite_gates = false;
  for (int s = 1; s <= nsets; ++s) {
    const std::size_t i = static_cast<std::size_t>(s - 1);
    largest_ndata = std::max(largest_ndata, host.DataSet[i].NData);
    finite_gates = finite_gates || host.GateSet[i].FiniteGates;
    const MDATA::TWAVESET& w = host.WaveSet[i];
    // Applies to each allocated set, so a set outside FirstSet .. LastSet also ends the run.
    if (w.NWaves > 1) MERROR::FATALEXIT("Support for multiple waveforms not implemented in offload mode", 1);
    // With ramp counts 0 and 12 in two sets the maximum is 12, and copy_waves then gives both a
    // waveform.
    if (w.NWaves == 1) largest_ramps = std::max(largest_ramps, sub_waves_of_first_waveform(w));
  }
  if (finite_gates)
    units::write_line(units::kConsole, ffmt::list_item("GateIntegration") +
                                           ffmt::list_item(static_cast<int>(host.GateSet.size())) +
                                           ffmt::list_item(largest_ndata));

  auto copy = std::make_unique<TDEVICEDAT>();
  // Lets a reader map back to the host: device set d is host set FirstSet + d - 1.
  copy->FirstSet = FirstSet;
  MDATA::TDAT& dev = copy->Dat;
  copy_header(host, FirstSet, n, dev);
  copy_bias(host, FirstSet, n, dev);
  copy_gates(host, FirstSet, n, dev);
  copy_wires(host, FirstSet, n, dev);
  copy_waves(host, FirstSet, n, largest_ramps, dev);
  copy_filters(host, FirstSet, n, dev);

  // The record is stored only once complete, so a lookup never meets a half-filled copy. Ownership
  // passes to the store.
  store.put(Device, std::move(copy));
}

// Null when nothing is stored for the device. The store's lock covers the lookup alone; the
// pointer stays valid until that device is copied again or RESETDEVICEDATA runs.
const TDEVICEDAT* DEVICEDATA(int Device) { return store.get(Device); }

// Destroys the records of all devices, so no pointer from DEVICEDATA may be used afterwards.
void RESETDEVICEDATA() { store.clear(); }

}  // namespace MDATAOFFLOAD
