// The module API's work that needs no module: rate choice, phase fields, volts to module words
// with range and factory calibration, and the error texts.

#include "platform/vkm58api/vkm58api.h"

#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// Fields of a module word as docs/vkm58-words.md describes them.
uint32_t kindOf(uint32_t w)
{
    // The kind of a word is its top four bits; the tests below expect 0x1 and 0x2 for DAC and
    // digital words in the 20-bit format, and 0x3 and 0x4 in the 24-bit one.
    return w >> 28;
}
bool endOfPoint(uint32_t w)
{
    return (w >> 27) & 1u;
}
int channelOf(uint32_t w)
{
    return int((w >> 24) & 7u);
}
// Sign-extends the low 24 bits: 0xFFFFFF gives -1 and 0x800000 gives -8388608, the lowest code.
int32_t code24Of(uint32_t w)
{
    const uint32_t v = w & 0xFFFFFFu;
    return int32_t(v & 0x800000u ? (v | 0xFF000000u) : v);
}

// A record as VKM58_Open leaves it for a modification-1 module with 8 channels, with a known
// calibration on channels 0 (range 0) and 2 (range 1); channel 1 plays arithmetic generator 0.
struct PreparedRecord
{
    TVKM58 rec;
    // Channel 2 takes range 1 only on modification 1; on any other modification it stays on range
    // 0, so the same record also serves the modification-2 rows.
    PreparedRecord(int format, int modification = 1)
    {
        VKM58_Init(&rec);
        rec.info.modification = uint8_t(modification);
        rec.info.dacChCnt = 8;
        // Fields in the order offset1, scale1, offset10, scale10; channel 0 is corrected only on
        // range 0 and channel 2 only on range 1.
        rec.calibr[0] = TVKM58_CALIBR{0.01f, 1.001f, 0.0f, 1.0f};
        rec.calibr[2] = TVKM58_CALIBR{0.0f, 1.0f, 0.001f, 0.999f};
        rec.cfg.ch[0].enabled = 1;
        rec.cfg.ch[1].enabled = 1;
        // Channel 1 plays a generator, so channels 0 and 2 are the only memory channels, and a
        // point is one value for channel 0 followed by one for channel 2.
        rec.cfg.ch[1].source = VKM58_SRC_ARITH_SIN(0);
        rec.cfg.ch[2].enabled = 1;
        rec.cfg.ch[2].range = modification == 1 ? 1 : 0;
        rec.cfg.dataFormat = uint8_t(format);
    }
};

} // namespace

class tst_Vkm58ApiLocal : public QObject
{
    Q_OBJECT

private slots:
    void fillOutFreq_data();
    void fillOutFreq();
    void fillOutFreqRefusesNonsense_data();
    void fillOutFreqRefusesNonsense();
    void phaseField_data();
    void phaseField();
    void voltsToCodes_data();
    void voltsToCodes();
    void pointLayout_data();
    void pointLayout();
    void digitalWordsAlone();
    void partialCapacity();
    void layoutErrors_data();
    void layoutErrors();
    void errorTexts_data();
    void errorTexts();
};

void tst_Vkm58ApiLocal::fillOutFreq_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<int>("divider");
    QTest::addColumn<double>("actual");
    QTest::newRow("192000") << 192000.0 << 96 << 192000.0;
    QTest::newRow("96000") << 96000.0 << 192 << 96000.0;
    QTest::newRow("48000") << 48000.0 << 384 << 48000.0;
    // Every expected rate is 18432000 divided by the divider: /184 is 100173.9 Hz, 174 above the
    // request, while /185 is 99632.4 Hz, 368 below it, so 184 wins.
    QTest::newRow("100000 (nearest above)") << 100000.0 << 184 << 18432000.0 / 184;
    QTest::newRow("99700 (nearest below)") << 99700.0 << 185 << 18432000.0 / 185;
    // Requests outside the rates that the dividers 96 to 512 give are clamped to the nearest end:
    // 192000 Hz at the top and 36000 Hz at the bottom.
    QTest::newRow("above the fastest") << 1e6 << 96 << 192000.0;
    QTest::newRow("below the slowest") << 1000.0 << 512 << 36000.0;
}

void tst_Vkm58ApiLocal::fillOutFreq()
{
    QFETCH(double, requested);
    QFETCH(int, divider);
    QFETCH(double, actual);
    TVKM58_CONFIG cfg{};
    double got = 0.0;
    QCOMPARE(VKM58_FillOutFreq(&cfg, requested, &got), 0);
    QCOMPARE(int(cfg.freqDivider), divider);
    QCOMPARE(got, actual);
    QCOMPARE(cfg.outFreq, actual);
}

void tst_Vkm58ApiLocal::fillOutFreqRefusesNonsense_data()
{
    QTest::addColumn<double>("requested");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -48000.0;
    QTest::newRow("NaN") << std::nan("");
    QTest::newRow("infinite") << HUGE_VAL;
}

void tst_Vkm58ApiLocal::fillOutFreqRefusesNonsense()
{
    QFETCH(double, requested);
    TVKM58_CONFIG cfg{};
    // Divider and result are preset so that the checks below show a refused request leaves both of
    // them untouched.
    cfg.freqDivider = 192;
    double got = -1.0;
    QCOMPARE(VKM58_FillOutFreq(&cfg, requested, &got), VKM58_ERR_FREQ);
    QCOMPARE(int(cfg.freqDivider), 192);
    QCOMPARE(got, -1.0);
}

void tst_Vkm58ApiLocal::phaseField_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("turns");
    QTest::newRow("0") << 0.0 << 0.0;
    QTest::newRow("90") << 90.0 << 0.25;
    QTest::newRow("360 wraps") << 360.0 << 0.0;
    QTest::newRow("-90 wraps") << -90.0 << 0.75;
    // One sample of a 1 kHz tone at 48 kHz advances 360 * 1000 / 48000 = 7.5 degrees, stored as
    // 7.5 / 360 of a turn.
    QTest::newRow("step of 1 kHz at 48 kHz") << 7.5 << 7.5 / 360.0;
}

void tst_Vkm58ApiLocal::phaseField()
{
    QFETCH(double, degrees);
    QFETCH(double, turns);
    double field = -1.0;
    QCOMPARE(VKM58_FillArithPhaseDegree(&field, degrees, 0), 0);
    QVERIFY(std::fabs(field - turns) < 1e-15);
    // A NaN angle is refused; the field's content after the refusal is not checked.
    QCOMPARE(VKM58_FillArithPhaseDegree(&field, std::nan(""), 0), VKM58_ERR_SIGNAL_PARAMS);
}

void tst_Vkm58ApiLocal::voltsToCodes_data()
{
    QTest::addColumn<int>("modification");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("flags");
    QTest::addColumn<double>("value0"); // channel 0 (range 0)
    QTest::addColumn<double>("value2"); // channel 2 (range 1 on modification 1)
    QTest::addColumn<int>("code0");
    QTest::addColumn<int>("code2");
    // (1.0 + 0.01) * 1.001 V of +-10 V is 848097.1 codes of 2^23; 20-bit format rounds to a
    // multiple of 16. (0.5 + 0.001) * 0.999 V of +-1 V is 4198490.6 codes.
    QTest::newRow("volts, 24-bit") << 1 << 2 << 1 << 1.0 << 0.5 << 848097 << 4198490;
    // 848097.1 / 16 is 53006.07, giving 848096; 4198490.6 / 16 is 262405.66, giving 4198496.
    QTest::newRow("volts, 20-bit") << 1 << 1 << 1 << 1.0 << 0.5 << 848096 << 4198496;
    // Volts are clamped to the range before the calibration: -7 V on the 1:10 range is
    // (-1 + 0.001) * 0.999 V, just inside the lowest code.
    QTest::newRow("clamped at the limits, 24-bit")
        << 1 << 2 << 1 << 15.0 << -7.0 << 8388607 << -8371839;
    // 10 V on range 0 lands above full scale after the calibration, so the code is the highest
    // that 20 bits can carry, 524287 * 16 = 8388592.
    QTest::newRow("clamped at the limits, 20-bit")
        << 1 << 1 << 1 << 10.0 << -1.0 << 8388592 << -8371840;
    // Modification 2 keeps channel 2 on range 0, and channel 0's calibration is made ideal below,
    // so these codes show the range mapping alone: 9 V lands on code 0 and -2 V on the lowest
    // code.
    QTest::newRow("modification 2: 9 V is mid-range")
        << 2 << 2 << 1 << 9.0 << -2.0 << 0 << -8388608;
    // Flags of 0 take the values as codes: -9000000 lies below 24 bits and is clamped to -8388608.
    QTest::newRow("raw codes, 24-bit") << 1 << 2 << 0 << 1000.0 << -9000000.0 << 1000 << -8388608;
    // In the 20-bit format a raw value is a 20-bit code shifted left by four: 1000 becomes 16000,
    // and 600000 is clamped to 524287 before the shift.
    QTest::newRow("raw codes, 20-bit") << 1 << 1 << 0 << 1000.0 << 600000.0 << 16000 << 524287 * 16;
}

void tst_Vkm58ApiLocal::voltsToCodes()
{
    QFETCH(int, modification);
    QFETCH(int, format);
    QFETCH(int, flags);
    QFETCH(double, value0);
    QFETCH(double, value2);
    QFETCH(int, code0);
    QFETCH(int, code2);
    PreparedRecord p(format, modification);
    if (modification == 2)
        p.rec.calibr[0] = TVKM58_CALIBR{0.0f, 1.0f, 0.0f, 1.0f};
    const double dac[2] = {value0, value2};
    int nDac = 2;
    int nDout = 0;
    uint32_t words[8];
    int nWords = 8;
    QCOMPARE(
        VKM58_PrepareData(&p.rec, dac, &nDac, nullptr, &nDout, uint32_t(flags), words, &nWords), 0);
    // The 24-bit format spends a header word and a code word per value; the 20-bit format packs
    // the code into the low 24 bits of the header.
    const bool twoWords = format != 1;
    QCOMPARE(nWords, twoWords ? 4 : 2);
    QCOMPARE(nDac, 2);
    const uint32_t h0 = words[0];
    const uint32_t h2 = words[twoWords ? 2 : 1];
    QCOMPARE(channelOf(h0), 0);
    QCOMPARE(channelOf(h2), 2);
    // In two-word formats the code word is read whole as a signed 32-bit value.
    QCOMPARE(twoWords ? int32_t(words[1]) : code24Of(h0), code0);
    QCOMPARE(twoWords ? int32_t(words[3]) : code24Of(h2), code2);
}

void tst_Vkm58ApiLocal::pointLayout_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("withDout");
    QTest::addColumn<int>("words");
    QTest::newRow("20-bit, DAC only") << 1 << false << 6;
    QTest::newRow("20-bit, DAC and digital") << 1 << true << 9;
    QTest::newRow("24-bit, DAC only") << 2 << false << 12;
    QTest::newRow("24-bit, DAC and digital") << 2 << true << 18;
}

// Three points of two memory channels: every value becomes one (or two) words, the last word of a
// point ends it, DAC words name their channel and digital words are told apart from them.
void tst_Vkm58ApiLocal::pointLayout()
{
    QFETCH(int, format);
    QFETCH(bool, withDout);
    QFETCH(int, words);
    PreparedRecord p(format);
    // Six values over two memory channels make three points, so the 20-bit format needs 6 words
    // and the 24-bit format 12, plus 3 or 6 words for the digital values.
    const double dac[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    const uint32_t dout[3] = {0x1u, 0x30000u, 0xA5u};
    int nDac = 6;
    int nDout = withDout ? 3 : 0;
    std::vector<uint32_t> out(64);
    int nWords = int(out.size());
    QCOMPARE(VKM58_PrepareData(&p.rec, dac, &nDac, withDout ? dout : nullptr, &nDout,
                               VKM58_PREPARE_VOLTS, out.data(), &nWords),
             0);
    QCOMPARE(nWords, words);
    QCOMPARE(nDac, 6);
    QCOMPARE(nDout, withDout ? 3 : 0);
    const int step = format == 1 ? 1 : 2;
    int points = 0;
    QVector<uint32_t> douts;
    // Stepping by the word size visits only the first word of each value, which carries the kind,
    // channel and end-of-point bit.
    for (int i = 0; i < nWords; i += step) {
        const uint32_t w = out[size_t(i)];
        const bool dacWord = kindOf(w) == (format == 1 ? 0x1u : 0x3u);
        const bool doutWord = kindOf(w) == (format == 1 ? 0x2u : 0x4u);
        QVERIFY2(dacWord || doutWord, qPrintable(QString::number(w, 16)));
        if (doutWord)
            douts << (format == 1 ? (w & 0xFFFFFFu) : out[size_t(i + 1)]);
        // With digital values the digital word closes each point, so the DAC words before it must
        // not carry the end bit.
        const bool lastOfPoint = withDout ? doutWord : channelOf(w) == 2;
        QCOMPARE(endOfPoint(w), lastOfPoint);
        points += endOfPoint(w) ? 1 : 0;
    }
    QCOMPARE(points, 3);
    if (withDout)
        QCOMPARE(douts, QVector<uint32_t>({0x1u, 0x30000u, 0xA5u}));
}

// A digital word alone, while memory channels are enabled, sets the outputs for the next point
// and is no point itself (the cycle start word of the driver); with no memory channel every
// digital word is a point.
void tst_Vkm58ApiLocal::digitalWordsAlone()
{
    PreparedRecord p(1);
    const uint32_t dout[2] = {0x30000u, 0x1u};
    int nDac = 0;
    int nDout = 1;
    uint32_t out[4];
    int nWords = 4;
    QCOMPARE(
        VKM58_PrepareData(&p.rec, nullptr, &nDac, dout, &nDout, VKM58_PREPARE_VOLTS, out, &nWords),
        0);
    QCOMPARE(nWords, 1);
    // Kind 0x2 in the top bits with the end-of-point bit clear and the value in the low 24 bits.
    QCOMPARE(out[0], 0x20030000u);

    // With no channel enabled there is nothing to play from memory, so each digital word must
    // stand as a point of its own.
    for (TVKM58_DAC_CH_CONFIG &ch : p.rec.cfg.ch)
        ch.enabled = 0;
    nDout = 2;
    nWords = 4;
    QCOMPARE(
        VKM58_PrepareData(&p.rec, nullptr, &nDac, dout, &nDout, VKM58_PREPARE_VOLTS, out, &nWords),
        0);
    QCOMPARE(nWords, 2);
    QVERIFY(endOfPoint(out[0]) && endOfPoint(out[1]));
}

// A word buffer too small for the block takes whole points only and says how many values it used.
void tst_Vkm58ApiLocal::partialCapacity()
{
    PreparedRecord p(2);
    const double dac[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    int nDac = 6;
    int nDout = 0;
    uint32_t out[7];
    // Two memory channels at two words per value make 4 words per point, so 7 words hold one point
    // and the rest is left out.
    int nWords = 7; // one point needs 4 words
    QCOMPARE(
        VKM58_PrepareData(&p.rec, dac, &nDac, nullptr, &nDout, VKM58_PREPARE_VOLTS, out, &nWords),
        0);
    QCOMPARE(nWords, 4);
    // The count comes back as the values used, 2, so a caller can resume from the third value.
    QCOMPARE(nDac, 2);
    nDac = 6;
    nWords = 3;
    // Three words cannot hold even one point, and that is an error rather than an empty result.
    QCOMPARE(
        VKM58_PrepareData(&p.rec, dac, &nDac, nullptr, &nDout, VKM58_PREPARE_VOLTS, out, &nWords),
        VKM58_ERR_BUF_SIZE);
}

void tst_Vkm58ApiLocal::layoutErrors_data()
{
    QTest::addColumn<int>("nDac");
    QTest::addColumn<int>("nDout");
    QTest::addColumn<bool>("nan");
    QTest::addColumn<int>("status");
    // Three values over two memory channels leave the second point half filled.
    QTest::newRow("half a point") << 3 << 0 << false << VKM58_ERR_DATA_LAYOUT;
    QTest::newRow("digital words do not match the points")
        << 4 << 3 << false << VKM58_ERR_DATA_LAYOUT;
    QTest::newRow("not a number") << 4 << 0 << true << VKM58_ERR_SIGNAL_PARAMS;
    QTest::newRow("negative count") << -2 << 0 << false << VKM58_ERR_INVALID_PARAM;
}

void tst_Vkm58ApiLocal::layoutErrors()
{
    QFETCH(int, nDac);
    QFETCH(int, nDout);
    QFETCH(bool, nan);
    QFETCH(int, status);
    PreparedRecord p(1);
    const double dac[4] = {0.1, nan ? std::nan("") : 0.2, 0.3, 0.4};
    // The digital buffer is always passed, so only the counts decide whether the layout holds.
    const uint32_t dout[4] = {};
    uint32_t out[16];
    int nWords = 16;
    QCOMPARE(VKM58_PrepareData(&p.rec, dac, &nDac, dout, &nDout, VKM58_PREPARE_VOLTS, out, &nWords),
             status);
}

void tst_Vkm58ApiLocal::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("not done") << VKM58_ERR_NOT_DONE << "Operation is not done yet";
    QTest::newRow("arithmetic source")
        << VKM58_ERR_ARITH_SRC << "Invalid arithmetic generator source";
    QTest::newRow("signal parameters") << VKM58_ERR_SIGNAL_PARAMS << "Invalid signal parameters";
    QTest::newRow("crate API code passes through")
        << int(VKM_ERR_BUSY) << QString::fromLatin1(VKM_GetErrorString(VKM_ERR_BUSY));
    QTest::newRow("unknown") << -123456 << "Unknown error";
}

void tst_Vkm58ApiLocal::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QString::fromLatin1(VKM58_GetErrorString(code)), text);
}

QTEST_APPLESS_MAIN(tst_Vkm58ApiLocal)
#include "tst_vkm58api_local.moc"
