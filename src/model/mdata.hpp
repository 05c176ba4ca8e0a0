// Data-set container: one record per data set of the run (header, numeric
// header values, model reference, wire loops, filters, waveforms, IP waves and
// gates), the data-type codes DType and the electromagnetic source-type codes
// SType. The data values themselves are rows of MEMINV::DataTable.
//
// Per-set tables are indexed by the data-set number n = 1..NDSAlloc in
// registration order: DataSet[n−1], SetPar(row, n), SetModel(row, n). Their
// size is a capacity (≥ NDSAlloc), grown by ALLOCATETDAT and never shrunk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/colmajor.hpp"

namespace MDATA {

// Data-type codes (DType); 0 = the extension does not serve the model type.
inline constexpr int kDTypeTEM = 1;       // transient EM, ".tem"
inline constexpr int kDTypeFEM = 2;       // frequency-domain EM, ".fem"
inline constexpr int kDTypeDC = 3;        // DC resistivity, ".dcp"
inline constexpr int kDTypeMT = 4;        // magnetotelluric, ".mtd"
inline constexpr int kDTypeSWD = 6;       // surface-wave dispersion, ".swd"
inline constexpr int kDTypeHEM = 7;       // FEM in ppm of the free-space field, ".hem"
inline constexpr int kDTypeSheetTEM = 9;  // TEM with thin sheets, ".tem" with model type 10
inline constexpr int kDTypeDCIP = 10;     // DC with induced polarisation, ".dcp" with an IP type
inline constexpr int kDTypeMRS = 12;      // magnetic resonance sounding, ".mrs"
inline constexpr int kDTypeSIP = 13;      // spectral induced polarisation, ".sip"

inline constexpr int kNSetPar = 30;       // rows of SetPar

// Header record of one data set.
struct TDATASET {
  int DType = 0;        // data-type code
  int NData = 0;        // number of data of the set
  int IDataFirst = 0;   // first datum among all data (1-based row of the work arrays)
  int IDataLast = 0;    // last datum
  int SplineState = 0;  // waveform-spline cache marker of the transient response
  std::string DataFile = std::string(256, ' ');  // data-file name, 256 chars, blank-padded
  std::string Label = std::string(4096, ' ');    // first line of the data file, 4096 chars
};

// Wire loop of sets with source type 72 or 73.
struct TWIRELOOP {
  model_arrays::ColMajor<double, 2> Wires;  // wire end points (m), one column per wire
  double LoopArea = 0.0;                    // loop area (m²)
  double Geometry[4] = {0.0, 0.0, 0.0, 0.0};  // further geometry values read with the loop
};

// One filter set of a data set acting before the front gate: its low-pass and
// high-pass lists, in the form the instrument-filter loader reads directly.
struct TINSTRUMENTFILTERSET {
  std::vector<double> LowPassFreq;        // cut-off frequency (Hz)
  std::vector<double> LowPassParam;       // Butterworth order, RLC damping or Syscal amplitude (-)
  std::vector<std::int16_t> LowPassType;  // FilterType: 0 Butterworth, 1 RLC, 2 Syscal
  std::vector<double> HighPassFreq;       // cut-off frequency (Hz)
  std::vector<double> HighPassOrder;      // Butterworth order, stored as a real (-)
};

// Per-set records whose contents belong to the readers of each data type
// (instrument filters, transmitter waveforms, IP waves, gates).
struct TFILTERSET {};
struct TWAVESET {};
struct TIPWAVESET {};
struct TGATESET {};

struct TDAT {
  int NDataT = 0;    // total number of data of the sets read so far
  int NDS = 0;       // number of data sets named by the model file
  int NDSAlloc = 0;  // data sets registered so far
  model_arrays::ColMajor<double, 2> SetPar;   // 30 × capacity numeric header, column = set
  std::vector<TDATASET> DataSet;              // header record of each set
  model_arrays::ColMajor<int, 2> SetModel;    // 2 × capacity: row 1 model number, row 2 model type
  std::vector<TWIRELOOP> WireLoop;
  std::vector<TFILTERSET> FilterSet;
  std::vector<TWAVESET> WaveSet;
  std::vector<TIPWAVESET> IPWaveSet;
  std::vector<TGATESET> GateSet;
  int NBias = 0;                    // lines of the bias file of model type 52
  std::vector<double> BiasCol1;     // first value of each bias-file line
  std::vector<double> BiasCol2;     // second value of each bias-file line
  model_arrays::ColMajor<int, 2> BiasIndex;  // index table of the bias-file reader
  int NSysResp = 0;                 // number of system responses read
  int HasExtraPar = 0;  // 1: a set's model type is one of 5..8, 51, 52; 2: other types beside them
  int HasAltPar = 0;    // 1: a set's model type is 5, 51 or 52
  int HasAngPar = 0;    // 1: a set's model type is 6 or 8
  int HasTEM = 0;       // 1: a set has DType 1
  bool HasMRS = false;       // a set has DType 12
  bool HasSheetTEM = false;  // a set has DType 9

  int capacity() const { return static_cast<int>(DataSet.size()); }
};

// The data-set container of the run.
extern TDAT Dat;

// Registers one more data set (NDSAlloc += 1), growing the per-set tables to
// 500 on the first registration and to 2n + 1 when n no longer fits; contents
// are kept, the new set's SetPar column and every new column are 0.
void ALLOCATETDAT(TDAT& Dat);
// Empties the container: NDSAlloc 0, per-set tables released. Counts, bias
// fields and indicators are kept.
void DEALLOCATETDAT(TDAT& Dat);
// Data-type code of a data file by its (lower-case) extension and the model
// type; 0 when the pair is not allowed.
int GETDATAFILEEXTENSION(std::string_view FileName, int MType);
// True for the electromagnetic source types 1..9, 12, 13, 14, 31, 72, 73, 123.
bool VALIDSOURCETYPE(int SType);

}  // namespace MDATA

using MDATA::TINSTRUMENTFILTERSET;
using MDATA::ALLOCATETDAT;
using MDATA::DEALLOCATETDAT;
using MDATA::GETDATAFILEEXTENSION;
using MDATA::VALIDSOURCETYPE;
