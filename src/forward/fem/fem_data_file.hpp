// FEM data file (".fem"): ground frequency-domain soundings.
//
// Layout, top to bottom:
//   label line
//   TxX TxY TxZ RxX RxY RxZ [source code]
//   source code 0 (or none): LoopSideX LoopSideY (loop sides, wire length or
//     loop radius; present for dipole data too)
//   source code 72: NWires LoopArea, then one line x0 y0 x1 y1 per wire
//   any other code: no geometry line
//   input and output magnetic-field transform (0 H, 2 B)
//   NFilters, then per filter a low-pass and a high-pass line:
//     NCutOff, then NCutOff pairs (order, cut-off in Hz)
//   data lines: frequency (Hz) datum STD data-type id filter index TxID RxType
// The geometry, transform and filter-count values are read in free format and
// may run on over several lines. A data line beginning with "%" (after blanks)
// is a removed datum; the data end at the end of the file or at a blank line.
//
// Storage: SetPar rows 10..15 (positions, m, z down), 2 and 3 (loop sizes), 4
// and 5 (smallest and largest frequency), 22 and 23 (transforms);
// Dat.WireLoop[Set-1] (polygon); Dat.FilterSet[Set-1] (filters: low-pass
// terms as Butterworth filters of the order read); DataTable columns 1-7 of
// rows IDataFirst..IDataLast (from Dat.NDataT + 1 on; NDataT is not changed).
// The reader refuses data the FEM response cannot compute: sources without a
// frequency-domain field routine (1, 2, 14, 31, 73, 123), conversions that need
// a free-space field for sources without one (data-type ids 0, 5, 6, 7 for the
// horizontal electric dipoles 4, 5 and every source above 6).
// Every problem is fatal (level 1): the message, " FEM data file: " and the
// file name.
#pragma once

// Reads FEM data set `Set` (already added to Dat, its DataFile stored). Logs
// "Reading FEM data file       :" and the summary unless in voxel mode.
void READFEMDATAFILE(int Set);
