// The file-open dialog, the about box, Qt's German texts and the argument string.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "argument_string.h"
#include "fakes.h"
#include "german_translations.h"
#include "info_box.h"
#include "name_filters.h"
#include "open_file_dialog.h"

namespace {

/// Runs `inspect` on the modal dialog of type T once it is open and closes the dialog if
/// `inspect` has not (a failed check returns early), so that the code that opened it goes on.
/// `seen` tells whether one opened within a few seconds.
template <typename T> void whenOpen(std::function<void(T&)> inspect, bool* seen) {
    // Returns at once and does its work later, from the event loop the modal dialog runs. Callers
    // therefore arm it before the call that opens the dialog, because that call comes back only
    // when the dialog has closed.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // Shared because the lambda's own captures are const when it runs, so a plain int captured by
    // value could not be counted up.
    auto tries = std::make_shared<int>(0);
    // `seen` and whatever `inspect` captures by reference are used after this function has
    // returned, so they have to live until the dialog was handled or the polling gave up.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect, seen, tries] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Deferred, since the timer is the sender of the signal being handled right here.
            poll->deleteLater();
            *seen = true;
            // Turns null if the dialog is destroyed while `inspect` runs, so the check below does
            // not touch a dead object.
            const QPointer<QDialog> open(dialog);
            inspect(*dialog);
            if (open && open->isVisible()) {
                // A failed check returns only from `inspect`; without this the dialog would stay
                // open and the test would hang in the call that opened it.
                open->reject();
            }
        } else if (++*tries > 500) {
            // 500 polls of 10 ms are about five seconds. `seen` is left as the caller set it, so
            // the caller's own check of it fails. A modal dialog of another type counts as none.
            poll->deleteLater();
        }
    });
    poll->start();
}

/// A folder holding one recording of `bytes`, and the window's Open dialog set to it.
struct FolderWithRecording {
    // The file's name has blanks in it, and its path is built from `dir`, which is constructed
    // first. If the file cannot be created nothing is reported here; the tests check its existence
    // or size themselves.
    explicit FolderWithRecording(qint64 bytes = 0) : file(dir.filePath("Krimi Teil 1.trp")) {
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(bytes, 'x'));
            // Flushes the bytes, so that size and modification time on disk are final before a
            // dialog lists the folder.
            file.close();
        }
        dialog.SetInitDir(dir.path().toStdString());
        dialog.SetFilter(Form1::kOpenFilter);
    }
    // Declared before `file`, whose path needs it, and so destroyed after it: the folder is
    // removed once the file object is gone.
    QTemporaryDir dir;
    QFile file;
    OpenFileDialog dialog{nullptr};
};

// Gathers the labels from the button boxes anywhere below the dialog. The mnemonic marks are
// dropped, so "&Abbrechen" compares as "Abbrechen".
QStringList buttonTexts(const QWidget& dialog) {
    QStringList texts;
    for (const auto* box : dialog.findChildren<QDialogButtonBox*>()) {
        for (const auto* button : box->buttons()) {
            texts << button->text().remove(QLatin1Char('&'));
        }
    }
    return texts;
}

} // namespace

// Each dialog test arms `whenOpen` with its checks, opens the dialog through the program's own
// class, and then looks at `seen`, because checks that never ran would otherwise pass unnoticed.
// The remaining tests are tables of plain conversions: filter strings, the argument string, and
// what start-up makes of that string.
class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Installed once for the whole run, since the dialog tests compare German labels. If it fails,
    // Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(InstallGermanTranslations(*QCoreApplication::instance())); }

    // The input alternates description and patterns, separated by bars; the output is one string
    // per pair, in the form QFileDialog takes.
    void nameFiltersInQtForm_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the window's filter")
            << QString(Form1::kOpenFilter) << QStringList{"TRP-Dateien (*.trp)"};
        QTest::newRow("description without patterns")
            << "Aufnahmen|*.trp|" << QStringList{"Aufnahmen (*.trp)"};
        // Semicolons between patterns become blanks. "Videos" gets its patterns appended in
        // brackets, while "Alle Dateien (*.*)" already shows them and must not get them twice.
        QTest::newRow("two entries, several patterns")
            << "Videos|*.ts;*.trp|Alle Dateien (*.*)|*.*|"
            << QStringList{"Videos (*.ts *.trp)", "Alle Dateien (*.*)"};
        // The closing bar is optional: with or without it the same single filter comes out.
        QTest::newRow("no closing bar") << "Aufnahmen|*.trp" << QStringList{"Aufnahmen (*.trp)"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void nameFiltersInQtForm() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(ToNameFilters(filter.toStdString()), expected);
    }

    void openDialogStartsWhereToldAndFilters() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QWidget parent;
        parent.show();
        OpenFileDialog dialog(&parent);
        dialog.SetInitDir(dir.path().toStdString());
        dialog.SetFilter(Form1::kOpenFilter);

        bool seen = false;
        whenOpen<QFileDialog>(
            [&](QFileDialog& d) {
                // Canonical on both sides, because the temporary folder may be reached through a
                // symbolic link and then has two names.
                QCOMPARE(QDir(d.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
                QCOMPARE(d.nameFilters(), QStringList{"TRP-Dateien (*.trp)"});
                QCOMPARE(d.fileMode(), QFileDialog::ExistingFile);
                QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
                // The other tests look up Qt's child widgets by name, which a native dialog would
                // not have.
                QVERIFY(d.testOption(QFileDialog::DontUseNativeDialog));
                QVERIFY(d.isModal());
                QCOMPARE(d.parentWidget(), &parent);
                // Qt's own texts, in German.
                const QStringList buttons = buttonTexts(d);
                QVERIFY2(buttons.contains("Öffnen") && buttons.contains("Abbrechen"),
                         qPrintable(buttons.join(", ")));
                d.reject();
            },
            &seen);
        // Blocks until the dialog is closed; the checks above run inside this call.
        dialog.ShowOpen();
        QVERIFY(seen);
        // Cancelling leaves an empty name, which is how a caller tells that nothing was chosen.
        QCOMPARE(dialog.FileName(), std::string());
    }

    void openDialogGivesTheChosenFileThenNothingAfterCancel() {
        FolderWithRecording folder;
        QVERIFY(folder.file.exists());
        QFile& file = folder.file;
        OpenFileDialog& dialog = folder.dialog;

        bool seen = false;
        whenOpen<QFileDialog>(
            [&](QFileDialog& d) {
                // Typed into the name field: picking it in the list would have to wait for the
                // folder to be read.
                auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                // Only the bare name: the dialog has to complete it with the folder it was set to,
                // and the absolute path is compared below.
                name->setText(QFileInfo(file).fileName());
                // QFileDialog declares its accept() protected. Called through QDialog it is
                // public, and being virtual it still ends in QFileDialog's version.
                static_cast<QDialog&>(d).accept();
            },
            &seen);
        dialog.ShowOpen();
        QVERIFY(seen);
        QCOMPARE(QString::fromStdString(dialog.FileName()), QFileInfo(file).absoluteFilePath());

        // Reset, or the first opening would vouch for the second.
        seen = false;
        whenOpen<QFileDialog>([](QFileDialog& d) { d.reject(); }, &seen);
        dialog.ShowOpen();
        QVERIFY(seen);
        // The path chosen the first time must not linger after a cancel.
        QCOMPARE(dialog.FileName(), std::string());
    }

    // Sizes and dates in German like the dialog's texts, whatever the desktop's language (the
    // test runs under C), and every column wide enough for what it shows.
    void openDialogShowsDetailsInGermanAndWhole() {
        // 1536 * 1024 bytes are exactly 1.5 MiB, so the size column has to show a decimal, and
        // with it the German comma.
        FolderWithRecording folder(1536 * 1024);
        QCOMPARE(folder.file.size(), 1536 * 1024);
        const QDateTime modified = QFileInfo(folder.file).lastModified();
        OpenFileDialog& dialog = folder.dialog;

        bool seen = false;
        whenOpen<QFileDialog>(
            [&](QFileDialog& d) {
                auto* details = d.findChild<QTreeView*>(QStringLiteral("treeView"));
                QVERIFY(details);
                QAbstractItemModel* model = details->model();
                // The folder is read in the background, so its one row turns up some time after
                // the dialog opens.
                QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(details->rootIndex()), 1, 5000);
                const QModelIndex row = model->index(0, 0, details->rootIndex());
                // Reads the text afresh on each call, since a cell may still change. The columns
                // are name, size, type and date, from 0 to 3.
                auto cell = [&](int column) {
                    return model->index(row.row(), column, row.parent()).data().toString();
                };
                QCOMPARE(cell(1), QStringLiteral("1,50 MiB"));
                QCOMPARE(cell(3), QLocale(QLocale::German, QLocale::Germany)
                                      .toString(modified, QLocale::ShortFormat));
                // Checks the German form by itself: dots between day, month and year, which the C
                // locale's short format lacks.
                QVERIFY2(cell(3).contains(QLatin1Char('.')), qPrintable(cell(3)));
                // The file's type arrives from the model's own thread, and the header sizes its
                // column to it at its next layout.
                for (int column = 0; column < 4; ++column) {
                    // Measured again on each try, text and column both. The column must be
                    // strictly wider than the text.
                    auto wide = [&] {
                        return details->header()->sectionSize(column) >
                               details->fontMetrics().horizontalAdvance(cell(column));
                    };
                    QTRY_VERIFY2_WITH_TIMEOUT(
                        wide(),
                        qPrintable(QString("column %1: %2 px for \"%3\"")
                                       .arg(column)
                                       .arg(details->header()->sectionSize(column))
                                       .arg(cell(column))),
                        5000);
                }
            },
            &seen);
        dialog.ShowOpen();
        QVERIFY(seen);
    }

    void aboutBoxShowsFiveLines() {
        QWidget parent;
        parent.show();
        InfoBox box(&parent);
        bool seen = false;
        whenOpen<QMessageBox>(
            [&](QMessageBox& b) {
                QCOMPARE(b.windowTitle(), QStringLiteral("Vantiro"));
                QCOMPARE(b.icon(), QMessageBox::NoIcon);
                QCOMPARE(b.buttons().size(), 1);
                QCOMPARE(b.standardButton(b.buttons().constFirst()), QMessageBox::Ok);
                // Plain text keeps the line breaks the split below relies on and shows markup as
                // typed.
                QCOMPARE(b.textFormat(), Qt::PlainText);
                // The name Qt itself gives the message box's text label.
                auto* label = b.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                QVERIFY(label);
                const QStringList lines = label->text().split(QLatin1Char('\n'));
                QCOMPARE(lines.size(), 5);
                QCOMPARE(lines[0], QStringLiteral("Vantiro Version 1.0 vom 24.08.2004"));
                QVERIFY(lines[3].isEmpty());
                QCOMPARE(lines[4], QStringLiteral("Vollbild durch Klick auf Video!"));
                // Five lines on screen as well: the label is at least five text lines high.
                QVERIFY(label->height() >= 5 * label->fontMetrics().lineSpacing());
                // Centred in the box, with a close button as the title bar's only one.
                QVERIFY(label->alignment() & Qt::AlignHCenter);
                // The label's position counts from its parent widget, so it is mapped into the box
                // before the margins are compared.
                const QRect text = QRect(label->mapTo(&b, QPoint(0, 0)), label->size());
                // right() is the last column inside the rectangle, hence the extra 1. In a box 300
                // wide, a label at 50 and 200 wide has right() 249, leaving 300 - 249 - 1 = 50 on
                // the right. Two pixels of difference are allowed.
                QVERIFY2(qAbs(text.left() - (b.width() - text.right() - 1)) <= 2,
                         qPrintable(QString("%1 px left, %2 px right")
                                        .arg(text.left())
                                        .arg(b.width() - text.right() - 1)));
                QVERIFY(b.windowFlags() & Qt::WindowCloseButtonHint);
                QVERIFY(!(b.windowFlags() &
                          (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
                b.accept();
            },
            &seen);
        box.Show(Form1::AboutText(), Form1::kProgramName);
        QVERIFY(seen);
    }

    void argumentStringAsAShellHandsItOver_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << "/home/anna"
                              << "";
        // A single empty argument counts as none; it must not turn into the quoted working
        // directory.
        QTest::newRow("an empty one") << QStringList{""} << "/home/anna"
                                      << "";
        QTest::newRow("relative") << QStringList{"film.trp"} << "/home/anna"
                                  << "\"/home/anna/film.trp\"";
        QTest::newRow("absolute with blanks") << QStringList{"/a b/film.trp"} << "/home/anna"
                                              << "\"/a b/film.trp\"";
        // A name with unquoted blanks arrives as several arguments. They are joined with one blank
        // each before the working directory is put in front.
        QTest::newRow("split by the shell") << QStringList{"Krimi", "Teil", "1.trp"} << "/video"
                                            << "\"/video/Krimi Teil 1.trp\"";
        // From /video/neu the ".." drops "neu" and the "." vanishes, giving /video/x/film.trp.
        QTest::newRow("dots") << QStringList{"../x/./film.trp"} << "/video/neu"
                              << "\"/video/x/film.trp\"";
        QTest::newRow("root") << QStringList{"/film.trp"} << "/home/anna"
                              << "\"/film.trp\"";
        QTest::newRow("umlauts") << QStringList{"Müll.trp"} << "/home/jörg"
                                 << "\"/home/jörg/Müll.trp\"";
    }
    void argumentStringAsAShellHandsItOver() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, workingDirectory);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(ArgumentString(arguments, workingDirectory)), expected);
    }

    // Start-up takes the recording and its folder from the string, a file in "/" included.
    void startUpReadsTheArgumentString_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::newRow("relative") << QStringList{"film.trp"} << "/home/anna"
                                  << "/home/anna/film.trp"
                                  << "/home/anna";
        // The path is absolute, so the working directory has no part in the result.
        QTest::newRow("blanks") << QStringList{"/a b/c d.trp"} << "/"
                                << "/a b/c d.trp"
                                << "/a b";
        // The folder of a file directly in the root is "/" and not an empty string.
        QTest::newRow("root") << QStringList{"/film.trp"} << "/home/anna"
                              << "/film.trp"
                              << "/";
        QTest::newRow("umlauts") << QStringList{"Müll.trp"} << "/home/jörg"
                                 << "/home/jörg/Müll.trp"
                                 << "/home/jörg";
    }
    void startUpReadsTheArgumentString() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, workingDirectory);
        QFETCH(QString, file);
        QFETCH(QString, folder);
        FakeWindow w;
        // Has to be set before Form_Load, which takes the recording from it.
        w.platform.commandLine = ArgumentString(arguments, workingDirectory);
        w.form.Form_Load();
        QCOMPARE(QString::fromStdString(w.form.AktDatei), file);
        QCOMPARE(QString::fromStdString(w.form.StartVerzeichnis), folder);
        // The player must have been given the same path the form keeps.
        QCOMPARE(QString::fromStdString(w.player.loaded), file);
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
