// The voxel block at the head of the ".voo" result file: one table per
// section of the voxel project with the counts and settings of the run, the
// program stamp and the norms of every saved iteration.
//
// Columns are 23 characters wide (a blank and 22), so that every heading
// stands over its values; a text longer than its column is written whole and
// pushes the rest of its row to the right.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/output/result_file.hpp"
#include "model/mdata.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

namespace MV = MVOXELVARIABLES;

// The largest value that fits the six characters of the F6.2 columns in the norm table.
constexpr double kNormCap = 999.99;

// Makes an unsigned index and turns a negative one into 0 instead of a huge number. The upper
// limit is still the caller's to check.
std::size_t at(int i) { return static_cast<std::size_t>(std::max(i, 0)); }

std::string left_trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

// A text right-justified in 22 columns (trailing blanks moved to the front).
std::string right22(std::string_view s) {
  const std::string t = trimmed(s);
  return t.size() >= 22 ? t : std::string(22 - t.size(), ' ') + t;
}

// Descriptor k (1-based) of section table `section`, right-justified.
std::string descriptor(int section, int k) {
  // A k outside the table gives 22 blanks, so the headings after it keep their places. The section
  // number itself is not checked against the number of tables.
  const auto& table = MV::VoxDescriptors[at(section - 1)];
  return k >= 1 && k <= static_cast<int>(table.size()) ? right22(table[at(k - 1)]) : right22("");
}

// Builds one line of a table. Each method appends to s and returns the object so that calls can be
// chained; nothing reaches the file until s is passed to units::write_line.
struct TLINE {
  std::string s;
  // For a one-digit section this takes three characters, the same as the three blanks each value
  // row starts with. That keeps headings and values aligned.
  TLINE& tag(int section) {
    s += " %" + std::to_string(section);
    return *this;
  }
  TLINE& heading(std::string_view text) {
    s += ' ' + right22(text);
    return *this;
  }
  TLINE& headings(int section, int first, int last) {
    for (int k = first; k <= last; ++k) s += ' ' + descriptor(section, k);
    return *this;
  }
  TLINE& integer(long long v) {
    s += ' ' + ffmt::I(v, 22);
    return *this;
  }
  TLINE& text(std::string_view v) {
    const std::string t = trimmed(v);
    // Pads to 23 characters in total: "Default" gets 16 blanks before its 7 letters. From 22
    // characters on, a single blank still separates it from the column before.
    s += std::string(t.size() < 22 ? 23 - t.size() : 1, ' ') + t;
    return *this;
  }
  // Name column of width w: right-justified trimmed name.
  TLINE& name(std::string_view v, std::size_t w) {
    const std::string t = trimmed(v);
    s += ' ' + std::string(w > t.size() ? w - t.size() : 0, ' ') + t;
    return *this;
  }
  // Needs w of at least 22, since w - 22 is unsigned and would wrap. name_width guarantees this.
  // Use the same w here as in name() or the heading won't stand over its column.
  TLINE& name_heading(int section, int k, std::size_t w) {
    s += ' ' + std::string(w - 22, ' ') + descriptor(section, k);
    return *this;
  }
};

// Width of the longest name, but at least 22. Trimming matters because a FileName can be padded
// with blanks far beyond its text.
template <class Meshes, class Name>
std::size_t name_width(const Meshes& meshes, Name&& name) {
  std::size_t w = 22;
  for (const auto& m : meshes) w = std::max(w, trimmed(name(m)).size());
  return w;
}

// Values right-justified in `w` columns, one blank between them.
std::string joined(const std::vector<int>& values, int w) {
  std::string s;
  // Values {1, 12} with w = 2 give " 1 12"; callers that want no leading blank trim the result.
  for (std::size_t i = 0; i < values.size(); ++i) s += (i ? " " : "") + ffmt::I(values[i], w);
  return s;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, as the cast cuts off the fraction.
long long nearest(double v) { return static_cast<long long>(v >= 0.0 ? v + 0.5 : v - 0.5); }

// NaN needs its own test, because comparisons with it are false and std::min(v, kNormCap) would
// return the NaN.
double capped(double v) { return std::isnan(v) ? kNormCap : std::min(v, kNormCap); }

std::string bound_text(bool is_default, double v) {
  return is_default ? std::string("Default") : left_trimmed(ffmt::list_item(v));
}

void model_meshes(int Unit) {
  const std::size_t w = name_width(MV::MVMesh, [](const auto& m) { return m.FileName; });
  // The heading row has to cover the mesh with the most edge layers. Each mesh row stops at its
  // own MaxEdge, so rows can be shorter than the heading.
  int emax = 0;
  for (const auto& m : MV::MVMesh) emax = std::max(emax, m.MaxEdge);
  TLINE h;
  // Headings 2 to 12 stand over the six integers, two parameter lists and three region lists
  // written below, in that order. Adding a column means changing both places.
  h.tag(2).headings(2, 2, 12).name_heading(2, 13, w);
  for (const char* t : {"#Total Parameters", "#Prior Constraints", "#Connected nodes", "#Edge layers"})
    h.heading(t);
  for (int e = 0; e <= emax; ++e) h.s += "        #Edge " + ffmt::I(e, 3) + " nodes";
  units::write_line(Unit, h.s);
  for (std::size_t i = 0; i < MV::MVMesh.size(); ++i) {
    const MVOXELCLASSES::MODELVOXELMESH& m = MV::MVMesh[i];
    const auto list = [&](const std::shared_ptr<std::vector<int>>& v) {
      // A null pointer gives an empty list, and at most NPar entries are copied even if the vector
      // is longer.
      return v ? std::vector<int>(v->begin(), v->begin() + std::min<std::ptrdiff_t>(m.NPar, v->size()))
               : std::vector<int>();
    };
    // Collected region by region and printed as one text each. The settings alternate, so two
    // regions with SameRegionOnly 1 and 0 and RegionSetting2 3 and 4 show as "1 3 0 4".
    std::vector<int> ranges, interpolations, settings;
    for (const auto& r : m.Regions) {
      for (int p = 0; p < m.NPar && at(p) < r.Bounds.size(); ++p) ranges.push_back(r.Bounds[at(p)].RangeID);
      interpolations.push_back(r.InterpolationID);
      settings.push_back(r.SameRegionOnly);
      settings.push_back(r.RegionSetting2);
    }
    TLINE row{"   "};
    for (int v : {static_cast<int>(i + 1), m.ModelID, m.NRegions, m.Connectivity, m.ModelType, m.NPar})
      row.integer(v);
    row.text(left_trimmed(joined(list(m.ParTypes), 2))).text(left_trimmed(joined(list(m.LogLin), 2)));
    for (const auto* v : {&ranges, &interpolations, &settings}) row.s += ' ' + right22(joined(*v, 1));
    row.name(m.FileName, w);
    // Widened before the multiplication, so a large mesh with several parameters can't overflow
    // int.
    row.integer(static_cast<long long>(m.NNodesInUse) * m.NPar).integer(m.NPriors).integer(m.NConnectedNodes);
    row.integer(m.MaxEdge);
    // Layers without a stored count are written as 0, which keeps the number of columns equal to
    // MaxEdge + 1.
    for (int e = 0; e <= m.MaxEdge; ++e) row.integer(at(e) < m.EdgeCounts.size() ? m.EdgeCounts[at(e)] : 0);
    units::write_line(Unit, row.s);
  }
  units::write_line(Unit, "");
}

// Writes sections 3 and 4. Each has its own name width, so a long name in one table doesn't widen
// the other.
void forward_and_constraint_meshes(int Unit) {
  const std::size_t w3 = name_width(MV::FVMesh, [](const auto& m) { return m.FileName; });
  units::write_line(Unit,
                    TLINE{}.tag(3).headings(3, 2, 6).name_heading(3, 7, w3).heading("#Total Parameters").s);
  for (std::size_t i = 0; i < MV::FVMesh.size(); ++i) {
    const MVOXELCLASSES::FORWARDVOXELMESH& f = MV::FVMesh[i];
    TLINE row{"   "};
    for (int v : {static_cast<int>(i + 1), f.Dimensionality, f.ModelType, f.ModelID, f.NDataFiles})
      row.integer(v);
    units::write_line(Unit, row.name(f.FileName, w3).integer(f.VMOldMod.NParT).s);
  }
  units::write_line(Unit, "");
  const std::size_t w4 = name_width(MV::CVMesh, [](const auto& m) { return m.FileName; });
  units::write_line(Unit, TLINE{}.tag(4).headings(4, 2, 2).name_heading(4, 3, w4).heading("# Constraints").s);
  for (std::size_t i = 0; i < MV::CVMesh.size(); ++i) {
    const MVOXELCLASSES::CONSTRAINTVOXELMESH& c = MV::CVMesh[i];
    TLINE row{"   "};
    row.integer(static_cast<long long>(i + 1)).name(c.FileName, w4);
    units::write_line(Unit, row.integer(static_cast<long long>(c.NCellsInUse) * c.NPar).s);
  }
  units::write_line(Unit, "");
}

void norms_and_interpolations(int Unit) {
  TLINE h;
  h.tag(5).headings(5, 2, 5);
  // Three headings of 23 characters each, spaced by hand to match the integer column and the two 7
  // + 16 character number columns in the rows.
  h.s += "             # Elements                 MinSTD                 MaxSTD";
  units::write_line(Unit, h.s);
  for (std::size_t k = 0; k < MV::VoxelNorms.size(); ++k) {
    const MVOXELCLASSES::NORMFUNCTION& n = MV::VoxelNorms[k];
    std::string settings, name;
    // Without settings both texts stay empty and are written as blank columns, so the values after
    // them don't shift.
    if (n.Settings) {
      // The cast is valid only after this test. The divisor comes first in the list, followed by
      // the target settings and then the standard deviation settings.
      if (MVOXELCLASSES::is_rescaled_norm(*n.Settings))
        settings += ' ' +
                    ffmt::F(
                        static_cast<const MVOXELCLASSES::RESCALEDNORMSETTINGS&>(*n.Settings).WeightDivisor, 4,
                        1);
      for (const auto* list : {&n.Settings->TargetSettings, &n.Settings->StdSettings})
        for (const auto& item : *list) settings += ' ' + ffmt::F(item.Value, 4, 1);
      name = n.Settings->Name;
    }
    TLINE row{"   "};
    row.integer(static_cast<long long>(k + 1)).integer(n.NormType).text(left_trimmed(settings)).text(name);
    row.integer(n.NElements);
    row.s += "       " + ffmt::PE(n.MinSTD, 16, 9) + "       " + ffmt::PE(n.MaxSTD, 16, 9);
    units::write_line(Unit, row.s);
  }
  units::write_line(Unit, "");
  units::write_line(Unit, TLINE{}.tag(6).headings(6, 2, 5).s);
  for (std::size_t k = 0; k < MV::VoxelInterpolations.size(); ++k) {
    const MVOXELCLASSES::INTERPOLATIONFUNCTION& f = MV::VoxelInterpolations[k];
    std::string settings, name;
    if (f.Settings) {
      // Advanced settings put three extra values before the weights, and their weights are printed
      // one character wider. The flag also guards the cast below.
      const bool advanced = MVOXELCLASSES::is_advanced_interpolation(*f.Settings);
      if (advanced) {
        const auto& a = static_cast<const MVOXELCLASSES::ADVANCEDINTSETTINGS&>(*f.Settings);
        settings = ffmt::I(a.ReservedSetting, 1) + ' ' + ffmt::I(a.MaxNodes, 3) + ' ' +
                   ffmt::F(a.SearchDistance, 6, 1);
      }
      for (const auto& item : f.Settings->WeightSettings)
        settings += ' ' + ffmt::F(item.Value, advanced ? 5 : 4, 1);
      name = f.Settings->Name;
    }
    TLINE row{"   "};
    row.integer(static_cast<long long>(k + 1))
        .integer(f.InterpolationType)
        .text(left_trimmed(settings))
        .text(name);
    units::write_line(Unit, row.s);
  }
  units::write_line(Unit, "");
}

void ranges_and_data_files(int Unit) {
  units::write_line(Unit, TLINE{}.tag(7).headings(7, 2, 4).s);
  // Searches meshes, regions and bounds in order and keeps the first bound with this ID; later
  // ones with the same ID are ignored. A range that no bound uses gets no row, so the numbers in
  // the table can have gaps.
  for (int r = 1; r <= MV::NRanges; ++r) {
    const MVOXELCLASSES::PARBOUND* found = nullptr;
    for (const auto& m : MV::MVMesh)
      for (const auto& g : m.Regions)
        for (const auto& b : g.Bounds)
          if (!found && b.RangeID == r) found = &b;
    if (!found) continue;
    TLINE row{"   "};
    row.integer(r)
        .text(bound_text(found->MinIsDefault, found->Min))
        .text(bound_text(found->MaxIsDefault, found->Max));
    units::write_line(Unit, row.s);
  }
  units::write_line(Unit, "");
  // All forward meshes share one table of data files, so the width is taken over the files of all
  // of them.
  std::size_t w8 = 22;
  for (const auto& f : MV::FVMesh)
    w8 = std::max(w8, name_width(f.DataFiles, [](const auto& d) { return d.DataFileName; }));
  TLINE h;
  h.tag(8).headings(8, 2, 6).name_heading(8, 7, w8);
  for (const char* t : {"#Data", "Inp/Out/Inv trans", "Source Type"}) h.heading(t);
  units::write_line(Unit, h.s);
  const MDATA::TDAT& dat = MDATA::Dat;
  for (const auto& f : MV::FVMesh)
    for (const auto& d : f.DataFiles) {
      TLINE row{"   "};
      for (int v : {d.ForwardMeshID, d.ForwardMeshSubID, d.DataType, d.NormID, d.LogLin}) row.integer(v);
      row.name(d.DataFileName, w8);
      const int s = d.DataSetIndex;
      // DataSetIndex counts from 1. An index outside the data sets keeps its row, with 0 for the
      // count and the parameters.
      const bool known = s >= 1 && s <= dat.capacity();
      // The parameters are stored as doubles and rounded, so a value slightly below a whole number
      // isn't cut down to the one before.
      const auto par = [&](int r) { return known ? nearest(dat.SetPar(r, s)) : 0; };
      row.integer(known ? dat.DataSet[at(s - 1)].NData : 0);
      // 17 blanks and three two-character numbers fill the usual 23 characters.
      row.s += std::string(17, ' ') + ffmt::I(par(22), 2) + ffmt::I(par(23), 2) + ffmt::I(par(24), 2);
      units::write_line(Unit, row.integer(par(1)).s);
    }
  units::write_line(Unit, "");
}

// Writes one row per iteration from 0 to T. Columns here are 7 characters wide, a blank and 6,
// instead of the 23 of the tables above. With no saved norms, T is 0 and the single row has zeros
// for the four main norms.
void norm_table(int Unit, int T) {
  units::write_line(Unit, " Norm's (0..NIte)");
  for (const char* l : {"Ite_#", "Data", "RCon", "Apri", "Total"}) units::write(Unit, ' ' + ffmt::A(l, 6));
  for (int k = 1; k <= MV::NNorms; ++k) units::write(Unit, " Norm" + ffmt::I(k, 2, 2));
  units::write_line(Unit, "");
  for (int t = 0; t <= T; ++t) {
    std::vector<double> values;
    if (at(t) < MSAVEOUTPUT::Norms.size()) {
      const MNORM::TNORM& n = *MSAVEOUTPUT::Norms[at(t)];
      // The order has to follow the headings Data, RCon, Apri and Total.
      values = {n.Data, n.Vertical, n.Apriori, n.Total};
    } else {
      values.assign(4, 0.0);
    }
    // The sums per norm exist for one state only, so they are added to the last row and earlier
    // rows end after Total. A sum that isn't stored is written as 0.
    if (t == T)
      for (int k = 0; k < MV::NNorms; ++k)
        values.push_back(at(k) < MV::VoxelNormSums.Sum.size() ? MV::VoxelNormSums.Sum[at(k)] : 0.0);
    std::string line = ' ' + ffmt::I(t, 6);
    for (std::size_t v = 0; v < values.size(); ++v) {
      // Starts a new line after every 100 values. The continuation has no iteration number, so it
      // begins directly with the 101st value.
      if (v > 0 && v % 100 == 0) {
        units::write_line(Unit, line);
        line.clear();
      }
      line += ' ' + ffmt::F(capped(values[v]), 6, 2);
    }
    units::write_line(Unit, line);
  }
}

}  // namespace

// Writes sections 1 to 8 in order, then the program stamp and the norm table. The seven counts of
// section 1 must stay in the order of its headings 2 to 8.
void MVOXELWRITEVOOHEADER(int Unit) {
  // Norms includes iteration 0, so the last iteration is one less than its size. The empty case is
  // separate to avoid -1.
  const int T = MSAVEOUTPUT::Norms.empty() ? 0 : static_cast<int>(MSAVEOUTPUT::Norms.size()) - 1;
  units::write_line(Unit, " % Terrasond inversion output");
  units::write_line(Unit, TLINE{}.tag(1).headings(1, 2, 8).s);
  TLINE counts{"   "};
  for (int v :
       {MV::NModels, MV::NModelMeshes, MV::NInterpolations, MV::NNorms, MV::NRanges, MV::NForwardMeshes, T})
    counts.integer(v);
  units::write_line(Unit, counts.s);
  units::write_line(Unit, "");
  model_meshes(Unit);
  forward_and_constraint_meshes(Unit);
  norms_and_interpolations(Unit);
  ranges_and_data_files(Unit);
  MOUTPUTEMO::WRITEPROGRAMSTAMP(Unit);
  units::write_line(Unit, "");
  norm_table(Unit, T);
}

}  // namespace MVOXELINPUTOUTPUT
