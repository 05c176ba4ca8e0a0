// Inversion work arrays: one row per datum, the data of all data sets in
// reading order followed by the depth-constraint pseudo-data. Column-major,
// 1-based indices: DataTable(i, c), FwrData[i−1], DataFileLine[i−1],
// DCIntpIndex(set, slot, i),
// DCIntpWeights(w, set, slot, i). A growth moves the arrays: pointers taken
// before MEMINVINCREASEMEMORY are not valid after it. Written only while the
// input is read, before any parallel region.
#pragma once

#include <vector>

#include "model/colmajor.hpp"

namespace MEMINV {

inline constexpr int kNDataCols = 13;    // columns of DataTable (2 observed value, 3 its STD)
inline constexpr int kNDCSlots = 8;      // distance slots per datum
inline constexpr int kNDCSets = 2;       // slot sets per datum
inline constexpr int kNDCWeights = 4;    // interpolation weights per slot (interval −1..+2)
inline constexpr int kRowsPerSet = 230;  // first capacity per data set
// Bytes of one row of the five arrays (692).
inline constexpr double kRowBytes = 8.0 * kNDataCols + 8.0 + 4.0 + 4.0 * kNDCSets * kNDCSlots +
                                    8.0 * kNDCWeights * kNDCSets * kNDCSlots;

extern int NMaxData;                                 // capacity in data rows
extern int MaxDataSets;                              // number of data sets the arrays were sized for
extern model_arrays::ColMajor<double, 2> DataTable;  // NMaxData × 13
extern std::vector<double> FwrData;                  // NMaxData forward responses
// Line of the datum in the file it was read from (1-based; 0 when not kept),
// so that later readers can go back to the datum's own line.
extern std::vector<int> DataFileLine;                    // NMaxData line numbers
extern model_arrays::ColMajor<int, 3> DCIntpIndex;       // 2 × 8 × NMaxData interval index
extern model_arrays::ColMajor<double, 4> DCIntpWeights;  // 4 × 2 × 8 × NMaxData weights

// Allocates the five arrays with NMaxData rows, all 0. Fatal when they are
// allocated already.
void MEMINVINITMEMORY();
// NMaxData = 2·NMaxData + 1, keeping rows 1..old; the new rows are 0. Fatal when
// the arrays are not allocated, the new capacity passes the 32-bit range or the
// machine's physical memory (the data files hold that many data).
void MEMINVINCREASEMEMORY();
// Releases the arrays and sets NMaxData to 0 (tests; the run never frees them).
void MEMINVRELEASE();

}  // namespace MEMINV
