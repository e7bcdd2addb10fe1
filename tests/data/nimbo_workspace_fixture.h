#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_mailbox_protocol.h"
#include "support/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace vellora::test {

// A Worker workspace in a temporary folder, with helpers that write the files a worker process
// would write.
class NimboWorkspace
{
public:
    NimboWorkspace() { QVERIFY(m_dir.isValid()); }

    QString path() const { return m_dir.path(); }
    QString root() const { return m_dir.path() + QStringLiteral("/.nimbo"); }
    // A path under ".nimbo".
    QString at(const QString &relative) const { return root() + u'/' + relative; }

    void write(const QString &relative, const QByteArray &bytes) const
    {
        const QString file = at(relative);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        writeFileBytes(file, bytes);
    }
    bool has(const QString &relative) const { return QFileInfo::exists(at(relative)); }
    QByteArray read(const QString &relative) const { return readFileBytes(at(relative)); }

    // A task file as the application writes it, optionally naming a Worker.
    void writeTask(const QString &relative, const QString &taskId, const std::optional<QString> &workerId) const
    {
        NimboMailboxProtocol::Entries entries{{QStringLiteral("version"), QStringLiteral("1")},
                                              {QStringLiteral("task_id"), taskId},
                                              {QStringLiteral("title"), QStringLiteral("任务 ") + taskId}};
        if (workerId)
            entries.append({QStringLiteral("worker_id"), *workerId});
        write(relative, NimboMailboxProtocol::encodeMap(entries).toUtf8());
    }

    // A heartbeat as the worker writes it: UTC to the second and a line feed.
    void writeHeartbeat(const QString &fileName, const DateTime &at) const
    {
        const QString text = at.toUtc().toQDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) + u'\n';
        write(fileName, text.toUtf8());
    }

    // Every file under the workspace with its content: compares a whole tree before and after.
    QMap<QString, QByteArray> tree() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files.insert(QDir(path()).relativeFilePath(file), readFileBytes(file));
        }
        return files;
    }

    // Files left behind by a write that went through a temporary file.
    QStringList temporaryFiles() const
    {
        QStringList left;
        for (const QString &file : tree().keys()) {
            if (file.endsWith(QLatin1StringView(".tmp")))
                left.append(file);
        }
        return left;
    }

private:
    QTemporaryDir m_dir;
};

// One "key=base64" line of the result the worker script writes.
inline QByteArray resultFile(const QList<std::pair<QString, QString>> &fields)
{
    return NimboMailboxProtocol::encodeMap(fields).toUtf8();
}

} // namespace vellora::test
