// Feeds arbitrary bytes as a JSON document to the signal registry, generates a few thousand
// samples from whatever parameter set comes back, and checks that it survives a save/load round
// trip. Crashes, sanitizer reports, hangs and a failed round trip are findings.

#include "kvaro/signals/AnalogSignalGenerator.h"
#include "kvaro/signals/DiscreteSignalGenerator.h"
#include "kvaro/signals/SignalConfig.h"
#include "kvaro/signals/SignalFabric.h"
#include "kvaro/signals/SignalMath.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the generation rate, the rest is the document.
    static const double rates[] = {1000, 48000, 96000, 192000};
    const double genFreq = rates[data[0] % 4];
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), int(size - 1)));
    std::unique_ptr<Kvaro::SignalConfig> cfg
        = Kvaro::SignalFabric::instance().createConfig(doc.object());
    if (!cfg)
        return 0;

    // Real parameters as stream mode fixes them.
    const double f = cfg->signalFreq();
    if (!(f > 0)) {
        cfg->setRealParams(-1, genFreq);
    } else if (cfg->signalStrictPoints()) {
        qint64 p = Kvaro::SignalMath::nearest(static_cast<long double>(genFreq) / f);
        if (p < cfg->signalMinPoints())
            p = cfg->signalMinPoints();
        cfg->setRealParams(genFreq / double(p), genFreq);
    } else {
        cfg->setRealParams(f, genFreq);
    }

    if (auto gen = cfg->createAnalogGenerator()) {
        gen->signalGenInit();
        for (int i = 0; i < 4096; ++i)
            gen->signalGenNextPoint();
        gen->totalGenPoints();
    } else if (auto dgen = cfg->createDiscreteGenerator()) {
        dgen->signalGenInit();
        for (int i = 0; i < 4096; ++i)
            dgen->signalGenNextPoint();
        dgen->totalGenPoints();
    }

    QJsonObject saved;
    cfg->save(saved);
    std::unique_ptr<Kvaro::SignalConfig> again
        = Kvaro::SignalFabric::instance().createConfig(saved);
    if (!again || !again->isEqual(*cfg))
        std::abort();
    return 0;
}
