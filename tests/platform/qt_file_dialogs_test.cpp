/*
 * Opens real QFileDialog widgets and plays the user's part in them. Each test starts a choice,
 * looks for the visible dialog by its object name, then accepts, rejects or destroys it and awaits
 * the task for the answer. That order matters: awaiting before the dialog is dealt with would wait
 * for an answer that nobody gives. A chosen path comes back as it was selected, while a cancel, a
 * closed parent window and a deleted dialog give no value.
 */
#include "platform/qt_file_dialogs.h"
#include "support/coro.h"
#include "support/test_main.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

// Returns the first visible match, or null while there is none, which lets callers poll it. Hidden
// dialogs are passed over, so one that was already answered is not taken for the next one of the
// same name.
QFileDialog *shownDialog(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (dialog && dialog->objectName() == objectName && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class QtFileDialogsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveDialogOffersNameAndAnswersPath()
    {
        QTemporaryDir dir;
        QtFileDialogs dialogs;
        auto task = dialogs.chooseSaveFile(u"导出青禾小簿数据"_s, u"vellora-backup-20260314-0905.json"_s, {u"json"_s});
        QFileDialog *dialog = nullptr;
        // Polls while events run, because the dialog need not be up when the call returns. The
        // inner parentheses keep the assignment as the tested value.
        QTRY_VERIFY((dialog = shownDialog(u"file-dialog-save"_s)));
        QCOMPARE(dialog->windowTitle(), u"导出青禾小簿数据"_s);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), QStringList{u"JSON (*.json)"_s});
        // selectedFiles() gives full paths, so only the file name is compared. value(0) gives an
        // empty string if nothing is selected, which fails the check instead of reading past the
        // list.
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), u"vellora-backup-20260314-0905.json"_s);

        const QString path = dir.filePath(u"out.json"_s);
        // The file does not exist in the fresh folder, so accepting raises no overwrite question.
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides its override
        QCOMPARE(test::await(std::move(task)), std::optional(path));
    }

    void openDialogAnswersChosenFileOrNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"in.json"_s);
        QFile file(path);
        // The dialog accepts existing files only, so an empty one is made first.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QtFileDialogs dialogs;

        auto chosen = dialogs.chooseOpenFile(QString(), {u"json"_s});
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shownDialog(u"file-dialog-open"_s)));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides its override
        QCOMPARE(test::await(std::move(chosen)), std::optional(path));

        // The same object asks a second time, which shows that an answered choice does not block
        // the next.
        auto cancelled = dialogs.chooseOpenFile(QString(), {u"json"_s});
        QTRY_VERIFY((dialog = shownDialog(u"file-dialog-open"_s)));
        dialog->reject();
        QCOMPARE(test::await(std::move(cancelled)), std::nullopt);
    }

    // The window under an open dialog closes for good: the waiting caller gets no result (the dialog
    // goes with it), and a later question to the same dialogs gets none at once.
    void parentClosedUnderAnOpenDialogAnswersNothing()
    {
        // Made with new because WA_DeleteOnClose deletes the window when it closes; a window on
        // the stack would be destroyed twice.
        auto *window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        QtFileDialogs dialogs(window);
        auto waiting = dialogs.chooseOpenFile(u"导入"_s, {u"json"_s});
        // Turns null when the dialog is destroyed, which the wait after close() relies on. A plain
        // pointer would dangle there.
        QPointer<QFileDialog> dialog;
        QTRY_VERIFY((dialog = shownDialog(u"file-dialog-open"_s)));
        QCOMPARE(dialog->parentWidget(), window);
        window->close();
        QTRY_VERIFY(!dialog);
        QCOMPARE(test::await(std::move(waiting)), std::nullopt);
        // Nobody answers a dialog here, so this await ends only if the call returns without
        // opening one.
        QCOMPARE(test::await(dialogs.chooseSaveFile(u"导出"_s, u"x.json"_s, {u"json"_s})), std::nullopt);
        QVERIFY(!shownDialog(u"file-dialog-save"_s));
    }

    // Deleting the dialog itself while it is open does the same.
    void dialogDestroyedWhileOpenAnswersNothing()
    {
        QtFileDialogs dialogs;
        auto waiting = dialogs.chooseSaveFile(u"导出"_s, u"x.json"_s, {u"json"_s});
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shownDialog(u"file-dialog-save"_s)));
        // Neither accept() nor reject() is called, so the waiting task must also be ended by the
        // destruction itself.
        delete dialog;
        QCOMPARE(test::await(std::move(waiting)), std::nullopt);
    }
};

VELLORA_TEST_MAIN(QtFileDialogsTest)
#include "qt_file_dialogs_test.moc"
