// Writes to a preferences file as fast as it can and reports each committed write on stdout, so a
// test can kill it at a random moment and check what survived.
#include "data/preferences/sqlite_preferences_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace vellora;

namespace {

QString payload(qint64 i)
{
    return QString(4096, QChar(u'a' + static_cast<char16_t>(i % 26))) + QString::number(i);
}

QCoro::Task<void> writeForever(SqlitePreferencesStore &store)
{
    for (qint64 i = 1;; ++i) {
        QList<PrefWrite> batch{PrefWrite::set(QStringLiteral("pair.a"), i),
                               PrefWrite::set(QStringLiteral("payload"), payload(i)),
                               PrefWrite::set(QStringLiteral("pair.b"), i)};
        co_await store.writeBatch(std::move(batch));
        co_await store.set(QStringLiteral("seq"), i);
        std::printf("committed %lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    auto store = SqlitePreferencesStore::open(QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(0, &app, [&store] { writeForever(*store); });
    return QCoreApplication::exec();
}
