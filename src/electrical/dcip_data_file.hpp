// DC/IP data file: time-domain induced-polarisation soundings of
// four-electrode arrays (source types 272..275), and the DC data of a
// two-dimensional model in the same layout (source types 22 and 24).
//
// File layout, top to bottom:
//   label line
//   source type
//   input, output and inversion data transform (0 potential, 1 apparent
//   resistivity)
//   -- source types 22 and 24: the data lines follow here --
//   filter count (one integer alone), then two filter lines per filter
//   IP wave count, then one line per wave (a count of 0 is one type-0 wave)
//   ModelG 0 or 1 (1: IP lines carry their model gate)
//   data lines: the DC data first, then the IP data, each IP datum naming the
//   data-line number of its DC datum in its RhoaLine column
//
// Data lines by source type (electrodes A, M, N, B; "..." = RhoaLine,
// FilterID, WaveID, then on IP lines the gate time t and, with ModelG, the
// model gate open and close times):
//   22  xA xM xN xB Res STD
//   24  xA yA zA ... xB yB zB Res STD
//   272 xA xM xN xB Res/Char STD ...
//   273 xA yA ... xB yB Res/Char STD ...
//   274 xA yA zA ... xB yB zB Res/Char STD ...
//   275 xA xM xN xB Res/Char STD ... eA eM eN eB (mesh electrode numbers;
//       a DC line carries two skipped values in place of the gate with ModelG)
// A line beginning with "%" (after blanks) is a removed datum when the rest
// holds a complete datum, else a comment that does not count as a data line.
//
// Storage of datum d: DataTable columns 1 gate time (0 for DC), 2 datum,
// 3 relative STD, 4..7 geometry (x of the electrodes for two-dimensional
// models; otherwise the distances AM, MB, AN, NB, horizontal for 273, 24 and
// 274 where a zero becomes 1.5e-4 for 24 and 274; electrode numbers for 275;
// as read for 22), 9 and 10 of a DC datum the global indices of the first and
// last IP datum referring to it (an empty range F..F−1 when none does),
// 11 RhoaLine (an IP datum: the position of its DC datum within the set),
// 12 FilterID, 13 WaveID. The z of the electrodes of types 24 and 274 go to
// ElectrodeZ (negated for 274 with a layered model).
#pragma once

#include <string_view>
#include <vector>

#include "model/colmajor.hpp"

namespace ldio {
class LineReader;
}

namespace MIPPROCEDURES {

// z of electrodes A, M, N, B per datum (NMaxData × 4, m); created at the first
// datum of source type 24 or 274 and regrown with NMaxData.
extern model_arrays::ColMajor<double, 2> ElectrodeZ;

}  // namespace MIPPROCEDURES

// Result codes of READDATUMINLINE.
namespace dcip_code {
inline constexpr int kStored = 0;
inline constexpr int kUnreadable = 1;
inline constexpr int kBadRhoaLine = 2;
inline constexpr int kBadFilterID = 3;
inline constexpr int kBadWaveID = 4;
inline constexpr int kGateOpensLate = 5;
inline constexpr int kGateClosesEarly = 6;
inline constexpr int kEndOfData = 7;
inline constexpr int kNotFinite = 8;   // an electrode position, the datum or the STD is not finite
inline constexpr int kBadTime = 9;     // a gate time or gate edge is not finite and positive
inline constexpr int kNullArray = 10;  // M and N on one equipotential of A and B
inline constexpr int kBadSTD = 97;
inline constexpr int kRemoved = 100;
inline constexpr int kComment = 101;
}  // namespace dcip_code

// Reads the IP waves block of set `Set` into Dat.IPWaveSet from the current
// line of `unit`: the count line, then one line per wave (type, subwave count,
// window start and end, then on-time, off-time and amplitude per subwave).
// `Line` is the number of the last line read, raised before every line.
// Fatal (level 1) with the failing line and ", Data file: " + `DataFile`.
void READIPWAVES(ldio::LineReader& unit, int Set, std::string_view DataFile, int& Line);

// Reads one data line of set `Set` into DataTable row `Datum` and returns its
// result code in `Code` (dcip_code). `DataLine` is the number of the line
// among the data lines (comments not counted). The counters, the DC flag, the
// DC position map (data-line number → position of its DC datum in the set,
// grown as needed) and the model-gate arrays (per position in the set, grown
// as needed) are carried by the caller across the lines of one set. The
// datum's file line goes to MEMINV::DataFileLine.
void READDATUMINLINE(ldio::LineReader& unit, int Set, int DataLine, int Datum, int& DCCount, int& IPCount,
                     int& NRemoved, bool& DCFlag, std::vector<int>& DCPosition, int& Code, bool ModelG,
                     std::vector<double>& GOpen, std::vector<double>& GClose);

// Reads DC/IP (or two-dimensional DC) data set `Set` from its own file: the
// data take the rows after the first Dat.NDataT rows (Dat.NDataT is not
// changed); logs "Reading DCP data file       :" and a summary. A DC/IP set
// then gets its run-wide filter and wave numbers. Fatal (level 1) with
// ". DCIP data file: " and the file name.
void READDCIPDATAFILE(int Set);
