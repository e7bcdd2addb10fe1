#pragma once

#include <QRandomGenerator>
#include <QtGlobal>

namespace vellora::test {

// The random source of a test that picks random moments (where a crash test kills its child): seeded
// from VELLORA_TEST_SEED when it is set, afresh otherwise, and the seed is printed, so a failing run
// can be replayed with the same choices.
inline QRandomGenerator seededRandom()
{
    bool given = false;
    quint32 seed = qEnvironmentVariable("VELLORA_TEST_SEED").toUInt(&given);
    if (!given)
        seed = QRandomGenerator::system()->generate();
    qInfo("random choices from seed %u (replay with VELLORA_TEST_SEED=%u)", seed, seed);
    return QRandomGenerator(seed);
}

} // namespace vellora::test
