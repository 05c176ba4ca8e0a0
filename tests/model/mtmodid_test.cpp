// Model-type descriptor, catalogue and accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/string_helpers.hpp"
#include "model/mproceduretargets.hpp"
#include "model/mrspulsemoments.hpp"
#include "model/mtmodid.hpp"
#include "test_support.hpp"

using namespace MTMODID;
using cplx = std::complex<double>;

namespace {

// One expected row of the catalogue: nextra parameters stand once at the front of a model vector,
// nparsec are repeated for each layer. Rows are matched with CATALOGUECODES() by position, so a
// new type has to go in at the same place in both, and both counts of 57 have to change with it.
struct Shape {
  int code, nextra, nparsec;
  bool is2d, fd;
};

// Every catalogued type with its layout and flags.
const std::vector<Shape> kShapes = {
    {1, 0, 1, false, false},   {2, 0, 1, true, false},    {3, 0, 0, false, false},  {4, 0, 0, false, false},
    {5, 1, 1, false, false},   {6, 2, 1, false, false},   {7, 1, 2, false, false},  {8, 5, 1, false, false},
    {10, 0, 0, false, false},  {11, 0, 4, false, true},   {12, 0, 4, true, true},   {13, 0, 4, false, false},
    {50, 1, 1, false, false},  {51, 2, 1, false, false},  {52, 2, 1, false, false}, {71, 1, 2, false, false},
    {101, 0, 1, false, false}, {111, 0, 4, false, true},  {112, 0, 4, false, true}, {113, 0, 3, false, true},
    {114, 0, 4, false, true},  {115, 0, 2, false, true},  {116, 0, 2, false, true}, {117, 0, 4, false, true},
    {118, 0, 4, false, true},  {119, 0, 4, false, true},  {121, 0, 4, true, true},  {122, 0, 4, true, true},
    {123, 0, 3, true, true},   {124, 0, 4, true, true},   {125, 0, 2, true, true},  {126, 0, 2, true, true},
    {127, 0, 4, true, true},   {128, 0, 4, true, true},   {129, 0, 4, true, true},  {131, 0, 3, false, false},
    {133, 1, 4, false, false}, {134, 0, 4, false, false}, {211, 0, 5, false, true}, {212, 0, 2, false, false},
    {213, 0, 4, false, true},  {214, 0, 5, false, true},  {215, 0, 2, false, true}, {216, 0, 3, false, true},
    {217, 0, 4, false, true},  {218, 0, 4, false, true},  {219, 0, 2, false, true}, {221, 0, 5, true, true},
    {222, 0, 2, true, false},  {223, 0, 4, true, true},   {224, 0, 5, true, true},  {225, 0, 2, true, true},
    {226, 0, 3, true, true},   {227, 0, 4, true, true},   {228, 0, 4, true, true},  {229, 0, 2, true, true},
    {501, 1, 1, true, false},
};

class Descriptor : public ModelTest {};

}  // namespace

TEST_F(Descriptor, CatalogueShapes) {
  // Both sizes are asserted before the loop because one index runs through both lists; a mismatch
  // stops here and not in a read past the end.
  ASSERT_EQ(kShapes.size(), 57u);
  ASSERT_EQ(CATALOGUECODES().size(), 57u);
  for (std::size_t i = 0; i < kShapes.size(); ++i) {
    const Shape& s = kShapes[i];
    EXPECT_EQ(CATALOGUECODES()[i], s.code);
    TMODIDEXTENDED id;
    ASSERT_TRUE(MTMODIDINIT(id, s.code)) << s.code;
    EXPECT_EQ(id.ModType, s.code);
    EXPECT_EQ(id.NExtra, s.nextra) << s.code;
    EXPECT_EQ(id.NParSec, s.nparsec) << s.code;
    EXPECT_EQ(id.Is2D, s.is2d) << s.code;
    EXPECT_EQ(id.FreqDependent, s.fd) << s.code;
    // Descriptions have a fixed width of 100 characters, so the tests that compare text pass it
    // through trimmed() first.
    EXPECT_EQ(id.Description.size(), 100u);
    // Types 3, 4 and 10 carry no conductivity function and leave the pointer null; MTMODIDCSIGMA
    // turns that into a fatal message, as the mixed-type test checks for type 3.
    const bool binds = s.code != 3 && s.code != 4 && s.code != 10;
    EXPECT_EQ(id.CSigmaFunc != nullptr, binds) << s.code;
    for (const TMODIDEXTRAPAR& p : id.ExtraPar) EXPECT_EQ(p.Perturbation, 0.02);
  }
}

TEST_F(Descriptor, UnknownCodesAndRefill) {
  TMODIDEXTENDED id;
  // Filling type 8 first gives the descriptor five extra parameters, so the empty lists expected
  // below show that a refused code clears the old contents and does not merely leave a fresh
  // object empty.
  ASSERT_TRUE(MTMODIDINIT(id, 8));
  for (int code : {0, -1, 9, 132, 230, 1000}) {
    // A refused code is still recorded together with its sub type, so the caller has to go by the
    // return value and not by ModType. The codes 9, 132 and 230 sit in or next to the ranges in
    // use, which catches a look-up by range.
    EXPECT_FALSE(MTMODIDINIT(id, code, 4));
    EXPECT_EQ(id.ModType, code);
    EXPECT_EQ(id.SubType, 4);
    EXPECT_TRUE(id.LayPar.empty());
    EXPECT_TRUE(id.ExtraPar.empty());
    EXPECT_FALSE(id.Model.attached);
  }
  ASSERT_TRUE(MTMODIDINIT(id, 8));
  // Going from type 8 straight to type 111 has to drop the five extra parameters; left-overs would
  // shift each layer position by five.
  ASSERT_TRUE(MTMODIDINIT(id, 111, 3));
  EXPECT_EQ(id.NExtra, 0);
  EXPECT_TRUE(id.ExtraPar.empty());
  EXPECT_EQ(id.SubType, 3);
  EXPECT_EQ(trimmed(id.Description), "Resistivity Cole Cole (RCC), analytical part. deriv.");
}

TEST_F(Descriptor, LabelsCodesAndGroups) {
  TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODIDINIT(id, 8));
  EXPECT_EQ(trimmed(id.ExtraPar[0].Name), "TxAlt (m)");
  EXPECT_TRUE(id.ExtraPar[0].SkipAlt);
  EXPECT_TRUE(id.ExtraPar[1].SkipAng);  // TxRxAng
  EXPECT_TRUE(id.ExtraPar[2].SkipAlt);  // TxRxDist
  EXPECT_TRUE(id.ExtraPar[4].SkipAng);  // Roll
  // This is 0.01 in single precision widened to double. The comparison is exact, so a bound
  // written as the double 0.01 would fail; the 0.1 bound of type 7 below is of the same kind.
  EXPECT_EQ(id.ExtraPar[0].MinValue, 0.009999999776482582);
  EXPECT_EQ(id.ExtraPar[0].MaxValue, 1000.0);

  ASSERT_TRUE(MTMODIDINIT(id, 117));
  EXPECT_EQ(trimmed(id.LayPar[1].Name), "Sig\" (mS/m)");
  EXPECT_EQ(id.LayPar[1].ParType, kParImagSig);
  EXPECT_TRUE(id.LayPar[2].SkipTau);
  EXPECT_TRUE(id.LayPar[3].SkipC);

  // The swapped groups of the temperature types.
  ASSERT_TRUE(MTMODIDINIT(id, 224));
  // In type 117 the tau flag is at index 2 and the C flag at index 3. Here they are at 3 and 4, so
  // the tau flag lands on C and the C flag on the temperature; code that skips by flag must not
  // take the flag for the parameter's meaning.
  EXPECT_TRUE(id.LayPar[3].SkipTau);  // C
  EXPECT_FALSE(id.LayPar[3].SkipC);
  EXPECT_TRUE(id.LayPar[4].SkipC);  // Temp
  ASSERT_TRUE(MTMODIDINIT(id, 216));
  EXPECT_TRUE(id.LayPar[2].SkipTau);
  ASSERT_TRUE(MTMODIDINIT(id, 212));
  EXPECT_FALSE(id.LayPar[1].SkipTau || id.LayPar[1].SkipC);

  ASSERT_TRUE(MTMODIDINIT(id, 7));
  EXPECT_EQ(id.LayPar[1].MinValue, 0.10000000149011612);
  ASSERT_TRUE(MTMODIDINIT(id, 501));
  EXPECT_EQ(id.LayPar[0].Perturbation, 0.02);
  ASSERT_TRUE(MTMODIDINIT(id, 5));
  EXPECT_EQ(id.LayPar[0].Perturbation, 0.0);
}

TEST_F(Descriptor, BoundsFollowTheSettings) {
  OrgConValues::MinRes = 1;
  OrgConValues::MaxRes = 10000;
  MCONIO::SETCONVALUE("MinImagSigma", 0.001);
  MCONIO::SETCONVALUE("MaxImagSigma", 100.0);
  TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODIDINIT(id, 112));
  // The bounds of this parameter are the resistivity limits inverted and scaled by 1000, so they
  // change places: MaxRes 10000 gives the minimum 1000/10000 = 0.1 and MinRes 1 gives the maximum
  // 1000/1 = 1000.
  EXPECT_DOUBLE_EQ(id.LayPar[0].MinValue, 0.1);
  EXPECT_DOUBLE_EQ(id.LayPar[0].MaxValue, 1000);
  ASSERT_TRUE(MTMODIDINIT(id, 119));
  EXPECT_DOUBLE_EQ(id.LayPar[0].MinValue, 0.1);
  // Type 119 takes the two imaginary-conductivity settings as they are. Type 118, checked next,
  // does not follow them: with 0.001 and 100 set it still expects 1e-6 and 1000.
  EXPECT_DOUBLE_EQ(id.LayPar[1].MinValue, 0.001);
  EXPECT_DOUBLE_EQ(id.LayPar[1].MaxValue, 100);
  ASSERT_TRUE(MTMODIDINIT(id, 118));
  EXPECT_DOUBLE_EQ(id.LayPar[1].MinValue, 1e-6);
  EXPECT_DOUBLE_EQ(id.LayPar[1].MaxValue, 1000);
  double maxeps = 0, mintemp = 0;
  MCONIO::RETURNCONVALUE("MaxEps", maxeps);
  MCONIO::RETURNCONVALUE("MinTemp", mintemp);
  ASSERT_TRUE(MTMODIDINIT(id, 211));
  EXPECT_EQ(id.LayPar[1].MaxValue, maxeps);
  ASSERT_TRUE(MTMODIDINIT(id, 212));
  EXPECT_EQ(id.LayPar[1].MinValue, mintemp);
}

TEST_F(Descriptor, MissingRegistrySettingIsFatal) {
  // With the registry emptied, even type 1, which has a single parameter per layer, stops on the
  // imaginary-conductivity limit. The settings looked up are therefore not limited to those a type
  // needs, and all of them must be registered before any descriptor is filled.
  MPARVELOINC::AllCon.clear();
  TMODIDEXTENDED id;
  EXPECT_EQ(fatal_message([&] { MTMODIDINIT(id, 1); }),
            "Setting MaxImagSigma not found in the settings registry. Fatal error in calling mTModIDInit");
}

// Shift parameters carry one code and their pulse-moment number, however many
// pulse moments there are (the 21st no longer takes the code of Sigb).
TEST_F(Descriptor, ShiftParametersOfType134) {
  TMODIDEXTENDED id;
  // The number of extra parameters of type 134 is taken from this global when the descriptor is
  // filled, so after a change of NTotal the descriptor has to be filled again.
  MMRS::Q.NTotal = 0;
  ASSERT_TRUE(MTMODIDINIT(id, 134));
  EXPECT_EQ(id.NExtra, 0);
  MMRS::Q.NTotal = 20;
  ASSERT_TRUE(MTMODIDINIT(id, 134));
  ASSERT_EQ(id.NExtra, 20);
  EXPECT_EQ(trimmed(id.ExtraPar[0].Name), "Shift001 (Radiants)");
  EXPECT_EQ(trimmed(id.ExtraPar[11].Name), "Shift012 (Radiants)");
  // 20 shifts + 4 parameters x 2 layers + 1 thickness.
  std::vector<double> v(20 + 9);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.01 * double(i + 1);
  ASSERT_TRUE(MTMODIDUPLOAD(id, v));
  // The layer count is solved from the vector length n = N + P*L + (L - 1), so L = (n - N + 1) /
  // (P + 1); here (29 - 20 + 1) / 5 = 2.
  EXPECT_EQ(id.NLay, 2);
  // Shift k has the code 100 + k: every look-up by code finds its own.
  for (int k = 1; k <= 20; ++k) {
    EXPECT_EQ(id.ExtraPar[k - 1].ParType, 100 + k);
    EXPECT_EQ(id.ExtraPar[k - 1].MinValue, OrgConValues::MinShift);
    EXPECT_EQ(id.ExtraPar[k - 1].MaxValue, OrgConValues::MaxShift);
    EXPECT_EQ(MTMODIDPARINDEX(id, 100 + k), k);
    EXPECT_EQ(MTMODIDGETTYPE(id, k), 100 + k);
    EXPECT_DOUBLE_EQ(MTMODIDMRSSHIFT(id, k), 0.01 * k);
  }
  EXPECT_EQ(MTMODIDGETTYPE(id, 21), kParRes);
  EXPECT_EQ(MTMODIDPARINDEX(id, kParRes), 21);
  // Position 21 exists in the vector and holds 0.21, the first resistivity. The check against the
  // pulse-moment count keeps that value from being returned as a shift.
  EXPECT_EQ(fatal_message([&] { MTMODIDMRSSHIFT(id, 21); }),
            "Fatal error in calling mTModIDMRSShift. QID =  21 , with # different pulse moments =  20");
  // A 21st pulse moment has no code left.
  MMRS::Q.NTotal = 21;
  EXPECT_EQ(fatal_message([&] { MTMODIDINIT(id, 134); }),
            "Model type 134 takes at most 20 shift parameters, one per pulse moment; the MRS data sets "
            "hold 21 pulse moments");
  // The count is global, and the catalogue table expects type 134 without extra parameters, which
  // is true just while this is 0.
  MMRS::Q.NTotal = 0;
}

TEST_F(Descriptor, MrsShiftWithNoneOrOne) {
  TMODIDEXTENDED id;
  const std::vector<double> v = {0.7, 10, 0.2, 0.1, 0.5};
  ASSERT_TRUE(MTMODIDINIT(id, 133));
  ASSERT_TRUE(MTMODIDUPLOAD(id, v));
  // Type 133 has one shift for all pulse moments, so the number passed in is not checked: 0 and 99
  // give the same 0.7 that 1 gives.
  for (int q : {0, 1, 99}) EXPECT_EQ(MTMODIDMRSSHIFT(id, q), 0.7);
  ASSERT_TRUE(MTMODIDINIT(id, 13));
  // Type 13 has no shift in front, so the leading 0.7 is cut off; the remaining four values make
  // one layer, (4 - 0 + 1) / 5 = 1.
  ASSERT_TRUE(MTMODIDUPLOAD(id, std::span<const double>(v).subspan(1)));
  EXPECT_EQ(MTMODIDMRSSHIFT(id, 3), 0.0);
}

// Two models of different types keep their own functions whatever was filled last.
TEST_F(Descriptor, MixedModelTypesUseTheirOwnFunctions) {
  TMODIDEXTENDED rcc, rho, swd;
  ASSERT_TRUE(MTMODIDINIT(rcc, 11));
  ASSERT_TRUE(MTMODIDINIT(rho, 1));
  ASSERT_TRUE(MTMODIDINIT(swd, 3));
  // RCC: 2 layers (Rho0, M0, Trho, C each) + 1 thickness; rho only: 2 layers + 1 thickness.
  const std::vector<double> vr = {100, 50, 300, 0, 0.01, 0.01, 0.5, 0.5, 10};
  const std::vector<double> vp = {20, 40, 5};
  ASSERT_TRUE(MTMODIDUPLOAD(rcc, vr));
  ASSERT_TRUE(MTMODIDUPLOAD(rho, vp));
  const double f = 10;
  // Values are stored parameter by parameter, not layer by layer, so layer 1 of the two-layer
  // model is gathered from elements 0, 2, 4 and 6: 100, 300, 0.01 and 0.5.
  const cplx want = MPROCEDURETARGETS::COMPLEXSIGMACOLECOLE(std::vector<double>{100, 300, 0.01, 0.5}, f);
  EXPECT_EQ(MTMODIDCSIGMA(rcc, 1, f), want);
  EXPECT_NE(MTMODIDCSIGMA(rcc, 1, f).imag(), 0.0);
  EXPECT_EQ(MTMODIDCSIGMA(rho, 2, f), cplx(1.0 / 40, 0));
  EXPECT_EQ(MTMODIDRRES(rcc, 2), 50.0);
  // The RCC type differentiates its conductivity by differences; type 1 analytically.
  EXPECT_EQ(MTMODIDPDERIV(rho, 1, 1, f), cplx(1.0 / 400, 0));
  EXPECT_LT(std::abs(MTMODIDPDERIV(rcc, 1, 3, f) -
                     MTMODIDGENERICPDERIV(std::vector<double>{100, 300, 0.01, 0.5}, 3, f,
                                          MPROCEDURETARGETS::COMPLEXSIGMACOLECOLE)),
            1e-20);
  const std::vector<double> vs = {1, 2, 3};
  ASSERT_TRUE(MTMODIDUPLOAD(swd, vs));
  EXPECT_EQ(fatal_message([&] { MTMODIDCSIGMA(swd, 1, f); }),
            "Fatal error in calling mTModIDCSigma. Model Type =   3 has no model functions");
}

TEST_F(Descriptor, AttachmentAndStridedViews) {
  TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODIDINIT(id, 5));                 // N = 1, P = 1
  std::vector<double> v = {30, 10, 20, 40, 5, 6};  // TxAlt, 3 resistivities, 2 thicknesses
  ASSERT_TRUE(MTMODIDUPLOAD(id, v));
  // With one extra parameter and one parameter per layer, six elements give (6 - 1 + 1) / 2 = 3
  // layers; a seventh gives 7 / 2, which integer division also makes 3.
  EXPECT_EQ(id.NLay, 3);
  v.push_back(0);
  ASSERT_TRUE(MTMODIDUPLOAD(id, v));
  EXPECT_EQ(id.NLay, 3);  // one more element: same L by truncation
  TMODIDEXTENDED r;
  ASSERT_TRUE(MTMODIDINIT(r, 1));
  // A null pointer with length 0 is accepted as an empty model: (0 - 0 + 1) / 2 is 0 layers.
  ASSERT_TRUE(MTMODIDUPLOAD(r, nullptr, 0));
  EXPECT_EQ(r.NLay, 0);

  // Model column 2 of a 4-row table of models: elements 4 apart.
  ASSERT_TRUE(MTMODIDINIT(id, 11));
  std::vector<double> table(4 * 9, -1.0);
  const std::vector<double> col = {100, 50, 300, 0, 0.01, 0.02, 0.5, 0.6, 10};
  // Only every fourth element gets a model value and the rest stay -1, so a wrong start or stride
  // would bring -1 into the conductivity and fail the comparison.
  for (int i = 0; i < 9; ++i) table[1 + 4 * i] = col[i];
  ASSERT_TRUE(MTMODIDUPLOAD(id, table.data() + 1, 9, 4));
  EXPECT_EQ(id.NLay, 2);
  EXPECT_EQ(MTMODIDCSIGMA(id, 2, 3.0),
            MPROCEDURETARGETS::COMPLEXSIGMACOLECOLE(std::vector<double>{50, 0, 0.02, 0.6}, 3.0));
}

TEST_F(Descriptor, AccessorMessages) {
  TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODIDINIT(id, 1));
  std::vector<double> v = {1, 2, 3, 4, 5, 1, 1, 1, 1};
  ASSERT_TRUE(MTMODIDUPLOAD(id, v));
  // Nine elements are five resistivities and four thicknesses, (9 + 1) / 2 = 5.
  ASSERT_EQ(id.NLay, 5);
  EXPECT_EQ(fatal_message([&] { MTMODIDCSIGMA(id, 7, 1); }),
            "Fatal error in calling mTModIDCSigma. LayerID =   7 , with NLay =   5");
  EXPECT_EQ(fatal_message([&] { MTMODIDCEPSI(id, 0, 1); }),
            "Fatal error in calling mTModIDCEpsi. LayerID =   0 , with NLay =   5");
  EXPECT_EQ(fatal_message([&] { MTMODIDRMYR(id, 6); }),
            "Fatal error in calling mTModIDRMyr. LayerID =   6 , with NLay =   5");
  EXPECT_EQ(fatal_message([&] { MTMODIDRRES(id, 6); }),
            "Fatal error in calling mTModIDRRes. LayerID =   6 , with NLay =   5");
  EXPECT_EQ(fatal_message([&] { MTMODIDMRSDECAY(id, 6, 0); }),
            "Fatal error in calling mTModIDMRSDecay. LayerID =   6 , with NLay =   5");
  EXPECT_EQ(fatal_message([&] { MTMODIDPDERIV(id, 1, 2, 1); }),
            "Fatal error in calling mTModIDCParDeriv. ParID =   2 , with NParSec =   1");
  // Layer and parameter are both out of range here, and the layer is the one reported, so it is
  // checked first.
  EXPECT_EQ(fatal_message([&] { MTMODIDPDERIV(id, 9, 2, 1); }),
            "Fatal error in calling mTModIDCPDeriv. LayerID =   9 , with NLay =   5");
  // The difference needs the layer below as well, and that one is asked for first: layer -3 leads
  // to layer -2, and MTMODIDCSIGMA reports it under its own name.
  EXPECT_EQ(fatal_message([&] { MTMODIDDELTASIGMA(id, -3, 1); }),
            "Fatal error in calling mTModIDCSigma. LayerID =  -2 , with NLay =   5");
  EXPECT_EQ(fatal_message([&] { MTMODIDPARINDEX(id, 15); }),
            "Fatal error in calling mTModIDParIndex. ParType =  15 , is not implemented in Model "
            "Type =   1Sub Model Type =   0");
  EXPECT_EQ(fatal_message([&] { MTMODIDGETTYPE(id, 10); }),
            "Fatal error in calling mTModIDGetType. ParIndex =  10, exceeds the dimension of the "
            "model dimension. Model Type =   1, Sub Model Type =   0, NLay =   5");
  // Numbers in these messages are three characters wide; 1000 does not fit and is shown as stars.
  EXPECT_EQ(fatal_message([&] { MTMODIDCSIGMA(id, 1000, 1); }),
            "Fatal error in calling mTModIDCSigma. LayerID = *** , with NLay =   5");
}

TEST_F(Descriptor, PositionsTypesFlagsAndLabels) {
  TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODIDINIT(id, 6));  // N = 2 (TxAlt, RxAng), P = 1
  std::vector<double> v = {30, 5, 10, 20, 40, 5, 6};
  ASSERT_TRUE(MTMODIDUPLOAD(id, v));
  ASSERT_EQ(id.NLay, 3);
  // The first thickness comes after two extra parameters and three resistivities, so its 1-based
  // position is 2 + 3 + 1 = 6.
  EXPECT_EQ(MTMODIDPARINDEX(id, kParThick), 6);
  EXPECT_EQ(MTMODIDPARINDEX(id, kParRxAng), 2);
  EXPECT_EQ(MTMODIDPARINDEX(id, kParRes), 3);
  const int types[] = {3, 4, 1, 1, 1, 2, 2};
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(MTMODIDGETTYPE(id, k), types[k - 1]) << k;
  EXPECT_TRUE(MTMODIDSKIPALTEXTRAPAR(id, 1));
  EXPECT_TRUE(MTMODIDSKIPANGEXTRAPAR(id, 2));
  // Position 3 lies past the two extra parameters. The flag queries answer false there and do not
  // stop, unlike the value accessors.
  EXPECT_FALSE(MTMODIDSKIPANGEXTRAPAR(id, 3));
  EXPECT_EQ(MTMODIDEXTRAPARSHORTNAME(id, 1), "   TxAlt");
  EXPECT_EQ(MTMODIDPARSHORTNAME(id, 1), " Res_#");

  ASSERT_TRUE(MTMODIDINIT(id, 1));
  std::vector<double> one = {100};
  ASSERT_TRUE(MTMODIDUPLOAD(id, one));
  // A single layer has no thickness, yet the position is still returned, so a caller has to
  // compare it with the vector length before using it.
  EXPECT_EQ(MTMODIDPARINDEX(id, kParThick), 2);  // one past the end

  ASSERT_TRUE(MTMODIDINIT(id, 111));  // Rho0, M0, Trho (SkipTau), C (SkipC)
  std::vector<double> cc(4 * 3 + 2, 1.0);
  ASSERT_TRUE(MTMODIDUPLOAD(id, cc));
  ASSERT_EQ(id.NLay, 3);
  for (int k = 1; k <= 14; ++k) {
    // With three layers each parameter fills three neighbouring positions: 1-3 Rho0, 4-6 M0, 7-9
    // Trho, 10-12 C, and 13-14 are the thicknesses, which carry neither flag.
    EXPECT_EQ(MTMODIDSKIPTAUPAR(id, k), k >= 7 && k <= 9) << k;
    EXPECT_EQ(MTMODIDSKIPCPAR(id, k), k >= 10 && k <= 12) << k;
  }
  EXPECT_FALSE(MTMODIDSKIPTAUPAR(id, 0));
  EXPECT_FALSE(MTMODIDSKIPALTEXTRAPAR(id, 1));
  EXPECT_EQ(MTMODIDPARSHORTNAME(id, 3), "Trho_#");

  for (int code : {1, 3, 4, 5, 6, 7, 10, 51, 52}) EXPECT_TRUE(MTMODIDOLDTYPE(code));
  for (int code : {2, 11, 50, 64, -1, 501}) EXPECT_FALSE(MTMODIDOLDTYPE(code));
}

TEST_F(Descriptor, DeltaSigmaAndGenericDerivative) {
  TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODIDINIT(id, 2));
  std::vector<double> v = {100, 25, 10};
  ASSERT_TRUE(MTMODIDUPLOAD(id, v));
  // The last layer has none below it, so its difference is zero by definition and the layer after
  // it is never asked for, which would be fatal.
  EXPECT_EQ(MTMODIDDELTASIGMA(id, 2, 5.0), cplx(0, 0));
  EXPECT_EQ(MTMODIDDELTASIGMA(id, 1, 5.0), cplx(0.04 - 0.01, 0));
  // Difference derivative of 1/ρ: 1/(1.001·ρ²).
  const cplx g = MTMODIDGENERICPDERIV(std::vector<double>{100}, 1, 1.0,
                                      MPROCEDURETARGETS::COMPLEXSIGMARHOONLY);
  // The step is 0.1 % of the parameter: (1/100 - 1/100.1) / 0.1 = 9.99e-5, which is 1/(1.001·10⁴).
  // The tolerance is far below the gap to the analytical 1e-4, so another step size would fail
  // here.
  EXPECT_NEAR(g.real(), 1.0 / (1.001 * 1e4), 1e-15);
  // A zero parameter takes an absolute step instead of dividing by zero.
  const cplx z = MTMODIDGENERICPDERIV(std::vector<double>{1000, 0.0, 0.01, 0.5}, 2, 10.0,
                                      MPROCEDURETARGETS::COMPLEXSIGMACONDCOLECOLE);
  EXPECT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag()));
#ifndef NDEBUG
  // A parameter number outside the layer parameters stops a debug build before
  // the perturbed copy is written out of range.
  EXPECT_DEATH(MTMODIDGENERICPDERIV(std::vector<double>{100}, 2, 1.0, MPROCEDURETARGETS::COMPLEXSIGMARHOONLY),
               "Pars\\.size\\(\\)");
#endif
}
