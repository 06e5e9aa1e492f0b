// Export of a person's record: the file byte for byte, the save dialog (the real one too), the
// question, failures.
#include "data/encoding.h"
#include "helpers/workspace_fixture.h"
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringEncoder>
#include <QTimer>

namespace {

using support::takeBoxes;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray gb18030(const QString& s) {
    return QStringEncoder("GB18030").encode(s);
}

class ExportTest : public support::WorkspaceTest {
protected:
    QTemporaryDir out;

    // 007 张三 with 籍贯:北京 and the strength 认真 scored 5, as the user would have entered them.
    void addExample() {
        db.exec(
            "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
            "user_name) VALUES ('007', '张三', 'ZS', 'tester'), ('008', '李四', 'LS', 'tester')");
        db.exec("INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
                "VALUES ('籍贯', '北京', 'tester', '007'), ('籍贯', '上海', 'tester', '008')");
        db.exec("INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
                "project_name, Good_or_bad) VALUES ('认真', 5, 'tester', '007', 1)");
    }
    // Exports to `name` in the output folder, answering the question with `answer`.
    QString exportTo(const QString& name, int answer = ui::IDNO) {
        const QString path = out.filePath(name);
        ui::testing::setNextFileName(path);
        ui::testing::setNextAnswer(answer);
        support::clickButton(*dlg, idc::Export);
        return path;
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, ExportTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, ExportTest, ::testing::Values(support::Engine::PostgreSQL));

const char* const kExampleLines[] = {
    "编号：007    ", "姓名/名称：张三", "", "张三基本信息", "籍贯:北京", "",
    "张三优点",      "认真:5",          "", "张三缺点",     "",          "最终得分：无",
    "百分比：无",
};

TEST_P(ExportTest, APersonIsExportedAsTheExampleByteForByteInGb18030) {
    addExample();
    openWorkspace();
    selectPerson("007");
    takeBoxes();
    const QString path = exportTo("record.txt");

    QByteArray expected;
    for (const char* line : kExampleLines)
        expected += gb18030(QString::fromUtf8(line)) + "\r\n";
    const QByteArray file = readFile(path);
    EXPECT_EQ(file, expected);
    EXPECT_TRUE(file.startsWith("\xB1\xE0\xBA\xC5")) << "编号 in GBK, no byte-order mark";
    EXPECT_EQ(takeBoxes(), QStringLiteral("导出成功，是否需要打开文件？"));
    ASSERT_EQ(ui::testing::saveDialogs().size(), 1u);
    const ui::testing::SaveDialogRecord& asked = ui::testing::saveDialogs().front();
    EXPECT_EQ(asked.initialName, QStringLiteral("导出资料.txt"));
    EXPECT_EQ(asked.filter, QStringLiteral("TXT Files (*.txt)|*.txt||"));
    EXPECT_EQ(asked.defaultExtension, QStringLiteral("txt"));
    EXPECT_TRUE(asked.confirmOverwrite);
    EXPECT_TRUE(ui::testing::openedFiles().isEmpty());
    EXPECT_TRUE(dlg->IsTopmost());
}

TEST_P(ExportTest, ResultLinesAreThoseShownAndAColonInATitleStays) {
    addExample();
    db.exec("INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
            "VALUES ('时间:地点', '10:00', 'tester', '007')");
    openWorkspace();
    selectPerson("007");
    support::typeInto(*dlg, idc::Formula, "1+1");
    dlg->CheckDlgButton(idc::ShowPercentage, false);
    support::clickButton(*dlg, idc::Compute);
    const QString text = text::fromCodePage(readFile(exportTo("r.txt")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n时间:地点:10:00\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n最终得分：2.00\r\n百分比：0\r\n")));
}

TEST_P(ExportTest, PersonHiddenByAQueryGivesAnEmptyFileAndTheQuestion) {
    addExample();
    openWorkspace();
    selectPerson("007");
    support::typeInto(*dlg, idc::Query, "LS");
    support::clickButton(*dlg, idc::RunQuery);
    takeBoxes();
    // The query disables the export button; the export itself still runs for the person.
    EXPECT_FALSE(dlg->IsItemEnabled(idc::Export));
    const QString path = out.filePath("empty.txt");
    ui::testing::setNextFileName(path);
    ui::testing::setNextAnswer(ui::IDNO);
    dlg->OnCommand(idc::Export);
    EXPECT_EQ(readFile(path), QByteArray());
    EXPECT_EQ(takeBoxes(), QStringLiteral("导出成功，是否需要打开文件？"));
}

TEST_P(ExportTest, ReplacesAnExistingFileAndAddsTheExtension) {
    addExample();
    openWorkspace();
    selectPerson("007");
    QFile old(out.filePath("old.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10000, 'x'));
    old.close();
    exportTo("old.txt");
    EXPECT_FALSE(readFile(out.filePath("old.txt")).contains('x'));
    EXPECT_TRUE(readFile(out.filePath("old.txt")).endsWith("\r\n"));
    exportTo("noext");
    EXPECT_TRUE(QFile::exists(out.filePath("noext.txt")));
    EXPECT_FALSE(QFile::exists(out.filePath("noext")));
    // Nothing but the two files is left behind.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).join(","),
              QStringLiteral("noext.txt,old.txt"));
}

// Types `name` into the real save dialog's name edit, as the user types it, and clicks its Save
// button. A question about replacing a file is recorded in `questions` and answered with
// `answer`; a dialog that stays open after the answer is then cancelled.
void saveAs(QFileDialog& dialog, const QString& name, QMessageBox::StandardButton answer,
            QStringList& questions) {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(edit && buttons);
    // The user types into the focused name edit of the active dialog (unfocused, the dialog
    // would fill the edit with the name of a file it selects meanwhile).
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == &dialog; }));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : name) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
    ASSERT_EQ(edit->text(), name);
    // The question runs its own modal loop, in which this answers it.
    QTimer::singleShot(0, &dialog, [&questions, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            questions << box->text();
            box->button(answer)->click();
        }
    });
    QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    if (dialog.isVisible())
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

TEST_P(ExportTest, TheRealSaveDialogAsksAboutTheFileThatWillBeWritten) {
    addExample();
    openWorkspace();
    selectPerson("007");
    const QString original = QDir::currentPath();
    struct Case {
        const char* trace;
        const char* existing; // a file there before, holding "old"
        const char* typed;
        QMessageBox::StandardButton answer;
        const char* askedAbout; // the file the question names; "" for no question
        const char* written;    // the file that gets the record; "" for none
    } cases[] = {
        {"replace 报告.txt", "报告.txt", "报告", QMessageBox::Yes, "报告.txt", "报告.txt"},
        {"keep 报告.txt", "报告.txt", "报告", QMessageBox::No, "报告.txt", ""},
        {"x is another file", "x", "x", QMessageBox::Yes, "", "x.txt"},
        {"a new name", "", "新的", QMessageBox::Yes, "", "新的.txt"},
        {"a name with its extension", "", "a.txt", QMessageBox::Yes, "", "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        QTemporaryDir folder;
        // The dialog opens in the working directory.
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        const QString existing = QString::fromUtf8(c.existing);
        if (!existing.isEmpty()) {
            QFile f(folder.filePath(existing));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        QStringList questions;
        ui::testing::onNextFileDialog([&](QFileDialog& dialog) {
            saveAs(dialog, QString::fromUtf8(c.typed), c.answer, questions);
        });
        takeBoxes();
        support::clickButton(*dlg, idc::Export);
        QDir::setCurrent(original);

        const QString askedAbout = QString::fromUtf8(c.askedAbout);
        ASSERT_EQ(questions.size(), askedAbout.isEmpty() ? 0 : 1)
            << questions.join("|").toStdString();
        if (!askedAbout.isEmpty()) {
            EXPECT_TRUE(questions.front().startsWith(askedAbout + QLatin1Char(' ')))
                << questions.front().toStdString();
        }
        const QString written = QString::fromUtf8(c.written);
        QStringList files = QDir(folder.path()).entryList(QDir::Files);
        if (!written.isEmpty()) {
            EXPECT_TRUE(readFile(folder.filePath(written)).startsWith(gb18030("编号：007")));
            EXPECT_EQ(takeBoxes(), QStringLiteral("导出成功，是否需要打开文件？"));
            files.removeAll(written);
        } else {
            EXPECT_EQ(takeBoxes(), QString());
        }
        // Every other file is as it was.
        for (const QString& other : files)
            EXPECT_EQ(readFile(folder.filePath(other)), "old") << other.toStdString();
        EXPECT_EQ(files, existing.isEmpty() || existing == written ? QStringList()
                                                                   : QStringList{existing});
    }
}

TEST_P(ExportTest, YesOpensTheEditorWithTheWholePathAndLiftsTopmost) {
    addExample();
    openWorkspace();
    selectPerson("007");
    const QString name = QStringLiteral("a;touch pwned; $(touch pwned2) 'q\" |x.txt");
    const QString path = exportTo(name, ui::IDYES);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(ui::testing::openedFiles(), QStringList{path});
    EXPECT_FALSE(dlg->IsTopmost());
    EXPECT_FALSE(QFile::exists(out.filePath("pwned")));
}

TEST_P(ExportTest, WithoutAPersonOnACancelOrToAnUnwritableTargetNothingIsWritten) {
    addExample();
    openWorkspace();
    // No person selected: a message, no dialog, no file.
    support::clickButton(*dlg, idc::Export);
    EXPECT_TRUE(ui::testing::saveDialogs().empty());
    EXPECT_EQ(takeBoxes(), QString()); // the button is disabled without a person
    dlg->OnCommand(idc::Export);
    EXPECT_EQ(takeBoxes(), QStringLiteral("注意：请选择需要导出的编号内容!"));
    EXPECT_TRUE(ui::testing::saveDialogs().empty());

    selectPerson("007");
    takeBoxes();
    // Cancelled dialog: nothing written, nothing shown.
    ui::testing::setNextFileName(QString());
    support::clickButton(*dlg, idc::Export);
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());

    // A target that cannot be written: the message names the file and the reason; no question.
    const QString unwritable = out.filePath("no-such-folder/record.txt");
    ui::testing::setNextFileName(unwritable);
    support::clickButton(*dlg, idc::Export);
    const QString boxes = takeBoxes();
    EXPECT_TRUE(boxes.startsWith(QStringLiteral("导出失败"))) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains(unwritable)) << boxes.toStdString();
    EXPECT_FALSE(boxes.contains(QStringLiteral("导出成功")));
}

} // namespace
