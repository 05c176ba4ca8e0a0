// Whole soundings over the 30-layer earth (support/tem_soundings.hpp) against
// their values recorded before the layer recursions and transforms were
// reworked for speed: the rework must leave them unchanged to 1e-9 relative.
// The step-off transforms take the spectrum's low-frequency start out as a
// reference spectrum; its terms, fitted to the kernel's lowest samples,
// carry those samples' rounding into every time as one offset of
// a few 1e-10 of the peak, so the bound has a floor of 1e-9 of the sounding's
// largest value (it covers the zero crossing too).
// The central loop's were recorded again when its wavenumber sums' tolerance
// went from 1e-6 to 1e-8 (they moved by up to 2e-6 of the peak). The frequency
// soundings were recorded again when the fields past r/delta = 0.5 took the
// quadrature between the Bessel zeros at the distance read instead of the filter
// and the read between grid radii (checked against an independent reference to
// 1e-5 of the field in hankel_quadrature_test): the dipole's moved by up to
// 8.5e-6 of their peak (7.3e-5 of the value at 31.6 kHz), the central loop's by
// 8.2e-6 of theirs; the transients, whose spectra keep the filter, did not move.
// The transients were recorded again when the dipole's time spectra summed
// their wavenumber sums to 1e-8 and the step-off and impulse transforms took a
// sum of half-space loops fitted over the spectrum's fall out of their low
// frequencies: they moved by up to 3.2e-6 of their peak (VMD impulse; 3.4e-7,
// 9.5e-8 and 1.8e-7 for the others). From 1 ms on the central loop's impulse
// came from 2.4e-3 to 9.3e-5 of the density-30 transform of the same kernel,
// its step-off from 1.3e-4 to 1.3e-5. The frequency soundings were recorded
// again when the quadrature took the air's branch point, far inside its first
// interval at these frequencies, in panels that resolve it: the central loop's
// moved by up to 8.2e-6 of their peak (1.8 kHz, where the loop over a 0.28 S/m
// half-space came from 3.3e-6 to 9e-8 of its closed form), the dipole's by
// 3.4e-7; the transients did not move. They were recorded again when the
// quadrature's onset came from each layer's skin depth and the path to it and
// the read took the quadrature only where the read between radii errs: the
// central loop's, now the filter's at every frequency, moved by up to 1.9e-7
// of their peak (3.3e-7 of the value at 100 kHz), the dipole's by 4.6e-8
// (56 to 562 Hz, now the filter's); the transients did not move. The dipole's
// were recorded again when a conductor thinner than its skin depth set the
// onset by its conductance: at 1 to 3.2 kHz, now the filter's, they moved by
// 1.0e-7 to 1.8e-7 of their peak (the filter's distance from the quadrature
// there); the quadrature's eight-point intervals in batches moved nothing by
// 1e-9.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "support/tem_soundings.hpp"

namespace {

using cd = std::complex<double>;
using tem_soundings::Source;

const std::vector<double> kVmdStepOff = {
    5.739676809874627e-08,   5.400172530350302e-08,   4.978149168630664e-08,   4.4541264593781173e-08,
    3.8051567361502214e-08,  3.0084236786062817e-08,  2.0537550062403115e-08,  9.69345116618762e-09,
    -1.5132138976684825e-09, -1.1533087129374687e-08, -1.877789313639588e-08,  -2.2396747769938517e-08,
    -2.2630916385397767e-08, -2.0512817638458966e-08, -1.726503053742424e-08,  -1.3836850537836008e-08,
    -1.0755987961721339e-08, -8.206977327428705e-09,  -6.18273145195614e-09,   -4.605504120388323e-09,
    -3.3919094850672992e-09, -2.472258759692493e-09,  -1.7891166336401766e-09, -1.2925442778574635e-09,
    -9.384447829381502e-10,  -6.89073606457628e-10,   -5.138979951039547e-10,  -3.897227528954573e-10,
    -2.999423537771638e-10,  -2.333397814698828e-10,  -1.8263549395034124e-10};
const std::vector<double> kVmdImpulse = {
    -0.0013195129667688908, -0.0013034544775676884, -0.001286394682362464,   -0.0012678143184993711,
    -0.0012439282241488762, -0.0012032240738097915, -0.0011225444783359846,  -0.0009742388856801493,
    -0.0007503652421807939, -0.0004843382366019999, -0.00023813535061784988, -6.217050761628707e-05,
    3.153103358812414e-05,  6.256755867770884e-05,  5.98418252161245e-05,    4.5446179551484735e-05,
    3.081731827184905e-05,  1.9725420525438417e-05, 1.2293427069513743e-05,  7.558473910747343e-06,
    4.586779571505253e-06,  2.7338708479457047e-06, 1.5948017534797697e-06,  9.108423654269521e-07,
    5.118330047099665e-07,  2.854188949324609e-07,  1.5971607070570988e-07,  9.075021850843008e-08,
    5.2798321236879573e-08, 3.15534177447019e-08,   1.9311141356449363e-08};
const std::vector<cd> kVmdFrequencies = {
    {-7.957810166837768e-08, -1.1594266423542379e-11}, {-7.95788550926826e-08, -2.0191250052610278e-11},
    {-7.958045961402861e-08, -3.49540168604489e-11},   {-7.958380206140056e-08, -6.007330623433945e-11},
    {-7.959059373657123e-08, -1.0236339213611861e-10}, {-7.960403187076354e-08, -1.7273623034538518e-10},
    {-7.962994767231709e-08, -2.88446850158554e-10},   {-7.967896495992491e-08, -4.765603795234793e-10},
    {-7.977122939045085e-08, -7.792249793452673e-10},  {-7.994816753231286e-08, -1.2604870251090052e-09},
    {-8.030185694734222e-08, -2.0087725349948385e-09}, {-8.103837195267724e-08, -3.1089083777987917e-09},
    {-8.257152688251448e-08, -4.513467237949664e-09},  {-8.554777307754228e-08, -5.715519714256784e-09},
    {-9.05651225513481e-08, -5.228743900977495e-09},   {-9.729220515303585e-08, -7.070994416454335e-11},
    {-1.0230909237757351e-07, 1.4181038358701809e-08}, {-9.523395548824653e-08, 3.923961060595329e-08},
    {-6.349672297388284e-08, 6.080047678535853e-08},   {-2.1655893535435835e-08, 5.2037980747891764e-08},
    {-6.650466275417068e-09, 2.458842764450734e-08},   {-8.952508001358204e-09, 1.2416936622585916e-08},
    {-8.670818280278234e-09, 8.36352647449738e-09},    {-8.002280296800285e-09, 6.2303464592919545e-09},
    {-6.850408407610817e-09, 5.64254676185132e-09},
};
const std::vector<double> kLoopStepOff = {
    -0.004305238435979894,   -0.003494457722837581,   -0.0027572973625331577,  -0.0021199469482974737,
    -0.001593564548132843,   -0.0011753416007821921,  -0.000853008418342068,   -0.0006102324567616342,
    -0.00043064828316103347, -0.0002999064676747934,  -0.0002062371437994546,  -0.0001402921793553846,
    -9.473388131855363e-05,  -6.382789111913128e-05,  -4.31669909326257e-05,   -2.9457529975392964e-05,
    -2.0341616683882122e-05, -1.4208365552047905e-05, -1.000344275359549e-05,  -7.065758664141871e-06,
    -4.987731094707316e-06,  -3.5142795965912185e-06, -2.4760724308989718e-06, -1.752083785367717e-06,
    -1.2521729404771275e-06, -9.08625389133025e-07,   -6.716499564213633e-07,  -5.059017935958999e-07,
    -3.8724453895618073e-07, -2.998923871477418e-07,  -2.3381148688083291e-07};
const std::vector<double> kLoopImpulse = {
    362.98770555275144,    268.89397897632654,    189.18923496360685,     126.78055020257449,
    81.40922274523315,     50.50169085722634,     30.51517217273973,      18.07426339195537,
    10.529700177685164,    6.039146800168256,     3.406195367668653,      1.8859940836362368,
    1.0246995993976158,    0.5473315224143627,    0.2890791379804789,     0.15227909678320134,
    0.08081087774656523,   0.043598541069715196,  0.023993743267805213,   0.013424484192378593,
    0.007565477460778859,  0.004251376321026141,  0.002367236097795361,   0.0013036824072503467,
    0.0007124207467848034, 0.0003890297689741132, 0.00021435137480075998, 0.00012042114834482251,
    6.946478173792918e-05, 4.123173750002337e-05, 2.5088348674655166e-05};
const std::vector<cd> kLoopFrequencies = {
    {0.025059360889258656, -1.2434116662388837e-07}, {0.025059359938563397, -2.205794622936068e-07},
    {0.025059357905831175, -3.910604242350327e-07},  {0.02505935364553676, -6.928028378852069e-07},
    {0.025059344906698575, -1.2263982722082758e-06}, {0.02505932735591383, -2.1691999045539655e-06},
    {0.02505929269258684, -3.833846036291862e-06},   {0.02505922460124295, -6.771600347592649e-06},
    {0.02505908876838256, -1.195480051525624e-05},   {0.025058805798627237, -2.1097455570560373e-05},
    {0.025058176656721092, -3.72108673276714e-05},   {0.025056688397956724, -6.554066839970117e-05},
    {0.02505305453797522, -0.00011508903658270264},  {0.025044205285098774, -0.0002010186495363459},
    {0.025022985453098553, -0.00034836536386595554}, {0.02497249853744412, -0.0005969897683268011},
    {0.024853555930756305, -0.0010044773429721877},  {0.024584836040847362, -0.0016373637122256393},
    {0.02402558428058489, -0.0025397144439382843},   {0.022978449349401485, -0.0036734023402670126},
    {0.021249847046552906, -0.004827400389640462},   {0.01885895783290642, -0.005568230449154327},
    {0.016329661343789503, -0.005530253183688969},   {0.014410968601655916, -0.005069964149568656},
    {0.013059867869590642, -0.005117927601903614},
};

template <class T>
void expect_recorded(const std::vector<T>& got, const std::vector<T>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  double peak = 0.0;
  for (const T& w : want) peak = std::max(peak, std::abs(w));
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_LE(std::abs(got[k] - want[k]), 1e-9 * (std::abs(want[k]) + peak)) << what << " at " << k;
}

TEST(TemSoundingRecord, TransientsMatchRecordedValues) {
  struct Case {
    Source src;
    bool impulse;
    const std::vector<double>& want;
    const char* what;
  };
  const Case cases[] = {{Source::kVmd, false, kVmdStepOff, "VMD step-off"},
                        {Source::kVmd, true, kVmdImpulse, "VMD impulse"},
                        {Source::kCentralLoop, false, kLoopStepOff, "central loop step-off"},
                        {Source::kCentralLoop, true, kLoopImpulse, "central loop impulse"}};
  for (const Case& c : cases)
    expect_recorded(tem_soundings::transient_sounding(c.src, c.impulse), c.want, c.what);
}

TEST(TemSoundingRecord, FrequencySoundingsMatchRecordedValues) {
  expect_recorded(tem_soundings::frequency_sounding(Source::kVmd), kVmdFrequencies, "VMD");
  expect_recorded(tem_soundings::frequency_sounding(Source::kCentralLoop), kLoopFrequencies, "central loop");
}

}  // namespace
