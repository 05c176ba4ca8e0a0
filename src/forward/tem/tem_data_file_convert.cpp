// Conversion of the read transient data from the file's data transform into
// the inversion transform, with the primary field of the rotated dipole.
#include <array>
#include <cmath>
#include <string>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/tem/late_time_rhoa.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"

namespace {

using namespace tem_rows;
using phys::kMu0;
using phys::kPi;
using tem_data_file::nint;

constexpr double kDegree = kPi / 180.0;

[[noreturn]] void fail(const std::string& m) { MERROR::FATALEXIT(m, 1); }

// Transform codes.
enum Trans { kH = 0, kDHdt = 1, kB = 2, kDBdt = 3, kRhoa = 4 };

// Moment of the source (m² for loops, 1 for dipoles and wires).
double moment(int stype, int set) {
  const MDATA::TDAT& dat = MDATA::Dat;
  switch (stype) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 31:
    case 8:
    case 9: return 1.0;
    case 7: return dat.SetPar(kLoopSize1, set) * dat.SetPar(kLoopSize2, set);
    case 12:
    case 13:
    case 14:
    case 123: {
      const double r = dat.SetPar(kLoopSize1, set);
      return kPi * r * r;
    }
    case 72:
    case 73: return dat.WireLoop[set - 1].LoopArea;
    default: fail("Convert not possible with selected Tx type");
  }
}

// Free-space field of the unit magnetic dipole of the tilted transmitter
// (pitch p, roll q) at the receiver, per ampere, in the set's input transform:
//   H = (3 (m·r) r / R² − m) / (4 pi R³),  m = (sin p, sin q cos p, cos q cos p),
// times the current at the end of the waveform (−1 for a switch-off) and mu0
// for B data. Returns the component of the receiver.
double primary_field(int set, int rxtype, int trans_in) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const double* geom = dat.WireLoop[set - 1].Geometry;
  const double p = geom[tem_geometry::kTxPitch] * kDegree;
  const double q = geom[tem_geometry::kTxRoll] * kDegree;
  const std::array<double, 3> m{std::sin(p), std::sin(q) * std::cos(p), std::cos(q) * std::cos(p)};
  std::array<double, 3> r{};
  for (int k = 0; k < 3; ++k) r[k] = dat.SetPar(kTxX + 3 + k, set) - dat.SetPar(kTxX + k, set);
  const double R2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
  const double R = std::sqrt(R2);
  const double mr = m[0] * r[0] + m[1] * r[1] + m[2] * r[2];
  const MDATA::TWAVESET& ws = dat.WaveSet[set - 1];
  double a = -1.0;
  if (ws.Wtype == 4 && !ws.Waveforms.empty()) a = ws.Waveforms[0].A1.back();
  if (trans_in == kB) a *= kMu0;
  const int c = rxtype - 1;
  return a * (3.0 * mr * r[c] / R2 - m[c]) / (4.0 * kPi * R * R2);
}

[[noreturn]] void refuse(const char* text) {
  units::write_line(MERROR::LogUnit, text);
  fail("Error in subroutine ConvertTDEMData");
}

}  // namespace

void CONVERTTDEMDATA(int Set, int FirstDatum) {
  MDATA::TDAT& dat = MDATA::Dat;
  auto& table = MEMINV::DataTable;
  const int stype = nint(dat.SetPar(kSType, Set));
  const int ndata = dat.DataSet[Set - 1].NData;
  const int last = FirstDatum + ndata - 1;
  const double M = moment(stype, Set);
  const int in = nint(dat.SetPar(kTransIn, Set));

  if (stype == 31) {
    const int rxtype = nint(dat.SetPar(kRxType, Set));
    if (rxtype < 1 || rxtype > 3) fail("For source type 31, the field has to be Hx,Hy or Hz");
    const double P = primary_field(Set, rxtype, in);
    const double h = dat.WireLoop[Set - 1].Geometry[tem_geometry::kPrimaryFieldRelStd];
    for (int i = FirstDatum; i <= last; ++i) {
      const double d = table(i, 2), s = table(i, 3);
      // A datum that the primary field cancels has no relative uncertainty.
      if (d + P == 0.0)
        tem_data_file::fail("The primary field cancels datum " + tem_data_file::num(i, 3) +
                                ": its relative STD cannot be formed.",
                            dat.DataSet[Set - 1].DataFile);
      table(i, 3) = std::sqrt((h * P) * (h * P) + (s * d) * (s * d)) / std::fabs(d + P);
      table(i, 2) = d + P;
    }
  }

  if (in < kH || in > kRhoa) refuse("Error, Input data type must be between 0 and 4");
  const int out = nint(dat.SetPar(kTransInv, Set));
  if (in == out) return;
  // Each input transform converts into its partners only.
  const bool ok = (in == kH && out == kB) || (in == kB && out == kH) ||
                  (in == kDHdt && (out == kDBdt || out == kRhoa)) ||
                  (in == kDBdt && (out == kDHdt || out == kRhoa)) ||
                  (in == kRhoa && (out == kDHdt || out == kDBdt));
  if (!ok) {
    static constexpr const char* kRefused[] = {
        "Error, H can only be converted to B",
        "Error, dH/dT can only be converted to dB/dT or Rhoa",
        "Error, B can only be converted to H",
        "Error, dB/dT can only be converted to dH/dT or Rhoa",
        "Error, Rhoa can only be converted to dH/dT or dB/dT",
    };
    refuse(kRefused[in]);
  }
  for (int i = FirstDatum; i <= last; ++i) {
    const double t = table(i, 1);
    double& d = table(i, 2);
    switch (in) {
      case kH: d *= kMu0; break;  // to B
      case kB: d /= kMu0; break;  // to H
      case kDHdt: d = out == kDBdt ? d * kMu0 : MCALCFIELDSTEM::LATETIMERHOA(t, kMu0 * d, M); break;
      case kDBdt: d = out == kDHdt ? d / kMu0 : MCALCFIELDSTEM::LATETIMERHOA(t, d, M); break;
      default: {
        const double v = MCALCFIELDSTEM::LATETIMERHOA_1(t, d, M);
        d = out == kDBdt ? v : v / kMu0;
      }
    }
  }
}
