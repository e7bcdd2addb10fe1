#pragma once

#include <QString>
#include <QStringList>

#include <random>

namespace vellora::bench {

// `count` words of mixed Chinese and English, as to-do texts are; the same seed gives the same text.
inline QString sampleWords(std::mt19937 &random, int count)
{
    static const QStringList vocabulary{
        QStringLiteral("review"), QStringLiteral("整理"),   QStringLiteral("report"), QStringLiteral("周报"),
        QStringLiteral("fix"),    QStringLiteral("测试"),   QStringLiteral("deploy"), QStringLiteral("the"),
        QStringLiteral("API"),    QStringLiteral("数据库"), QStringLiteral("notes"),  QStringLiteral("✓"),
    };
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += u' ';
        text += vocabulary[static_cast<qsizetype>(random() % vocabulary.size())];
    }
    return text;
}

} // namespace vellora::bench
