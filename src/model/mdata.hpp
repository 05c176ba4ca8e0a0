// Data-set container: one record per data set of the run (header, numeric
// header values, model reference, wire loops, filters, waveforms, IP waves and
// gates), the data-type codes DType and the electromagnetic source-type codes
// SType. The data values themselves are rows of MEMINV::DataTable.
//
// Per-set tables are indexed by the data-set number n = 1..NDSAlloc in
// registration order: DataSet[n−1], SetPar(row, n), SetModel(row, n). Their
// size is a capacity (≥ NDSAlloc), grown by ALLOCATETDAT and never shrunk.
#pragma once

#include <array>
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

inline constexpr int kNSetPar = 30;  // rows of SetPar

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

// Geometry of a set: the wires of a polygon loop (source types 72, 73), the loop
// area and the receiver and transmitter angles.
struct TWIRELOOP {
  model_arrays::ColMajor<double, 2> Wires;  // wire end points (m), one column per wire
  double LoopArea = 0.0;                    // loop area (m²)
  // RxAng, TxPitch, TxRoll (degrees) and PrimaryFieldRelStd (-) of the set
  double Geometry[4] = {0.0, 0.0, 0.0, 0.0};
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

// A chain of filters behind the front gate.
struct TFILTERCHAIN {
  int NCutOff = 0;                       // number of filters of the chain
  std::vector<double> FCutOff;           // cut-off frequency of each filter (Hz)
  std::vector<double> FOrder;            // order (Butterworth) or damping (RLC) (-)
  std::vector<std::int16_t> FilterType;  // FilterType of each filter (low-pass chains only)
};

// Instrument filters of a data set; filter set k (1-based, the filter-set number
// of the data lines) is element k − 1 of each list.
struct TFILTERSET {
  int NFilters = 0;                           // number of filter sets
  std::vector<TINSTRUMENTFILTERSET> Filters;  // low- and high-pass lists before the front gate
  std::vector<TFILTERCHAIN> LPFiltersFG;      // low-pass chain behind the front gate
  std::vector<TFILTERCHAIN> HPFiltersFG;      // high-pass chain behind the front gate
  bool UseFrontG = false;                     // the front gate is modelled
  double FrontGScale = 1.0;                   // scale of the primary field at the front gate (-)
  std::vector<double> FrontGTime;             // front-gate time of each filter set (s)
};

// Interpolation plan of one ramp of a waveform on the refined time grid of the
// transient response: two grid indices and 4 × 2 weights per grid point.
struct TRAMPPLAN {
  std::vector<int> RampIdx;      // 2 per grid point
  std::vector<double> RampCoef;  // 4 × 2 per grid point
};

// Transmitter waveform of linear ramps; ramp r runs from (T0[r], A0[r]) to
// (T1[r], A1[r]).
struct TWAVEFORM {
  int NSubWaves = 0;                  // number of ramps
  std::vector<double> T0, T1;         // begin and end time of each ramp (s)
  std::vector<double> A0, A1;         // amplitude at the begin and end of each ramp (-)
  std::vector<TRAMPPLAN> SplineWork;  // one plan per ramp
  int FirstUsable = 0;                // first usable point of the refined grid
  int LastUsable = 0;                 // last usable point of the refined grid
};

inline constexpr int kMaxSynSRPulses = 20;  // pulses of a synthetic system response
inline constexpr int kMaxSynSRSets = 20;    // distinct synthetic system-response set-ups

// Transmitter waveforms of a transient data set.
struct TWAVESET {
  int NWaves = 0;            // number of waveforms
  int Wtype = 0;             // 0 step, 1 impulse, 2..4 ramps, 5 measured, 6 synthetic system response
  int SRID = 0;              // number of the system response (1-based slot of the response table)
  int NSynSRPulses = 0;      // pulses of the synthetic system response
  double SynSRPeriod = 0.0;  // time between two pulses (s)
  std::array<double, kMaxSynSRPulses> SynSRSignpattern{};  // factor of each pulse (-)
  std::vector<TWAVEFORM> Waveforms;                        // waveform k is element k − 1
  std::vector<int> GateSplineIdx;                          // gate-centre plan: grid index per datum
  std::vector<double> GateSplineCoef;                      // gate-centre plan: 4 weights per datum
};

// One subwave of an induced-polarisation wave: a pulse and the pause after it.
struct TIPSUBWAVE {
  double OnTime = 0.0;     // duration of the pulse (s)
  double OffTime = 0.0;    // duration of the pause after the pulse (s)
  double StartTime = 0.0;  // start of the subwave (s), 0 for the first
  double Amplitude = 0.0;  // signed current level of the pulse (-)
};

// One induced-polarisation wave of a DC/IP set.
struct TIPWAVE {
  double WindowStart = 0.0;  // start of the time window of the IP transform (s)
  double WindowEnd = 0.0;    // end of that window (s)
  int NSubWaves = 0;         // 0 for wave type 0
  std::vector<TIPSUBWAVE> SubWaves;
  int WaveType = 0;        // IP wave type code
  double MaxOnTime = 0.0;  // largest OnTime of the subwaves (s)
  double MinOnTime = 0.0;  // smallest OnTime of the subwaves (s)
  double EndTime = 0.0;    // the larger of WindowStart and the end of every subwave (s)
};

// Induced-polarisation waves of a set; wave k (its WaveID) is element k − 1.
struct TIPWAVESET {
  int NWaves = 0;
  std::vector<TIPWAVE> Waves;
};

// Finite gates of a transient data set, one entry per datum.
struct TGATESET {
  bool FiniteGates = false;       // the data lines give gate open and close times
  std::vector<double> GateOpen;   // gate open time (s)
  std::vector<double> GateClose;  // gate close time (s)
  std::vector<int> GateOpenIdx;   // grid index of the open time
  std::vector<int> GateCloseIdx;  // grid index of the close time
};

struct TDAT {
  int NDataT = 0;                            // total number of data of the sets read so far
  int NDS = 0;                               // number of data sets named by the model file
  int NDSAlloc = 0;                          // data sets registered so far
  model_arrays::ColMajor<double, 2> SetPar;  // 30 × capacity numeric header, column = set
  std::vector<TDATASET> DataSet;             // header record of each set
  model_arrays::ColMajor<int, 2> SetModel;   // 2 × capacity: row 1 model number, row 2 model type
  std::vector<TWIRELOOP> WireLoop;
  std::vector<TFILTERSET> FilterSet;  // instrument filters of each set
  std::vector<TWAVESET> WaveSet;      // transmitter waveforms of each set
  std::vector<TIPWAVESET> IPWaveSet;
  std::vector<TGATESET> GateSet;               // finite gates of each set
  int NBias = 0;                               // lines of the bias file of model type 52
  std::vector<double> BiasCol1;                // first value of each bias-file line
  std::vector<double> BiasCol2;                // second value of each bias-file line
  model_arrays::ColMajor<int, 2> BiasIndex;    // index table of the bias-file reader
  int NSysResp = 0;                            // number of system responses read from the ".ssr" file
  std::array<int, kMaxSynSRSets> SynSRSets{};  // data-set number of each distinct synthetic set-up
  int HasExtraPar = 0;       // 1: a set's model type is one of 5..8, 51, 52; 2: other types beside them
  int HasAltPar = 0;         // 1: a set's model type is 5, 51 or 52
  int HasAngPar = 0;         // 1: a set's model type is 6 or 8
  int HasTEM = 0;            // 1: a set has DType 1
  bool HasMRS = false;       // a set has DType 12
  bool HasSheetTEM = false;  // a set has DType 9

  int capacity() const { return static_cast<int>(DataSet.size()); }
};

// The data-set container of the run.
extern TDAT Dat;
// 1 when a data set of DType 9 is present (set by CHECKMODELTYPES), else 0;
// at 2, parameters of ParType 3 take no lateral constraints in the bit analysis.
extern int Type9Flag;
// Title line of the model file (3000 characters, blank-padded); the result
// files write it again as their header.
extern std::string ModelHeader;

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

using MDATA::ALLOCATETDAT;
using MDATA::DEALLOCATETDAT;
using MDATA::GETDATAFILEEXTENSION;
using MDATA::TINSTRUMENTFILTERSET;
using MDATA::VALIDSOURCETYPE;
