/*
 * Designs and runs the cascaded biquad weighting filters of a loudness meter. configure picks a
 * design by kind, either computed for the sample rate (bilinear or matched-pole mapping) or taken
 * from per-rate tables chosen by nearestRateIndex. It checks that every section is finite and
 * stable, and only then swaps in the sections and zeroes two state values per section and channel.
 * process runs each channel's interleaved column through the sections in place, dividing the float
 * input by scale and reading non-finite samples as zero. reset zeroes the states and keeps the
 * design; clear drops the design.
 */
#include "meter/LoudnessWeightingFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>

namespace
{
    using Section = LoudnessWeightingFilter::Section;
    using Complex = std::complex<double>;

    constexpr double pi = 3.14159265358979323846;

    // The analogue prototype of the K filter: a high shelf and a high pass.
    constexpr double kShelfFrequencyHz = 1681.974450955533;
    constexpr double kShelfGainDb = 3.999843853973347;
    constexpr double kShelfQ = 0.7071752369554196;
    constexpr double kShelfBandExponent = 0.4996667741545416;
    constexpr double kHighPassFrequencyHz = 38.13547087602444;
    constexpr double kHighPassQ = 0.5003270373238773;

    // ITU-R BS.1770's own coefficients at 48 kHz.
    constexpr Section kShelf48k { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                                  -1.69065929318241, 0.73248077421585 };
    // Its numerator 1, -2, 1 is a double zero at DC, the same form the computed high pass below
    // uses.
    constexpr Section kHighPass48k { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

    // Below the shelf's limit it fails. At exactly 48 kHz it returns the coefficients above
    // unchanged. At any other rate it maps both prototypes with the bilinear transform, each
    // section already divided so that its leading denominator term is 1.
    bool designK (double rate, std::vector<Section>& out)
    {
        // The bilinear design needs the shelf below the Nyquist frequency.
        if (rate <= 2.0 * kShelfFrequencyHz)
            return false;

        // The comparison is exact, so 48000 Hz uses the table while 47999 Hz goes through the
        // computed design.
        if (rate == 48000.0)
        {
            out = { kShelf48k, kHighPass48k };
            return true;
        }

        // k1 = tan (pi f / rate) is the prewarped bilinear frequency, which puts the digital
        // shelf's corner at the prototype's frequency; vh is the linear high-frequency gain and vb
        // the band gain derived from it.
        const auto k1 = std::tan (pi * kShelfFrequencyHz / rate);
        const auto vh = std::pow (10.0, kShelfGainDb / 20.0);
        const auto vb = std::pow (vh, kShelfBandExponent);
        // Every coefficient is divided by a0 so that the leading denominator term is 1, as
        // runSection assumes.
        const auto a0 = 1.0 + k1 / kShelfQ + k1 * k1;
        const Section shelf { (vh + vb * k1 / kShelfQ + k1 * k1) / a0,
                              2.0 * (k1 * k1 - vh) / a0,
                              (vh - vb * k1 / kShelfQ + k1 * k1) / a0,
                              2.0 * (k1 * k1 - 1.0) / a0,
                              (1.0 - k1 / kShelfQ + k1 * k1) / a0 };

        // The high pass keeps its double zero at DC; only its poles depend on the rate, through
        // k2.
        const auto k2 = std::tan (pi * kHighPassFrequencyHz / rate);
        const auto d = 1.0 + k2 / kHighPassQ + k2 * k2;
        const Section highPass { 1.0, -2.0, 1.0, 2.0 * (k2 * k2 - 1.0) / d, (1.0 - k2 / kHighPassQ + k2 * k2) / d };

        out = { shelf, highPass };
        return true;
    }

    /** Scales the first section so that the cascade has 0 dB at 1 kHz. */
    bool normaliseAt1kHz (double rate, std::vector<Section>& sections)
    {
        // 1 kHz must lie below the Nyquist frequency, so a rate of 2 kHz or less fails.
        if (rate <= 2000.0)
            return false;

        // omega is 1 kHz in radians per sample: at 48 kHz it is 2 pi / 48, about 0.131.
        const auto omega = 2.0 * pi * 1000.0 / rate;
        double gain = 1.0;

        // The cascade's magnitude is the product of each section's magnitude at omega.
        for (const auto& section : sections)
            gain *= LoudnessWeightingFilter::biquadMagnitude (section, omega);

        // A zero, NaN or infinite gain cannot be divided out, so the design is rejected instead of
        // scaled.
        if (! (gain > 0.0) || ! std::isfinite (gain))
            return false;

        // Dividing only the first section's numerator scales the whole cascade by 1 / gain and
        // leaves every pole where it is.
        sections[0].b0 /= gain;
        sections[0].b1 /= gain;
        sections[0].b2 /= gain;
        return true;
    }

    // Matched-z mapping: an s-plane pole at -2 pi f rad/s becomes exp (-2 pi f / rate) on the real
    // z axis, which lies between 0 and 1 for any positive frequency and rate.
    double matchedPole (double frequencyHz, double rate) { return std::exp (-2.0 * pi * frequencyHz / rate); }

    bool designA (double rate, std::vector<Section>& out)
    {
        // The first two sections put double zeros at DC over a double pole at e1 and over the
        // poles e2 and e3; the third section has no zeros and a double pole at e4.
        const auto e1 = matchedPole (20.598997, rate);
        const auto e2 = matchedPole (107.65265, rate);
        const auto e3 = matchedPole (737.86223, rate);
        const auto e4 = matchedPole (12194.217, rate);
        out = { { 1.0, -2.0, 1.0, -2.0 * e1, e1 * e1 },
                { 1.0, -2.0, 1.0, -(e2 + e3), e2 * e3 },
                { 1.0, 0.0, 0.0, -2.0 * e4, e4 * e4 } };
        // The design stands or falls with the normalisation, so rates of 2 kHz or less fail here.
        return normaliseAt1kHz (rate, out);
    }

    bool designC (double rate, std::vector<Section>& out)
    {
        // A double zero at DC over a double pole at d1, then a zero-free section with a double
        // pole at d2.
        const auto d1 = matchedPole (20.6, rate);
        const auto d2 = matchedPole (12200.0, rate);
        out = { { 1.0, -2.0, 1.0, -2.0 * d1, d1 * d1 },
                { 1.0, 0.0, 0.0, -2.0 * d2, d2 * d2 } };
        return normaliseAt1kHz (rate, out);
    }

    // s-plane poles in rad/s per nominal rate: a real pole, four complex pairs as (real, imaginary),
    // a real pole. Each row is fitted to the ITU-R 468 curve at its rate.
    constexpr double kItu468Poles[LoudnessWeightingFilter::NOMINAL_RATE_COUNT][10] = {
        { -1000000000.0, -809548984.0, 26623.0689, -72303.2305, 168573.681, -928308959.0, 50129.1467, -114663.481, 5.60071178, -34599.6048 },
        { 1000000000.0, -96895.4058, 202600.013, -999997641.0, 260.731929, -999822726.0, 761.408275, -49863.8541, 43683.9779, -36870.5296 },
        { -35967.7195, -125120407.0, 1029053.18, -43888.7425, -56416.9033, -38146.8869, 207267.065, -51281.2227, -41753.8757, -12667316.7 },
        { -999998463.0, -32307.4386, 68549.591, -30277.4176, 36270.2071, -57783.3353, 194354.407, -57783.3446, 194354.391, -27079.1887 },
        { -23860.203, -21346.0602, 62341.7841, -24514.3613, 34247.5272, -126570.984, 235084.769, -999997113.0, 931.68004, -999991806.0 },
        { -999949690.0, -24533.8133, 34335.3878, -999989194.0, 867.02857, -21076.3111, 62097.7623, -999947567.0, -7653.78207, -24010.4751 },
        { -24322.1931, -24150.3875, 34771.0748, -11464890.2, 4812.51632, -19676.4805, 61416.2983, -167584.443, 6.86810719, 373063.935 },
        { -84156.2892, -19847.8034, 61862.8813, -17534253.1, -264.328673, -24667.1825, 35643.4511, -67271533.3, 50242.8419, -25394.6972 }
    };

    // Evaluates the product of (e - zero) / (e - pole) at z = e^(i omega), with no overall gain;
    // design468 uses it to measure its unscaled cascade.
    Complex responseOf (const Complex* zeros, const Complex* poles, int count, double omega)
    {
        const auto e = std::polar (1.0, omega);
        Complex h (1.0, 0.0);

        // Each factor adds one zero and one pole; design468 passes all ten of each.
        for (int i = 0; i < count; ++i)
            h *= (e - zeros[i]) / (e - poles[i]);

        return h;
    }

    bool design468 (double rate, std::vector<Section>& out)
    {
        // Normalised at 6.3 kHz, which must lie below the Nyquist frequency.
        if (rate <= 2.0 * 6300.0)
            return false;

        // The row comes from the nominal rate nearest the actual one, so 100 kHz uses the 96000 Hz
        // row without any adjustment for the difference.
        const auto* p = kItu468Poles[LoudnessWeightingFilter::nearestRateIndex (rate)];

        // Two rows hold a real pole in the right half-plane. Its mirror image in the left
        // half-plane has the same magnitude response and is stable, so every real part is
        // taken as negative (and kept away from the zero at DC).
        const auto leftHalf = [] (double re) { return -std::max (std::abs (re), 1.0e-9); };
        // Keeps each imaginary part positive and away from zero, so every pair below expands into
        // a pole and its distinct conjugate.
        const auto imaginary = [] (double im) { return std::max (std::abs (im), 1.0e-9); };

        Complex s[10];
        // A row's entries 0 and 9 are real poles and entries 1 to 8 are four (real, imaginary)
        // pairs.
        s[0] = { leftHalf (p[0]), 0.0 };

        for (int pair = 0; pair < 4; ++pair)
        {
            const Complex pole { leftHalf (p[1 + 2 * pair]), imaginary (p[2 + 2 * pair]) };
            s[1 + 2 * pair] = pole;
            s[2 + 2 * pair] = std::conj (pole);
        }

        s[9] = { leftHalf (p[9]), 0.0 };

        Complex poles[10], zeros[10];

        for (int i = 0; i < 10; ++i)
        {
            // Bilinear mapping z = (2 rate + s) / (2 rate - s) without prewarping; a left
            // half-plane s maps inside the unit circle.
            auto z = (2.0 * rate + s[i]) / (2.0 * rate - s[i]);

            // Reflecting a pole to 1 / conj (z) changes the magnitude response only by a constant
            // factor, which the gain step below absorbs, and puts the pole inside the unit circle.
            if (std::abs (z) > 1.0)
                z = 1.0 / std::conj (z);

            poles[i] = z;
            // Zero 0 sits at z = 1 (DC) and the other nine at z = -1 (Nyquist), so the response is
            // zero at DC.
            zeros[i] = i == 0 ? Complex (1.0, 0.0) : Complex (-1.0, 0.0);
        }

        // Scales the cascade so that its magnitude at 6.3 kHz is 10^0.61, about 4.07 or 12.2 dB;
        // the tiny added term keeps a zero response from dividing by zero.
        const auto gain = std::pow (10.0, 0.61)
                          / (std::abs (responseOf (zeros, poles, 10, 2.0 * pi * 6300.0 / rate)) + 1.0e-30);

        // Expands (1 - r1 z^-1)(1 - r2 z^-1) into 1 + c1 z^-1 + c2 z^-2. c2 equals r1 r2 only for
        // a real or conjugate pair, and every pair below is one: a pair re ± i im gives re^2 +
        // im^2, zeros +1 and -1 give c1 0 and c2 -1, and two zeros at -1 give c1 2 and c2 1.
        const auto quadratic = [] (Complex r1, Complex r2, double& c1, double& c2)
        {
            c1 = -(r1.real() + r2.real());
            c2 = r1.real() * r2.real() - r1.imag() * r2.imag();
        };

        // Sections are appended, so out is emptied first and ends with exactly five.
        out.clear();

        // Five sections take all ten poles and zeros; each b0 stays 1 until the gain is applied.
        for (int i = 0; i < 5; ++i)
        {
            // Poles pair as (first, last), then (1, 2), (3, 4), ...; zeros as (0, 1), (2, 3), ...
            const auto pole1 = i == 0 ? poles[0] : poles[2 * i - 1];
            const auto pole2 = i == 0 ? poles[9] : poles[2 * i];
            Section section { 1.0, 0.0, 0.0, 0.0, 0.0 };
            quadratic (zeros[2 * i], zeros[2 * i + 1], section.b1, section.b2);
            quadratic (pole1, pole2, section.a1, section.a2);
            out.push_back (section);
        }

        // Putting the whole gain on the first section's numerator scales the cascade without
        // moving any pole or zero.
        out[0].b0 *= gain;
        out[0].b1 *= gain;
        out[0].b2 *= gain;
        return true;
    }

    // The outer- and middle-ear weighting per nominal rate: two fixed low-frequency sections,
    // then sections fitted to the ECMA-418 response (-24 dB at 20 Hz, -11.1 dB at 100 Hz,
    // -1.3 dB at 500 Hz, 0 dB at 1 kHz, +1.4 dB at 2 kHz, +6.5 dB at 4 kHz, -3.1 dB at 6.3 kHz,
    // -10 dB at 10 kHz) within 0.3 dB. Each section is b0, b1, b2, a1, a2.
    constexpr int kEcma418Sections = 10;
    constexpr Section kEcma418Tables[LoudnessWeightingFilter::NOMINAL_RATE_COUNT][kEcma418Sections] = {
        // 22050 Hz
        {
            { 0.9921073155839178, -1.9766509347021555, 0.9845562063022212, -1.9766337408909154, 0.9767530389284386 },
            { 0.9815965252057619, -1.9484668715887423, 0.9668966698031541, -1.948790496301481, 0.9488168197108453 },
            { 1.0491774506544216, -1.8339415194332906, 0.7891453252979687, -1.7917544951653044, 0.8490477698313964 },
            { 0.967123712316929, -1.6190343734801047, 0.7806814626073892, -1.0839853970121263, 0.09632161178764688 },
            { 0.867567260970626, -1.6242398006466958, 0.7751626881916611, -1.397597967282853, 0.612041069882138 },
            { 2.855244524406025, -1.0490499523545085, -0.5448106375651554, -0.47461582638727207, 0.49794001668418925 },
            { 0.7546648334686995, 0.39057761773659233, 0.1814043355824941, 0.4457919371818391, 0.9992760597843248 },
            { 0.05314011466113812, 0.14838200504663737, -0.12055756960805972, -1.9985629307201846, 0.99859088562953 },
            { 0.9225984941303654, -1.8438588630314943, 0.9212857528666588, -1.8841838230423527, 0.9046104739812524 },
            { 2.30945585206812, 1.0295448959390638, 2.3077496527183134, 0.3473484090518607, -0.043724952609085925 }
        },
        // 32000 Hz
        {
            { 0.9945537683806176, -1.9838793288292307, 0.989331558787253, -1.9838660499918679, 0.983922900678671 },
            { 0.9872734257293672, -1.9643226762284645, 0.9770618508056298, -1.9644318761792072, 0.9644444764847617 },
            { 1.0240689972388968, -1.8897397528879607, 0.8675468354623673, -1.8640803017055876, 0.8919561411747858 },
            { 0.9636855674889176, -1.7331015036168054, 0.8324763562593055, -1.392094073453686, 0.39808006994700407 },
            { 0.8891815000980949, -1.7071742295487442, 0.8274485507211249, -1.5935774852403415, 0.705801843769469 },
            { 2.675803891594912, 0.23296780381013468, -1.5747208004369522, -1.049624171109965, 0.6214272151055967 },
            { 0.8574796101973268, -0.06465235130309209, 0.341991034119781, 0.7662295304298219, 0.9995914640417639 },
            { 0.1353469370055572, 0.06971635036290133, -0.12164760822174028, -1.9984263745621285, 0.9984395778346793 },
            { 0.9412894719480495, -1.8810645236452042, 0.939787130967208, -1.9266260069295675, 0.9367842694703883 },
            { 1.7142264160304603, 1.3134835934022084, 1.7134703759628689, 1.4376023212650424, 0.479082542826885 }
        },
        // 44100 Hz
        {
            { 0.996045367230954, -1.9882897876791101, 0.9922475857719664, -1.98827816990759, 0.9883081700200796 },
            { 0.9907512620463563, -1.9740493972214925, 0.9833048024725284, -1.9740656193995165, 0.9740722866968577 },
            { 1.0037833931080824, -1.921248227219726, 0.9230630943116891, -1.9123213295192227, 0.9271042449765601 },
            { 0.9625636344359755, -1.793467135384117, 0.8657576320902156, -1.585472149211354, 0.6131760413918068 },
            { 0.9494857923506389, -1.7556542631663572, 0.8169230944165903, -1.732977844339299, 0.7889203577842611 },
            { 2.454227891573128, -0.5647336708944166, -1.172820275958888, -1.376234555257967, 0.7080294470533484 },
            { 0.5610476740847715, -0.3610561174701201, 0.2837243940201342, -0.29195052729660836, 0.9995387964500025 },
            { 0.09279919221469413, 0.0734428101288003, -0.12494496031084078, -1.9312320130176917, 0.936597693596515 },
            { 0.9874490771491976, -1.9068291615903001, 0.9199009100033182, -1.909092798955821, 0.9096484647644323 },
            { 1.6826532824981704, -0.49124435400308514, 1.6818107627628534, 0.3382489916305963, 0.22575018101409708 }
        },
        // 48000 Hz
        {
            { 0.9963662768078048, -1.9892390032142484, 0.9928753995367231, -1.9892276721640094, 0.9892530073947664 },
            { 0.9915011468838215, -1.9761479507883817, 0.9846524377652295, -1.9761479507883817, 0.9761535846490511 },
            { 1.003279173106877, -1.9283424460749683, 0.9297821501655582, -1.920354188818749, 0.9328867079084365 },
            { 0.9623904304902525, -1.805941962965215, 0.8731392061849613, -1.632006686764158, 0.6545757789331641 },
            { 0.9518643369427419, -1.7673401677817646, 0.8251033784544518, -1.7575960538050317, 0.8049154749149058 },
            { 2.3069069778690885, -0.38837784203250897, -1.3856776462833875, -1.4429889806796394, 0.7284485305912464 },
            { 0.5066778634798088, -0.39202566497597646, 0.2705217220393839, -0.5167533421297874, 0.9981074290753182 },
            { 0.12410767144610949, 0.02586389897383772, -0.10640465883683776, -1.9373031266231562, 0.941831905249 },
            { 0.9878061402183886, -1.9125271597732094, 0.9251651268765488, -1.9181425526236622, 0.918601604344355 },
            { 1.5842488696832473, -0.81864403868917, 1.5811990133992808, 0.18491008486468805, 0.2485544307103323 }
        },
        // 88200 Hz
        {
            { 0.9980224453262536, -1.9941396199932482, 0.9961179683260901, -1.9941293749281006, 0.9941368970217733 },
            { 0.9953804684219691, -1.987011577641169, 0.9916327869908265, -1.9869493274443366, 0.9869510052159924 },
            { 1.0030840740836735, -1.9643355288584732, 0.962709777475168, -1.9590694045412116, 0.962820735404504 },
            { 0.9611252131516536, -1.86419009453378, 0.9119651400444428, -1.86691611646661, 0.881964011295443 },
            { 0.9504290134890263, -1.8291996869549232, 0.8817071491938668, -1.1191650892348428, 0.4527887458360957 },
            { 1.9607456408377049, -0.1282255850269254, 0.689178734939306, -1.7514995761694225, 0.8432631097333604 },
            { 0.2370153963563868, -0.34485417487075193, 0.17319593279907253, -1.4834298144026183, 0.999999999 },
            { 0.113645524894116, 0.05201532203983883, -0.027485981551220496, -1.966841332864879, 0.9682135021267818 },
            { 0.9874736175575517, -1.9402678813215237, 0.9529275181586605, -1.961697684573347, 0.9618131961336388 },
            { 1.3586855500937964, -2.015514661821311, 1.3586855500937987, -0.7708164964883507, 0.5432366522036095 }
        },
        // 96000 Hz
        {
            { 0.9981833190686691, -1.9946158120002155, 0.9964331630204022, -1.994605637435474, 0.9946119883626816 },
            { 0.9957581187048479, -1.9880698042052765, 0.99231310246442, -1.9880034335549728, 0.9880048505189898 },
            { 1.0027564953697659, -1.9677666970849137, 0.9662989208809635, -1.9623037296440005, 0.9654712031124207 },
            { 0.9608690423561294, -1.8689423475550009, 0.9155811288633037, -1.8773742354533118, 0.8903118393268272 },
            { 0.9519376565994396, -1.8351343485366463, 0.885607693180702, -1.1797507918952708, 0.45401357265509973 },
            { 1.7153297084089625, -0.2068413976507947, 0.8910103516513634, -1.7768917752899072, 0.8549221735381698 },
            { 0.22895131012116374, -0.3463051263935361, 0.17131947474851472, -1.5222911306091496, 0.999999999 },
            { 0.10931478094535224, 0.04328174413258832, -0.0502205889235516, -1.970082273542777, 0.9712569349065928 },
            { 0.9876087269266246, -1.9432952070509202, 0.9557992400404692, -1.9657347009468744, 0.9658294301514686 },
            { 1.3868060216251357, -2.111122534861155, 1.3868060216251439, -0.8776485518868503, 0.5448620030218793 }
        },
        // 176400 Hz
        {
            { 1.0462355610160896, -2.0914721973957016, 1.0452368444788709, -1.997062255467899, 0.9970641387568602 },
            { 0.9978976281780756, -1.9939144844533105, 0.996017277175459, -1.993453653691894, 0.9934540745124114 },
            { 1.0040898010150512, -1.9849683746499753, 0.9825709472138787, -1.978095903177303, 0.9792630965883119 },
            { 0.9596299246510228, -1.8975089560177618, 0.9405536484471039, -1.5231780083612931, 0.5400572814466462 },
            { 0.9514767491022401, -1.8674313695179885, 0.9147944569938822, -1.5233698596835958, 0.540219311416332 },
            { 1.4490427491979059, -2.054183917226207, 1.4492181007467417, -1.8857550795746882, 0.9094853058407166 },
            { 0.4638431993482327, -0.8334530944362103, 0.40322729392841083, -1.867949868201325, 0.9999999989171664 },
            { 0.10076386781822261, 0.026334907353414188, -0.10215439262810194, -1.97039344252576, 0.9732773657339427 },
            { 0.9878175000824204, -1.958130294543985, 0.9703530802348039, -1.55962065016886, 0.5604783212527497 },
            { 1.5377871120827769, -2.8724681718114344, 1.537752673443993, -1.5235392804086632, 0.5403742408641179 }
        },
        // 192000 Hz
        {
            { 0.9990935427674472, -1.997310657531475, 0.9982172825125714, -1.9973007656616253, 0.9973023555385205 },
            { 0.9978976281780756, -1.9940671962782142, 0.9961699234098804, -1.9939839758137303, 0.9939843311234791 },
            { 1.0040898010150512, -1.986960751995352, 0.984300825001744, -1.9799449327606506, 0.9809310381328076 },
            { 0.9596299246510228, -1.8994577293200805, 0.9420875234869863, -1.5545637164685961, 0.5690925693789263 },
            { 0.9514767491022401, -1.870181166972835, 0.9177236326015938, -1.5547447029698813, 0.5692477725800194 },
            { 1.4490427491979059, -2.1692160290411375, 1.4492075951142869, -1.8963318189964804, 0.9164551483471806 },
            { 0.4638431993482327, -0.8429296535586379, 0.407695650778176, -1.8879596502169549, 0.999999999 },
            { 0.10076386781822261, 0.02684579933516711, -0.10443449969055174, -1.9729818877998295, 0.9754191317207711 },
            { 0.9878175000824204, -1.9595439763194544, 0.9717605060168802, -1.5880969645626104, 0.5888341129081385 },
            { 1.5377871120827769, -2.903242408195263, 1.5377553078654624, -1.554905437167248, 0.5693959321460129 }
        }
    };

    // Every rate gets a table, even one far from all nominal rates: 8 kHz uses the 22050 Hz row.
    // This design always reports success, so only configure's finiteness and stability check can
    // reject it.
    bool designEcma418 (double rate, std::vector<Section>& out)
    {
        const auto* table = kEcma418Tables[LoudnessWeightingFilter::nearestRateIndex (rate)];
        out.assign (table, table + kEcma418Sections);
        return true;
    }

    // Rejects an empty design and any section with a non-finite coefficient or a pole on or
    // outside the unit circle.
    bool isUsable (const std::vector<Section>& sections)
    {
        if (sections.empty())
            return false;

        // The pole test is the stability triangle of 1 + a1 z^-1 + a2 z^-2: |a2| < 1 and |a1| < 1
        // + a2. For example, a1 = -1.9 with a2 = 0.95 passes, since 1.9 < 1.95.
        for (const auto& s : sections)
        {
            if (! (std::isfinite (s.b0) && std::isfinite (s.b1) && std::isfinite (s.b2)
                   && std::isfinite (s.a1) && std::isfinite (s.a2)))
                return false;

            // Both poles inside the unit circle.
            if (! (std::abs (s.a2) < 1.0 && std::abs (s.a1) < 1.0 + s.a2))
                return false;
        }

        return true;
    }

    /** Runs one section over a strided column in place (first: reading the float input). */
    template <bool fromInput>
    void runSection (const Section& s, double& w1State, double& w2State, const float* input, double* output,
                     int64_t frames, int stride, double inverseScale) noexcept
    {
        // The states are copied into locals for the loop and written back once at the end.
        auto w1 = w1State;
        auto w2 = w2State;
        const auto b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;

        for (int64_t i = 0; i < frames; ++i)
        {
            double x;

            // The first section reads the float input and divides it by scale through
            // inverseScale; a NaN or infinite sample enters the filter as 0, that is as silence,
            // and leaves the states finite.
            if constexpr (fromInput)
            {
                x = (double) input[i * stride] * inverseScale;
                x = std::isfinite (x) ? x : 0.0;
            }
            else
            {
                // Later sections read the previous section's output from the same slot and
                // overwrite it, so the cascade runs in place in the output column.
                x = output[i * stride];
            }

            // Direct form II with a0 taken as 1: w0 is the recursive part, and the output combines
            // w0 and the two delayed values through the numerator.
            const auto w0 = x - a1 * w1 - a2 * w2;
            output[i * stride] = b0 * w0 + b1 * w1 + b2 * w2;
            // Shifts the delay line for the next sample.
            w2 = w1;
            w1 = w0;
        }

        // A state decaying through silence would otherwise end in slow subnormal numbers.
        w1State = std::abs (w1) < 1.0e-200 ? 0.0 : w1;
        w2State = std::abs (w2) < 1.0e-200 ? 0.0 : w2;
    }
} // namespace

// This order is the row order of kItu468Poles and kEcma418Tables, which are indexed by
// nearestRateIndex.
const double LoudnessWeightingFilter::NOMINAL_RATES[NOMINAL_RATE_COUNT] = {
    22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0
};

// Bad arguments clear the filter. A design that fails or is unusable, or a failed allocation,
// returns false and leaves the earlier sections, states, kind, channels and rate as they were.
bool LoudnessWeightingFilter::configure (int newChannels, int newKind, double newRate)
{
    if (newChannels < 1 || ! (newRate > 0.0) || ! std::isfinite (newRate) || newKind < 0 || newKind >= KIND_COUNT)
    {
        clear();
        return false;
    }

    try
    {
        std::vector<Section> designed;
        bool made = false;

        switch (newKind)
        {
            case K_WEIGHTING: made = designK (newRate, designed); break;
            case ECMA_418:    made = designEcma418 (newRate, designed); break;
            case ITU_R_468:   made = design468 (newRate, designed); break;
            case A_WEIGHTING: made = designA (newRate, designed); break;
            case C_WEIGHTING: made = designC (newRate, designed); break;
            default: break;
        }

        if (! made || ! isUsable (designed))
            return false;

        // Two zeroed states per section and channel, so a new design starts from silence; channel
        // c's states begin at c x sections x 2.
        std::vector<double> newState (designed.size() * 2 * (size_t) newChannels, 0.0);

        // Nothing below can throw: the previous design stays whole until here.
        sections = std::move (designed);
        state = std::move (newState);
        kind = newKind;
        channels = newChannels;
        rate = newRate;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// With channels at 0, process does nothing until configure succeeds again.
void LoudnessWeightingFilter::clear() noexcept
{
    sections.clear();
    state.clear();
    channels = 0;
    rate = 0;
}

// Keeps the design, so the next process call starts as if from silence.
void LoudnessWeightingFilter::reset() noexcept
{
    std::fill (state.begin(), state.end(), 0.0);
}

// output must hold frames x channels doubles in the same interleaved layout as input. Nothing is
// written for a missing buffer, a zero scale, no frames or an unconfigured filter.
void LoudnessWeightingFilter::process (const float* input, double* output, int64_t frames, double scale) noexcept
{
    if (channels == 0 || input == nullptr || output == nullptr || scale == 0.0 || frames <= 0)
        return;

    const auto inverseScale = 1.0 / scale;
    const auto sectionCount = sections.size();

    // Each channel runs its whole block through one section after another before the next channel
    // starts; a stride of channels steps from frame to frame within a column.
    for (int c = 0; c < channels; ++c)
    {
        auto* w = state.data() + (size_t) c * sectionCount * 2;
        runSection<true> (sections[0], w[0], w[1], input + c, output + c, frames, channels, inverseScale);

        for (size_t i = 1; i < sectionCount; ++i)
            runSection<false> (sections[i], w[2 * i], w[2 * i + 1], nullptr, output + c, frames, channels, 1.0);
    }
}

// Evaluates |H| at z^-1 = e^(-i omega). A denominator magnitude below 1e-12 yields 0 instead of a
// huge or infinite value, and normaliseAt1kHz rejects a zero gain.
double LoudnessWeightingFilter::biquadMagnitude (const Section& s, double omega) noexcept
{
    const auto z1 = std::polar (1.0, -omega);
    const auto z2 = z1 * z1;
    const auto numerator = s.b0 + s.b1 * z1 + s.b2 * z2;
    const auto denominator = 1.0 + s.a1 * z1 + s.a2 * z2;
    const auto d = std::abs (denominator);
    return d < 1.0e-12 ? 0.0 : std::abs (numerator) / d;
}

// Linear search for the nominal rate closest to rate. The strict comparison keeps the lower rate
// on a tie: 46050 Hz, 1950 Hz from both 44100 and 48000, gives index 2 (44100 Hz).
int LoudnessWeightingFilter::nearestRateIndex (double rate) noexcept
{
    int best = 0;

    for (int i = 1; i < NOMINAL_RATE_COUNT; ++i)
        if (std::abs (rate - NOMINAL_RATES[i]) < std::abs (rate - NOMINAL_RATES[best]))
            best = i;

    return best;
}
