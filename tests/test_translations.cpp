// Qt's own texts (its file dialog, its boxes' buttons, the edits' context menus) in Chinese, as the
// program's start installs them.
#include "app/app.h"
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString withoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

TEST(QtTranslations, QtsOwnWindowsSpeakChinese) {
    ASSERT_TRUE(installQtTranslations()) << "Debian's qt6-translations-l10n is not installed";
    EXPECT_TRUE(installQtTranslations()); // once is enough; a second call changes nothing

    // The context menu of an edit.
    QLineEdit edit(QStringLiteral("文字"));
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList actions;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            actions << withoutMnemonic(action->text()).section(QLatin1Char('\t'), 0, 0);
    }
    for (const char* english : {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"})
        EXPECT_FALSE(actions.contains(QString::fromLatin1(english))) << english;
    for (const QString& chinese :
         {QStringLiteral("撤消"), QStringLiteral("剪切"), QStringLiteral("复制"),
          QStringLiteral("粘贴"), QStringLiteral("全选")})
        EXPECT_TRUE(actions.join(QLatin1Char(',')).contains(chinese))
            << actions.join(QLatin1Char(',')).toStdString();

    // The save dialog as the export shows it, and its question before replacing a file.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    EXPECT_TRUE(withoutMnemonic(buttons->button(QDialogButtonBox::Save)->text())
                    .startsWith(QStringLiteral("保存")));
    EXPECT_TRUE(withoutMnemonic(buttons->button(QDialogButtonBox::Cancel)->text())
                    .startsWith(QStringLiteral("取消")));
    const QString question =
        QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg("a.txt");
    EXPECT_FALSE(question.contains(QStringLiteral("replace"))) << question.toStdString();

    // The buttons of Qt's boxes.
    QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(
        withoutMnemonic(box.button(QMessageBox::Yes)->text()).startsWith(QStringLiteral("是")));
    EXPECT_TRUE(
        withoutMnemonic(box.button(QMessageBox::No)->text()).startsWith(QStringLiteral("否")));
}

} // namespace
