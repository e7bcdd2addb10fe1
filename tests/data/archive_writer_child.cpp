// Saves one owner's cold archive over and over, alternating between two different lists, and
// reports each finished save on stdout, so a test can kill it at any moment and check the file.
#include "data/local/cold_archived_todo_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace vellora;

namespace {

// Version i: 1500 + (i % 2) * 1000 to-dos whose titles all carry i; a file of a few megabytes,
// so that a kill often lands while it is being written.
QList<Todo> version(qint64 i)
{
    QList<Todo> todos;
    const int count = 1500 + static_cast<int>(i % 2) * 1000;
    for (int k = 0; k < count; ++k) {
        todos.append(Todo{.id = QString::number(k),
                          .title = QStringLiteral("v%1 归档 %2").arg(i).arg(k),
                          .note = QString(800, u'x'),
                          .status = TodoStatus::archived,
                          .createdAt = DateTime::local(2026, 3, 1),
                          .updatedAt = DateTime::local(2026, 3, 14)});
    }
    return todos;
}

QCoro::Task<void> saveForever(ColdArchivedTodoStore &store)
{
    for (qint64 i = 1;; ++i) {
        QCoro::Task<void> saving = store.save(QStringLiteral("crash-owner"), version(i));
        co_await std::move(saving);
        std::printf("saved %lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ColdArchivedTodoStore store(QString::fromLocal8Bit(argv[1]), SystemClock::instance());
    QTimer::singleShot(0, &app, [&store] { saveForever(store); });
    return QCoreApplication::exec();
}
