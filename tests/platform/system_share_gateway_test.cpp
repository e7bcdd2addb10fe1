/*
 * Exercises the desktop gateway's three jobs: saving an image where the user chooses, writing
 * temporary images and sharing one through the clipboard. Fake dialogs record each request and
 * give a preset answer, while the replace question, image copying, temporary folder and clock are
 * passed in as options. A save proposes a .png name, takes the chosen path, adds a missing
 * extension, asks before replacing a file that only the added extension hits, and then writes. A
 * cancel or a refusal gives no path, while a failed write throws.
 */
#include "core/errors.h"
#include "platform/share/system_share_gateway.h"
#include "support/coro.h"
#include "support/fake_file_dialogs.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

using namespace vellora;
using namespace vellora::test;

namespace {

// A file that cannot be opened reads as empty, so callers compare against bytes that are not
// empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder must exist already. A failed QVERIFY returns from this helper only: the failure is
// recorded, but the calling test goes on. The file is closed on return, so the bytes are on disk
// before the gateway looks.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class SystemShareGatewayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offersPngNames_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("offered");
        // The extension is matched without regard to case, so poster.PNG stays as it is. Another
        // extension is kept and added to, which turns poster.jpg into poster.jpg.png.
        QTest::newRow("no extension") << QStringLiteral("poster") << QStringLiteral("poster.png");
        QTest::newRow("capitals kept") << QStringLiteral("poster.PNG") << QStringLiteral("poster.PNG");
        QTest::newRow("other extension") << QStringLiteral("poster.jpg") << QStringLiteral("poster.jpg.png");
    }

    void offersPngNames()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, offered);
        FakeFileDialogs dialogs;
        DesktopShareGateway gateway(dialogs, {});
        // No saveAnswer is set, so the save ends as a cancel, yet the request has been recorded
        // and can be inspected.
        QCOMPARE(test::await(gateway.saveImage("x", QStringLiteral("Save Image"), suggested)), std::nullopt);
        QCOMPARE(dialogs.saveRequests.size(), 1);
        QCOMPARE(dialogs.saveRequests.first().title, QStringLiteral("Save Image"));
        QCOMPARE(dialogs.saveRequests.first().proposedName, offered);
        QCOMPARE(dialogs.saveRequests.first().extensions, QStringList{QStringLiteral("png")});
    }

    // The chosen file always gets the bytes, also when it existed (the dialog asked about it).
    void savingWritesTheBytes()
    {
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        int asked = 0;
        // The lambda is a coroutine that reaches the counter through its capture, so the counter
        // is declared before the gateway and outlives it.
        DesktopShareGateway gateway(dialogs, {.confirmReplace = [&](QString) -> QCoro::Task<bool> {
                                        ++asked;
                                        co_return true;
                                    }});
        const QString existing = dir.filePath(QStringLiteral("old.png"));
        writeFile(existing, "old bytes");
        // This name already ends in .png and is used unchanged. The dialog has dealt with the
        // overwrite, so the gateway must not ask again and the count stays 0.
        dialogs.saveAnswer = existing;
        QCOMPARE(test::await(gateway.saveImage("new bytes", QStringLiteral("t"), QStringLiteral("a.png"))), existing);
        QCOMPARE(readAll(existing), QByteArray("new bytes"));
        QCOMPARE(asked, 0);

        // A missing folder is made; a chosen name without the extension gets it.
        dialogs.saveAnswer = dir.filePath(QStringLiteral("sub/folder/poster"));
        // Two folder levels are missing, and "poster" becomes "poster.png". Nothing exists under
        // that name, so no question is asked here either.
        const std::optional<QString> saved =
            test::await(gateway.saveImage("png", QStringLiteral("t"), QStringLiteral("a.png")));
        QCOMPARE(saved, dir.filePath(QStringLiteral("sub/folder/poster.png")));
        QCOMPARE(readAll(*saved), QByteArray("png"));
        QCOMPARE(asked, 0);

        // Blank answers are a cancel.
        dialogs.saveAnswer = QStringLiteral("  ");
        QCOMPARE(test::await(gateway.saveImage("png", QStringLiteral("t"), QStringLiteral("a.png"))), std::nullopt);
    }

    // ".png" appended onto a file that exists: replaced only after the user agreed.
    void appendedNameOnAnExistingFileAsksFirst()
    {
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        QStringList asked;
        bool agree = false;
        // The answer is captured by reference, so changing agree later changes what the same
        // gateway is told.
        DesktopShareGateway gateway(dialogs, {.confirmReplace = [&](QString path) -> QCoro::Task<bool> {
                                        asked.append(path);
                                        co_return agree;
                                    }});
        const QString target = dir.filePath(QStringLiteral("poster.png"));
        writeFile(target, "keep me");
        // The user picks "poster", but the write would land on "poster.png", a file the dialog
        // never asked about.
        dialogs.saveAnswer = dir.filePath(QStringLiteral("poster"));

        // A refusal looks like a cancel to the caller: no path comes back and the old bytes stay.
        QCOMPARE(test::await(gateway.saveImage("new", QStringLiteral("t"), QStringLiteral("a.png"))), std::nullopt);
        QCOMPARE(asked, QStringList{target});
        QCOMPARE(readAll(target), QByteArray("keep me"));

        agree = true;
        const std::optional<QString> replaced =
            test::await(gateway.saveImage("new", QStringLiteral("t"), QStringLiteral("a.png")));
        // The second save asks again, so the earlier refusal is not remembered.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(replaced, target);
        QCOMPARE(readAll(target), QByteArray("new"));
    }

    void aFailedWriteIsThrown()
    {
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        DesktopShareGateway gateway(dialogs, {});
        writeFile(dir.filePath(QStringLiteral("file")), "x");
        // A folder cannot be made below a file.
        dialogs.saveAnswer = dir.filePath(QStringLiteral("file/poster.png"));
        // The failure must arrive as an exception, since an empty result would read as a cancel.
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 test::await(gateway.saveImage("png", QStringLiteral("t"), QStringLiteral("a.png"))));
    }

    void temporaryFilesAndClipboard()
    {
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        QList<QImage> copied;
        // The fixed clock makes the file name predictable, and the folder does not exist yet, so
        // the gateway has to create it.
        DesktopShareGateway gateway(dialogs, {.copyImage = [&](const QImage &image) { copied.append(image); },
                                              .tempFolder = dir.filePath(QStringLiteral("missing/tmp")),
                                              .nowMs = [] { return qint64(1700000000123); }});
        // The pixels are undefined until filled. Unequal sides let the size check below notice
        // swapped dimensions.
        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        {
            // The buffer writes into png, and the block ends its life before those bytes are used.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        // These bytes are no PNG, so the call must store what it is given without decoding it. The
        // name is the prefix, an underscore, the milliseconds and ".png".
        const QString first = test::await(gateway.createTempImageFile("first", QStringLiteral("vellora_todo_list")));
        QCOMPARE(first, dir.filePath(QStringLiteral("missing/tmp/vellora_todo_list_1700000000123.png")));
        // The same millisecond and prefix: the same file, replaced.
        const QString second = test::await(gateway.createTempImageFile(png, QStringLiteral("vellora_todo_list")));
        QCOMPARE(second, first);
        QCOMPARE(readAll(second), png);

        // Sharing reads the file back and passes the decoded picture to copyImage, so it needs the
        // real PNG written by the second call.
        QCOMPARE(test::await(gateway.shareImage(second, std::nullopt, QStringLiteral("Work"))), ShareOutcome::shared);
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied.first().size(), QSize(4, 3));
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(gateway.shareImage(dir.filePath(QStringLiteral("none.png")),
                                                                            std::nullopt, QString())));
    }
};

VELLORA_TEST_MAIN(SystemShareGatewayTest)
#include "system_share_gateway_test.moc"
