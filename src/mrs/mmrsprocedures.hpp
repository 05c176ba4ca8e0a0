// Integration grids of the magnetic-resonance (MRS) kernel.
//
// The kernel of a sounding is integrated on horizontal sample vectors (XVec, YVec,
// metres, strictly ascending) repeated on a stack of depth planes (ZVec, metres,
// positive down, ascending). The samples crowd toward every wire by a sinh law,
// so that the loop field, which varies fastest next to a wire, is sampled finely;
// the planes are log-spaced with two extra planes 0.01 m above and below every
// layer interface.
//
// Single loop (one loop as transmitter and receiver): positions relative to the
// loop centre. Shape 1 is a square whose wires cross the x axis at +-LoopSide/2;
// any other shape is the six-wire loop of two squares with wires at -LoopSide, 0
// and +LoopSide. Separate loops: absolute positions; both loops are rectangles
// with sides along the axes.
//
// Every builder resizes its output vectors to their final length; a count is the
// size of its vector. The builders read the MRS settings of OrgConValues
// (MinDepth, MaxRelDepth, NDecShallow, NDecDeep, NSampInShallow, NSampInDeep,
// NMinLay), keep no state and may run on several threads at once.
#pragma once

#include <span>
#include <vector>

namespace MMRSPROCEDURES {

// Offset of the two planes beside a layer interface (m).
inline constexpr double kInterfaceOffset = 0.01;

// Divides [0, TotalLength] into NSamp cells whose nodes follow the law
// z_k = SinhA * sinh(k * SinhB), k = 0..NSamp, with z_1 = FirstStep and z_NSamp =
// TotalLength (to the accuracy of ten fixed-point steps on
// sinh(N b) / sinh(b) = TotalLength / FirstStep). XMid gets the NSamp cell
// midpoints, ascending. Ends the run unless NSamp >= 2 and
// TotalLength / FirstStep > NSamp (no law with growing cells exists otherwise).
void SINHSAMPLE(double FirstStep, double TotalLength, int NSamp, std::vector<double>& XMid, double& SinhA,
                double& SinhB);

// XOut = XIn(N), ..., XIn(1): the first N values of XIn reversed, bit for bit.
void FLIPLR(std::span<const double> XIn, int N, std::vector<double>& XOut);

// Raises the samples of layer LayIdx (1-based, between Bound[LayIdx-1] and
// Bound[LayIdx]; a sample z belongs to it when top < z <= bottom) from NInLay to
// NMinLay by merging in NMinLay - NInLay equally spaced samples; an added sample
// equal to an old one goes first. ZNew = ZOld with the layer's samples replaced,
// ZOld.size() + NMinLay - NInLay values. Expects NInLay < NMinLay and NInLay the
// layer's count in ZOld.
void MAKEMIN(int LayIdx, int NInLay, std::span<const double> Bound, int NMinLay, std::span<const double> ZOld,
             std::vector<double>& ZNew);

// Adds a sample 0.01 above and 0.01 below every interface Bound[1..] (Bound[0] is
// the top of the grid; with one boundary, one sample 0.01 below it). A sample z
// lies in interval k when Bound[k-1] <= z < Bound[k]; the last interval holds all
// samples from the last boundary down. An added sample equal to a grid sample goes
// first; an added sample that would not lie strictly inside its interval, or not
// below the one added before it there (interfaces less than 0.02 apart), is left
// out, so the result ascends. ZOut gets the new grid (Z is unchanged), NZ its
// length. Ends the run when the grid does not reach the top of an interval or
// does not reach below the bottom of a non-last one.
void ADDTWOPOINTS(std::span<const double> Bound, std::span<const double> Z, int& NZ, std::vector<double>& ZOut);

// Depth planes and shallow x samples of a single loop of side LoopSide (m) and
// shape LoopShape over interfaces LayDepth (m, ascending; NLay - 1 values).
// Interfaces at or above the first plane or below the last get no planes.
void MAKEXYZVECSHALLOW(double LoopSide, int LoopShape, std::span<const double> LayDepth, std::vector<double>& XVec,
                       std::vector<double>& ZVec);

// The x samples of the deep planes of a single loop (NSampInDeep per half gap).
void MAKEXYZVECDEEP(double LoopSide, int LoopShape, std::vector<double>& XVec);

// Separate loops: transmitter and receiver rectangles of x sides TxSizeX, RxSizeX
// (m), centres (TxX, TxY), (RxX, RxY) and wire tables TxWires, RxWires (4 x n,
// column-major: x1, y1, x2, y2 of each wire). The y side of a loop is the y extent
// of its wire 2, or of wire 1 when wire 2 runs along x. The depth planes reach
// MaxRelDepth times the largest of the four sides.
void MAKEXYZVECSHALLOW2LOOPS(double TxSizeX, double RxSizeX, double TxX, double RxX, double TxY, double RxY,
                             std::span<const double> TxWires, std::span<const double> RxWires,
                             std::span<const double> LayDepth, std::vector<double>& XVec, std::vector<double>& YVec,
                             std::vector<double>& ZVec);

// The x and y samples of the deep planes of separate loops (NSampInDeep).
void MAKEXYZVECDEEP2LOOPS(double TxSizeX, double RxSizeX, double TxX, double RxX, double TxY, double RxY,
                          std::span<const double> TxWires, std::span<const double> RxWires, std::vector<double>& XVec,
                          std::vector<double>& YVec);

}  // namespace MMRSPROCEDURES
