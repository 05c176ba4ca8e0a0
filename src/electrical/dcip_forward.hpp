// One-dimensional DC/IP (time-domain gates) and spectral IP forwards of
// four-electrode arrays over a layered earth whose layers carry complex,
// frequency-dependent conductivities sigma(f) (the model type's function;
// time factor e^(+i omega t)).
//
// A set's DC values and its IP values come from one model function and one
// kernel table: the DC part runs the DC forwards (dc_forward.hpp) on a view of
// the set (surface electrodes as source type 23, electrodes at depth as 24,
// potentials per unit current), and the IP part recomputes each DC value from
// sigma(0) and transforms the quadrupole's complex potential V(f) into its
// gates (MIPFREQUENCY2TIME). For surface electrodes one complex Hankel
// transform fills one column of the thread's space-frequency table per kernel
// frequency, ln of the potential of a unit point source over the lattice
// radii; every quadrupole reads its four distances off the column at the DC
// part's interpolation positions. Electrodes at depth transform their four
// pairs at every frequency.
//
// All state is the calling thread's (kernel state, transform record, the IP
// record of mipspacefrequencyresponse.hpp, a private copy of the model's
// descriptor attached to the Model vector passed in); the data records are
// only read. Sets run concurrently, also several models of one set.
#pragma once

#include <complex>
#include <span>

// The DC/IP set ISet (data type 10; source types 272, 273, 274) of the model
// whose sets are FirstSet..LastSet: Out[0..NDC) the DC values, then the gates
// of all quadrupoles. With inversion transform 1 apparent resistivities and
// chargeabilities (mV/V), else values per unit current. NPar is not read;
// GeomFlag 1 (re)computes the DC interpolation positions (a copy is passed on).
// The first call of the run (masks not allocated) allocates the DC/IP masks,
// sets the four weight factors to 1 and ApproxCPAtrans to 0, under the
// program's unnamed critical section. Fatal (level 1): a distance or time
// range beyond the transforms' limits, "Error # e in definition of CConvJ01
// (CConvCS) index limits in DSet ISet in subroutine mIPAllocateSFMatrix.".
void CALCDCIP(std::span<double> Out, std::span<const double> Model, int NData, int NPar, int ISet,
              int GeomFlag, int FirstSet, int LastSet);

// DC potentials per unit current of the first NDC data of set ISet from the
// model's DC resistivities, through the DC forwards on a view of the set
// (types 272 and 273 as 23, 274 as 24 with the depths of ElectrodeZ) over the
// distance range of the thread's IP table; other source types leave Out alone.
void CALCDCRESPONSE(std::span<double> Out, std::span<const double> Model, int NDC, int NPar, int ISet,
                    int GeomFlag);

// The IP part: per quadrupole the DC value from sigma(0) (OutDC) and its gates
// (OutIP, in data order after the DC data), then CONVERTCHARG. NDC, NIP, NPar
// and GeomFlag are not read.
void CALCIPRESPONSE(std::span<double> OutDC, std::span<double> OutIP, std::span<const double> Model, int NDC,
                    int NIP, int NPar, int ISet, int GeomFlag);

// Complex potential difference per unit current of the thread's current datum
// at Freq (Hz), surface electrodes; Column is the table column of Freq (its
// kernel index), filled on first use. Fatal: a column or a radius count
// outside the table.
void TKDCIP(std::complex<double>& Result, double Freq, int Column);
// Surface kernel -2R/(1 + R) of the complex reflection recursion
// R <- exp(-2 lambda h_k) (R + r_k)/(1 + r_k R), r_k = (s_(k+1) - s_k)/(s_(k+1) + s_k).
void KDCIP(std::complex<double>& Result, double Lambda);
// The same for electrodes at depth (source type 274): the four pairs
// transformed at Freq, a zero-thickness top layer of double(1e-5f) S/m.
void TKDCIPSUB(std::complex<double>& Result, double Freq, int Column);
// Complex counterpart of KDCPSUB for the thread's kernel state.
void KDCIPSUB(std::complex<double>& Result, double Lambda);

// With inversion transform 1: the gates of quadrupole Quad (1-based in OutDC)
// to chargeability in mV/V by its wave type W with m subwaves (2, 21, 22:
// (V - x)/V 1000 m/(2m - 1); 4, 41, 42: (V - x)/V 500; others x/V 1000), then
// its DC value V to apparent resistivity (factor 2 pi, or 4 pi with the
// depths for 274; no floor). NDC, NIP and One are not read.
void CONVERTCHARG(int ISet, std::span<double> OutDC, int NDC, std::span<double> OutIP, int NIP, int Quad,
                  int One);

// The spectral IP set ISet: per datum the component (DataTable column 9:
// 0 |Z| K, 1 |Z|, 2 -1000 atan(Im Z/Re Z) mrad, 3 Re Z, 4 Im Z; other codes
// keep the DC potential) of Z = F(f) V(f), F the datum's instrument filters
// (column 10) and V the quadrupole's complex potential at its frequency
// (column 1; frequency 0 the DC column). GeomFlag as for CALCDCIP (passed on).
// Fatal: source type 274, "Spectral IP data with electrodes at depth (source
// type 274) are not supported. Data set" I5.
void CALCSIP1D(std::span<double> Out, std::span<const double> Model, int NData, int NPar, int ISet,
               int& GeomFlag, int FirstSet, int LastSet);

// Spectral IP component Code of Z with geometric factor K: 0 |Z| K, 1 |Z|
// (std::hypot), 2 -1000 atan(Im Z / Re Z) mrad (the one-argument arctangent:
// Z and -Z give the same phase), 3 Re Z, 4 Im Z; Other for any other code.
double sip_component(std::complex<double> Z, double K, int Code, double Other);

// Derivative of the SIP component Code of Z (geometric factor K) along the
// derivative DZ of Z: the derivative of each row of CALCSIP1D's table; 0 for
// other codes. Pure.
double CONVERTJACOBSIP2D(std::complex<double> Z, std::complex<double> DZ, double K, int Code);

// Data-transform conversion of a DC/IP set in place (standard deviations
// untouched): Mode 0 gates to g/V 1000 (mV/V) and potentials V to K V, Mode 1
// back. K = 2 pi / (1/AM - 1/AN - 1/BM + 1/BN), for 274 with the depths of
// ElectrodeZ (4 pi and three-dimensional distances); the 2D form takes K from
// column 8. Fatal: Mode not 0 or 1, "Wrong setting of Mode, must be 0 or 1, DCP
// dataset" I3.
void CONVERTDCIPDATA(int Set, int Mode);
void CONVERTDCIPDATA2D(int Set, int Mode);
