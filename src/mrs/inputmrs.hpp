// Reader of the magnetic-resonance (MRS) data files (".mrs").
//
// Item by item: label line; source type and two-loops flag; loop position(s);
// corner count and corners of the transmitter loop (and of the receiver loop
// of a two-loop set); Earth-field inclination and declination (degrees); pulse
// length (s); turns; Larmor frequency (Hz); temperature (K); then data lines of
// six numbers: time (s), value, STD, pulse moment q (A s), frequency offset (Hz)
// and component code 0..4. Items 3 to 12 are read list-directed (values may run
// on over lines). Consecutive data with the same q form one pulse moment.
// Every malformed file ends the run with the item's message, " MRS data file: "
// and the file name. Values the kernel cannot compute are refused with the line
// they stand in: loop coordinates and corners beyond 1e4 m, two neighbouring
// corners that coincide, corners on one line, a loop side of 0, an inclination
// beyond 90 degrees, a pulse length above 100 s, a Larmor frequency above 1e5 Hz,
// a negative time (0 is valid), a pulse moment of 0 or less or above 1e6 A s and
// a frequency offset beyond 1e5 Hz.
#pragma once

// Reads the file of data set DSet (1-based) into the data table from row
// Dat.NDataT + 1, the set's header and the MRS records of MMRS.
void READMRSDATAFILE(int DSet);

// Grows the pulse-moment lists of MRSLoops[DSet-1] by one entry (0 in each);
// NQ is left as it is.
void INCREASETXLOOPSIZE(int DSet);

// ErrFlag = true unless the transmitter has 4 or 6 wires and, for a two-loop
// set, the receiver 4, 6 or 8: the loop shapes the MRS grids and loop fields
// know.
void CHECKLOOPSHAPE(int NTxWires, int NRxWires, bool TwoLoops, bool& ErrFlag);
