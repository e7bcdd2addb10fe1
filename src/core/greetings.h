#pragma once

#include "core/date_time.h"

#include <QString>
#include <QStringList>

namespace vellora {

// The home header's salutation for the local hour of `now`; it ends with a blank because the
// user's name follows.
QString greetingSalutation(bool chinese, const DateTime &now);

// The encouraging phrases of the band that holds `hour` (0 to 23). One evening phrase names the
// AI supervisor by `nimboName`.
QStringList greetingPhrases(bool chinese, int hour, const QString &nimboName);

// The seed of the regular rotation: the same for every time within one block of four hours of
// a day (0-3, 4-7, …, 20-23) and stable across runs.
quint64 greetingRotationPeriod(const DateTime &time);

// One phrase for the hour of `at`. Nonce 0 is the regular rotation; another nonce (from
// greetingShuffleNonce) picks again.
QString greetingMessage(bool chinese, const QString &nimboName, int nonce, const DateTime &at);

// A new nonce in 1..2^30 that makes greetingMessage show another phrase than `phrase` now, when
// the band has more than one phrase.
int greetingShuffleNonce(bool chinese, const QString &phrase, int nonce, const QString &nimboName, const DateTime &now);

} // namespace vellora
