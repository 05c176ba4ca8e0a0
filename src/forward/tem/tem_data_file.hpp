// Transient data file (".tem", or one section of a ".da2" stream): header
// lines, waveform block, instrument-filter block and data lines, the checks
// that relate them, the synthetic system responses the file asks for, and the
// conversion of the read data into the set's inversion transform.
//
// File layout, top to bottom:
//   label line
//   SType RxType
//   TxX TxY TxZ RxX RxY RxZ [RxAng (RxType 8) | TxPitch TxRoll PrimaryFieldRelStd (SType 31)]
//   loop size (LoopRadius, LoopSideX LoopSideY, or NWires LoopArea + one point per line)
//   input, output and inversion data transform
//   waveform block:  Wtype NWaves | 5 SRID; [pulse line (Wtype 6)]; one ramp line per waveform
//   filter block:    NFilters [UseFrontG FrontGScale]; per filter set a low-pass and a
//                    high-pass line; with the front gate the gate times and the after-gate lines
//   data lines:      t datum relSTD waveform filter [gateOpen gateClose]
// Numbers are free format (blanks or commas; text after the values is a
// comment). A data line beginning with "%" is a removed datum; the data end
// at the end of the file, a blank line or a line beginning with "$".
//
// Storage (records of model/mdata.hpp): set n's header values are the column
// Dat.SetPar(row, n) with the rows named below (codes stored as reals, used as
// the nearest integer, halves away from zero); its data are rows
// IDataFirst..IDataLast of MEMINV::DataTable (columns 1-5: gate time (s),
// datum, relative STD, waveform number, filter-set number). Data-set, waveform,
// ramp, filter-set and data-row numbers are 1-based, as in the messages.
//
// Every problem is fatal (level 1): the message, " Data file: " and the file
// name. Numbers in messages stand right-aligned in 2 or 3 columns, wider when
// they do not fit. All of this runs during input on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ldio {
class LineReader;
}

namespace tem_rows {
// Rows of Dat.SetPar of a transient data set.
inline constexpr int kSType = 1;       // source type
inline constexpr int kLoopSize1 = 2;   // LoopRadius (12, 13, 14, 123), LoopSideX (7), wire length x (8) (m)
inline constexpr int kLoopSize2 = 3;   // LoopSideY (7), wire length y (9) (m)
inline constexpr int kTimeMin = 4;     // earliest time the response must cover (s)
inline constexpr int kTimeMax = 5;     // latest time the response must cover (s)
inline constexpr int kWaveMarker = 6;  // -1 once the waveform block is read
inline constexpr int kTxX = 10;        // TxX, TxY, TxZ, RxX, RxY, RxZ in rows 10..15 (m, z down)
inline constexpr int kRxType = 20;     // receiver component: 1..3 H x, y, z; 4..6 E; 7, 8 special
inline constexpr int kWtype = 21;      // waveform type
inline constexpr int kTransIn = 22;    // data transform of the file: 0 H, 1 dH/dt, 2 B, 3 dB/dt, 4 rho_a
inline constexpr int kTransOut = 23;   // data transform of the output
inline constexpr int kTransInv = 24;   // data transform of the inversion
}  // namespace tem_rows

// Index of the geometry values in Dat.WireLoop[n-1].Geometry.
namespace tem_geometry {
inline constexpr int kRxAng = 0;               // receiver angle (degrees), RxType 8
inline constexpr int kTxPitch = 1;             // transmitter pitch (degrees), SType 31
inline constexpr int kTxRoll = 2;              // transmitter roll (degrees), SType 31
inline constexpr int kPrimaryFieldRelStd = 3;  // relative STD of the primary field (-), SType 31
}  // namespace tem_geometry

// Reads transient data set `Set` (already added to Dat, its DataFile stored)
// and checks it: from its own file (the ".mod" job; logs "Reading TDEM data
// file      :" and the summary unless in voxel mode), or, when `da2` is given
// (the ".mo2" job: the input stage passes its open ".da2" reader exactly then),
// from the current position of that stream, whose section it ends (blank lines
// and one "$" line after the data) without logging. The data take the rows
// after the first Dat.NDataT rows of DataTable; Dat.NDataT is not changed.
// Waveform type 6 registers its synthetic system response in the response
// table (one per distinct waveform and low-pass chain, at most 20 per run,
// each written once to "SynSRIDnn.txt" beside the model file).
void READTDEMDATAFILE(int Set, ldio::LineReader* da2 = nullptr);

// Header lines (label to data transforms) into SetPar, Label and WireLoop,
// with the admission rules of source type and receiver component.
void READTEMHEADER(ldio::LineReader& unit, int Set, std::string_view DataFile);

// Waveform block into Dat.WaveSet[Set-1] and rows 6 and 21. Refuses waveform
// types other than 0, 1, 3, 4, 5, 6 and system-response numbers outside
// 1..Dat.NSysResp.
void READTEMWAVES(ldio::LineReader& unit, int Set, std::string_view DataFile);

// Instrument-filter block into Dat.FilterSet[Set-1] (a fresh record first).
// Also read by the DC/IP and spectral IP readers, which step their reader back
// over the block's header line before the call.
void READTEMFILTERS(ldio::LineReader& unit, int Set, std::string_view DataFile);

// Data lines into DataTable (growing it), NData, IDataFirst, IDataLast, rows 4
// and 5 (time range of the data and gates) and Dat.GateSet[Set-1]; NRemoved
// receives the number of "%" lines. EndedBy, when given, receives the line that
// ended the data (empty at the end of the file).
void READTEMDATA(ldio::LineReader& unit, int Set, std::string_view DataFile, int& NRemoved,
                 std::string* EndedBy = nullptr);

// Kind of a low-pass filter from its order value x: Butterworth (0) of order
// trunc(x) when x >= 0 lies within 1e-8 (single precision) of an integer, RLC
// (1) with damping x for other 0 <= x <= 1, Syscal (2) for x < 0. The stored
// order becomes trunc(x) for Butterworth filters. False for a non-integer
// x > 1 (a damping above 1).
bool lowpass_filter_type(double x, std::int16_t& type, double& order);

// Converts the data of set `Set` (rows FirstDatum.. of DataTable, column 2)
// from the file's data transform (row 22) into the inversion transform (row
// 24): H <-> B and dH/dt <-> dB/dt by mu0, dH/dt or dB/dt <-> late-time
// apparent resistivity with the source's moment. For the rotated dipole
// (SType 31) the free-space primary field is first added to the data and
// their relative STDs (column 3) widened by it.
void CONVERTTDEMDATA(int Set, int FirstDatum);
