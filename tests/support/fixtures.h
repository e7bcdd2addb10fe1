#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTest>

namespace vellora::test {

// The `id` of every element, in order: compares lists of values by identity and order.
template<typename List>
QStringList idsOf(const List &items)
{
    QStringList ids;
    for (const auto &item : items)
        ids.append(item.id);
    return ids;
}

// The whole file; empty when it cannot be read.
inline QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file with the bytes (a fixture written the way a broken or foreign writer would).
inline void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace vellora::test
