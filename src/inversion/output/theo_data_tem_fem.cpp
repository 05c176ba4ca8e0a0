// Forward-data writers of transient (TEM) and frequency-domain (FEM) sets:
// the whole file rebuilt from the records the readers keep.
#include <string>
#include <vector>

#include "driver/units.hpp"
#include "forward/fem/fem_response.hpp"
#include "inversion/output/theo_data.hpp"
#include "inversion/output/theo_data_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"

namespace MOUTPUTTHEODATA {

using namespace detail;

namespace {

constexpr const char* kTemFilterComment =
    "    !LP/HP: NCutOff (0->no filter), FOrder(1,NCutOff), FCutOff(1,NCutOff) (Hz)";
constexpr const char* kFemFilterComment =
    "            !LP/HP: NCutOff (0->no filter), FOrder(1,NCutOff), FCutOff(1,NCutOff) (Hz)";
constexpr const char* kWirePointsComment = "!Wire begin points (x0,y0), first point to last point";

// A filter line: the count, then per cut-off its order and frequency. A cut-off
// of a non-zero kind (a damping, or a negative order) keeps its order as a
// real, so that the reader classifies it again as it did.
std::string filter_line(const std::vector<double>& order, const std::vector<double>& freq,
                        const std::vector<std::int16_t>* kind, int freq_width, int freq_digits,
                        const char* comment) {
  // An empty freq gives a line with the count 0 and the comment.
  Line l;
  l.num(int_field(static_cast<std::int64_t>(freq.size()), 4));
  for (std::size_t k = 0; k < freq.size(); ++k) {
    // order may be shorter than freq; a missing order is written as 0.
    const double o = k < order.size() ? order[k] : 0.0;
    // kind is null for filters whose cut-offs carry no classification, and their orders then all
    // take the integer form.
    if (kind && k < kind->size() && (*kind)[k] != 0) {
      l.blanks(1).num(sci(o, 9, 3));
    } else {
      // Truncated, not rounded: an order of 2.9 is written as 2.
      l.num(truncated_field(o, 4));
    }
    l.blanks(1).num(sci(freq[k], freq_width, freq_digits));
  }
  return l.blanks(1).text(comment).blanks(1).str();
}

// The wire begin points of a polygon loop, one line each.
void write_wire_points(int ISet, int Unit, int w) {
  const auto& wires = MDATA::Dat.WireLoop[ISet - 1].Wires;
  // An empty array gives no lines, and its extent is not asked for.
  const int n = wires.size() == 0 ? 0 : wires.extent(1);
  for (int i = 1; i <= n; ++i)
    units::write_line(Unit, Line()
                                .blanks(1)
                                .num(fix(wires(1, i), w, 2))
                                .blanks(1)
                                .num(fix(wires(2, i), w, 2))
                                .blanks(31)
                                .text(kWirePointsComment)
                                .str());
}

// Equals the number of lines write_wire_points writes, so the count in the header agrees with the
// points below it.
int wire_count(int ISet) {
  const auto& wires = MDATA::Dat.WireLoop[ISet - 1].Wires;
  return wires.size() == 0 ? 0 : wires.extent(1);
}

// The loop-size line of a TEM (tem) or FEM set by its source type.
std::string source_line(int ISet, bool tem) {
  const int t = rounded(row(1, ISet));
  // For loops with a single size: r is the SetPar row that holds it.
  const auto one = [&](int r, const char* comment) {
    return Line().blanks(1).num(fix(row(r, ISet), 8, 2)).blanks(21).text(comment).str();
  };
  // Takes values and not rows, so that a line of zeros can be written as well.
  const auto two = [&](double a, double b, int gap, const char* comment) {
    return Line().blanks(1).num(fix(a, 8, 2)).blanks(1).num(fix(b, 8, 2)).blanks(gap).text(comment).str();
  };
  // Type 73 is a polygon for TEM only. Both writers repeat this test before they call
  // write_wire_points; if the two differ, the wire count is written without its points or the
  // points without a count.
  const bool polygon = t == 72 || (tem && t == 73);
  if (polygon)
    return Line()
        .num(int_field(wire_count(ISet), 4))
        .blanks(1)
        .num(fix(MDATA::Dat.WireLoop[ISet - 1].LoopArea, 10, 2))
        .blanks(33)
        .text(tem ? "!NWires , Loop Area" : "!NWires, Loop Area")
        .str();
  // Types 8 and 9 have one side each: 8 takes it from row 2, 9 from row 3.
  if (t == 8) return one(2, "!Tx LoopSide X");
  if (t == 9) return one(3, "!Tx LoopSide Y");
  if (t == 12 || (tem && t == 123)) return one(2, "!Tx LoopR");
  if (t == 13 || (tem && t == 14)) return two(row(2, ISet), row(3, ISet), 12, "!Tx LoopR, Tx-Rx sep.");
  // A TEM type without a loop size still gets a line, with two zeros and no comment, which keeps
  // the later header lines in place. For FEM all types left over take the two loop sides below.
  if (tem && t != 7) return two(0.0, 0.0, 0, "");
  return two(row(2, ISet), row(3, ISet), 12, "!Tx LoopSide X and Y");
}

}  // namespace

// The header lines depend on one another: the source type decides on the wire points, the waveform
// type on the pulse and waveform lines, and the filter line on the front gate block.
void WRITETDEMDATAFILE(int ISet, int Unit) {
  using MDATA::Dat;
  const auto& geo = Dat.WireLoop[ISet - 1];
  const int t = rounded(row(1, ISet));
  // The waveform type, used three times below to choose which lines follow.
  const int w = rounded(row(21, ISet));
  units::write_line(Unit, label(ISet));
  units::write_line(Unit, codes_line(ISet, {1, 20}, 22, "!SourceType, Field Polar (Hx=1....Ez=6)"));
  {
    Line l;
    // Tested before the source type, so a set with code 8 in row 20 gets the receiver angle from
    // Geometry[0] even when its type is 31. Type 31 uses Geometry[1] to [3] instead.
    if (row(20, ISet) == 8.0) {
      for (int r = 10; r <= 15; ++r) l.blanks(1).num(fix(row(r, ISet), 8, 2));
      l.blanks(1).num(fix(geo.Geometry[0], 8, 2)).blanks(1).text("!Tx X, Y, Z, Rx X, Y, Z, RxAng");
    } else if (row(1, ISet) == 31.0) {
      for (int r = 10; r <= 15; ++r) l.blanks(1).num(fix(row(r, ISet), 8, 2));
      l.blanks(1).num(fix(geo.Geometry[1], 8, 2)).blanks(1).num(fix(geo.Geometry[2], 8, 2));
      l.blanks(1)
          .num(sci0(geo.Geometry[3], 10, 2))
          .text("!Tx X, Y, Z, Rx X, Y, Z; TEMPEST: TxPitch,TxRoll; PrimaryFieldRelStd");
    } else {
      // Wider fields than in the two cases above, 12 characters in place of 8.
      for (int r = 10; r <= 15; ++r) l.blanks(1).num(fix(row(r, ISet), 12, 2));
      l.blanks(1).text("!Tx X, Y, Z, Rx X, Y, Z");
    }
    units::write_line(Unit, l.str());
  }
  units::write_line(Unit, source_line(ISet, true));
  // The points have to follow the count line directly.
  if (t == 72 || t == 73) write_wire_points(ISet, Unit, 12);
  units::write_line(Unit, codes_line(ISet, {22, 23, 24}, 18,
                                     "!Inp/out: Inp, Out, Inv (0->H,1->dH/dt,2->B,3->dB/dt,4->rhoa"));
  const auto& waves = Dat.WaveSet[ISet - 1];
  // For types 5 and 6 the second number is the SR ID; for the others it is the number of
  // waveforms.
  if (w == 5 || w == 6) {
    units::write_line(Unit, Line()
                                .num(int_field(w, 4))
                                .num(int_field(waves.SRID, 4))
                                .blanks(22)
                                .text("!WaveFormType: {5->SR, 6->Synthetic SR}, SR ID(ref to SSR file)")
                                .str());
  } else {
    units::write_line(Unit, Line()
                                .num(rounded_field(row(21, ISet), 4))
                                .num(int_field(waves.NWaves, 4))
                                .blanks(22)
                                .text("!WaveFormType: 0->step,1->imp.,3->user def. d/dt, NWaveForms")
                                .str());
  }
  if (w == 6) {
    constexpr const char* kPulses = "!NSynSRPulses, SynSRPeriod, SynSRSignpattern(1,...,NSynSRPulse)";
    Line l;
    l.num(int_field(waves.NSynSRPulses, 4));
    // With fewer than two pulses there is no period and no sign pattern, so the count stands
    // alone.
    if (waves.NSynSRPulses < 2) {
      l.blanks(26).text(kPulses);
    } else {
      l.blanks(1).num(sci(waves.SynSRPeriod, 10, 3));
      // Also bounded by the fixed size of the pattern array, so a larger pulse count can't index
      // past its end.
      for (int p = 0; p < waves.NSynSRPulses && p < MDATA::kMaxSynSRPulses; ++p)
        l.blanks(1).num(fix(waves.SynSRSignpattern[static_cast<std::size_t>(p)], 5, 2));
      l.blanks(1).text(kPulses).blanks(1);
    }
    units::write_line(Unit, l.str());
  }
  // Only these types list their waveforms, one line each. Types 0, 1 and 5 end with the line
  // above.
  if (w == 2 || w == 3 || w == 4 || w == 6) {
    for (const auto& wave : waves.Waveforms) {
      Line l;
      l.num(int_field(wave.NSubWaves, 4));
      // Four numbers per sub-wave, start and end time, then start and end amplitude: 2 sub-waves
      // give 8 numbers after the count. The four arrays have to hold at least NSubWaves entries.
      for (int k = 0; k < wave.NSubWaves; ++k) {
        const auto j = static_cast<std::size_t>(k);
        l.blanks(1).num(sci(wave.T0[j], 10, 3)).blanks(1).num(sci(wave.T1[j], 10, 3));
        l.blanks(1).num(fix(wave.A0[j], 5, 2)).blanks(1).num(fix(wave.A1[j], 5, 2));
      }
      l.blanks(1).text("!NSubWaves, T0_1,T1_1,A0_1,A1_1, .. ,T0_n,T1_n,A0_n,A1_n").blanks(1);
      units::write_line(Unit, l.str());
    }
  }
  const auto& fs = Dat.FilterSet[ISet - 1];
  units::write_line(
      Unit, Line()
                .num(int_field(fs.NFilters, 4))
                .num(int_field(fs.UseFrontG ? 1 : 0, 4))
                .blanks(1)
                .num(sci(fs.FrontGScale, 9, 3))
                .blanks(12)
                .text("!NFilters (0->no filters at all, else 1,2...) UseFrontG(0->no gate, 1->gate), ")
                .text(" FrontGScale scale factor")
                .str());
  // Low-pass first, then high-pass. Only the low-pass cut-offs carry a kind, so only they can keep
  // a real order; a high-pass order is truncated.
  for (const auto& f : fs.Filters) {
    units::write_line(Unit,
                      filter_line(f.LowPassParam, f.LowPassFreq, &f.LowPassType, 9, 3, kTemFilterComment));
    units::write_line(Unit, filter_line(f.HighPassOrder, f.HighPassFreq, nullptr, 9, 3, kTemFilterComment));
  }
  // The front gate times come first, then the filters behind the gate in low-pass/high-pass pairs.
  // All of this is left out when the flag in the line above is 0.
  if (fs.UseFrontG) {
    for (double tg : fs.FrontGTime)
      units::write_line(
          Unit, Line().blanks(3).num(sci(tg, 8, 2)).blanks(19).text("!Front gate cut of time [s]").str());
    for (std::size_t k = 0; k < fs.LPFiltersFG.size(); ++k) {
      const auto& lp = fs.LPFiltersFG[k];
      units::write_line(Unit, filter_line(lp.FOrder, lp.FCutOff, nullptr, 9, 3, kTemFilterComment));
      // The two vectors may differ in length; a low-pass filter without a partner is written
      // alone.
      if (k < fs.HPFiltersFG.size()) {
        const auto& hp = fs.HPFiltersFG[k];
        units::write_line(Unit, filter_line(hp.FOrder, hp.FCutOff, nullptr, 9, 3, kTemFilterComment));
      }
    }
  }
  // true selects the rounded seed, which takes effect only if no seed has been drawn yet.
  begin_noise(NoiseRule::WhenOne, true);
  const auto& set = Dat.DataSet[ISet - 1];
  const auto& gates = Dat.GateSet[ISet - 1];
  for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
    const double tc = MEMINV::DataTable(i, 1), s = MEMINV::DataTable(i, 3);
    // The forward value goes through INV2OUTTEMDATA first, and the noise factor is applied to the
    // result. s keeps its sign here, as a negative STD gets no noise; the STD printed is its
    // magnitude.
    const double v = noisy(NoiseRule::WhenOne,
                           INV2OUTTEMDATA(ISet, tc, MEMINV::FwrData[static_cast<std::size_t>(i - 1)]), s);
    Line l;
    l.blanks(1).num(sci(tc, 9, 3)).blanks(1).num(sci(v, 13, 6)).num(sci(std::fabs(s), 9, 2));
    l.num(rounded_field(MEMINV::DataTable(i, 4), 3)).num(rounded_field(MEMINV::DataTable(i, 5), 3));
    // Gates are counted from 0 within the set, data from 1 over all sets: with IDataFirst = 51,
    // datum 53 has gate 2. The open and close times are added only if both exist for the datum.
    const auto j = static_cast<std::size_t>(i - set.IDataFirst);
    if (gates.FiniteGates && j < gates.GateOpen.size() && j < gates.GateClose.size())
      l.blanks(1).num(sci(gates.GateOpen[j], 9, 3)).blanks(1).num(sci(gates.GateClose[j], 9, 3));
    units::write_line(Unit, l.str());
  }
}

// The forward values may be held in another unit than the file gets, so they are scaled before the
// noise is applied.
void WRITEFEMDATAFILE(int ISet, int Unit) {
  using MDATA::Dat;
  const int t = rounded(row(1, ISet));
  units::write_line(Unit, label(ISet));
  {
    Line l;
    for (int r = 10; r <= 15; ++r) l.blanks(1).num(fix(row(r, ISet), 8, 2));
    units::write_line(Unit, l.blanks(1).text("!Tx X, Y, Z, Rx X, Y, Z").str());
  }
  units::write_line(Unit, source_line(ISet, false));
  // For FEM only type 72 is a polygon, as in source_line.
  if (t == 72) write_wire_points(ISet, Unit, 8);
  // The forward values are in the unit of the input transform (0 H, 2 B); the
  // file gets them in the output transform's and says so as its input too, so
  // that it reads back as the data it holds.
  const double to_out = (rounded(row(23, ISet)) == 2 ? phys::kMu0 : 1.0) /
                        (rounded(row(22, ISet)) == 2 ? phys::kMu0 : 1.0);
  // Row 23, the output transform, is given twice on purpose: the values below are already
  // converted to it.
  units::write_line(Unit, codes_line(ISet, {23, 23}, 22, "!Inp/out: Inp, Out (0->H,2->B,4->rhoa)"));
  const auto& fs = Dat.FilterSet[ISet - 1];
  units::write_line(Unit, Line()
                              .num(int_field(fs.NFilters, 4))
                              .blanks(26)
                              .text("!NFilters (0->no filters at all, else 1,2...) ")
                              .str());
  for (const auto& f : fs.Filters) {
    // No kinds are passed, so all FEM filter orders are written as integers.
    units::write_line(Unit, filter_line(f.LowPassParam, f.LowPassFreq, nullptr, 8, 2, kFemFilterComment));
    units::write_line(Unit, filter_line(f.HighPassOrder, f.HighPassFreq, nullptr, 8, 2, kFemFilterComment));
  }
  begin_noise(NoiseRule::WhenOne, false);
  const auto& set = Dat.DataSet[ISet - 1];
  for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
    const double s = MEMINV::DataTable(i, 3);
    // The local name hides the helper fwd(i), hence the direct access; data are numbered from 1,
    // the vector from 0.
    double fwd = MEMINV::FwrData[static_cast<std::size_t>(i - 1)];
    // Only data whose codes in columns 4 and 7 pass the test are scaled, the others keep their
    // value. Input 0 and output 2 multiply by kMu0, 2 and 0 divide by it, and equal codes give a
    // factor of 1.
    if (is_b_convertible(rounded(MEMINV::DataTable(i, 4)), rounded(MEMINV::DataTable(i, 7)))) fwd *= to_out;
    // The noise is a factor on the value, so the relative STD s holds for the scaled value without
    // conversion.
    const double v = noisy(NoiseRule::WhenOne, fwd, s);
    Line l;
    l.blanks(1)
        .num(sci(MEMINV::DataTable(i, 1), 9, 3))
        .blanks(1)
        .num(sci(v, 12, 5))
        .num(sci(std::fabs(s), 9, 2));
    for (int c = 4; c <= 7; ++c) l.num(rounded_field(MEMINV::DataTable(i, c), 3));
    units::write_line(Unit, l.str());
  }
}

}  // namespace MOUTPUTTHEODATA
