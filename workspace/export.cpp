// Export of the selected person's record to a text file in the code page, lines ending CR LF.
#include "data/encoding.h"
#include "ui/message_box.h"
#include "ui/platform.h"
#include "workspace/detail_dialog.h"
#include <QDir>
#include <QSaveFile>

namespace {
const QString kLineEnd = QStringLiteral("\r\n");

// "column 1:column 2" of each row of `list` that belongs to the person numbered `number`.
void appendEntries(QString& out, const ui::ListView* list, const QString& number) {
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, 5) == number)
            out +=
                list->GetItemText(row, 1) + QLatin1Char(':') + list->GetItemText(row, 2) + kLineEnd;
    }
}

// Writes every byte or fails with the file's error. The file must be unbuffered: a buffered one
// takes a short write (a full disk, a file size limit) for a whole one and commits the truncated
// file; unbuffered, the short write shows, and writing the rest gives the reason.
bool writeAll(QFileDevice& file, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
} // namespace

QString CDetailDlg::ExportText() const {
    QString out;
    for (int row = 0; row < m_listPersons->GetItemCount(); ++row) {
        const QString number = m_listPersons->GetItemText(row, 1);
        if (number != m_vars.strProjectName)
            continue;
        const QString name = m_listPersons->GetItemText(row, 2);
        out += QStringLiteral("编号：") + number + QStringLiteral("    ") + kLineEnd;
        out += QStringLiteral("姓名/名称：") + name + kLineEnd;
        out += kLineEnd;
        out += name + m_session.parameters.strContentOf1 + kLineEnd;
        appendEntries(out, m_listBasicInfo, number);
        out += kLineEnd;
        out += name + m_session.parameters.strContentOf2 + kLineEnd;
        appendEntries(out, m_listStrengths, number);
        out += kLineEnd;
        out += name + m_session.parameters.strContentOf3 + kLineEnd;
        appendEntries(out, m_listWeaknesses, number);
        out += kLineEnd;
        out += GetDlgItemText(idc::FinalScore) + kLineEnd;
        out += GetDlgItemText(idc::Percentage) + kLineEnd;
    }
    return out;
}

void CDetailDlg::OnExport() {
    if (m_vars.strProjectName.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("注意：请选择需要导出的编号内容!"));
        return;
    }
    const std::optional<QString> path = ui::SaveFileDialog(
        this, QStringLiteral("导出资料.txt"), QStringLiteral("TXT Files (*.txt)|*.txt||"),
        QStringLiteral("txt"), true);
    if (!path)
        return;

    // Written beside the target and renamed into place, so a failed export never leaves a file
    // that looks complete; an existing file is replaced only by a whole new one.
    QSaveFile file(*path);
    const QByteArray bytes = text::toCodePage(ExportText());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(file, bytes) ||
        !file.commit()) {
        ui::AfxMessageBox(QStringLiteral("导出失败：无法写入文件“%1”。\n原因：%2")
                              .arg(QDir::toNativeSeparators(*path), file.errorString()));
        return;
    }

    if (ui::MessageBox(this, QStringLiteral("导出成功，是否需要打开文件？"),
                       QStringLiteral("温馨提示!"), ui::MB_YESNO, ui::NoIcon) != ui::IDYES)
        return;
    // The editor must be able to come to the front.
    SetTopmost(false);
    ui::OpenInTextEditor(*path);
}
