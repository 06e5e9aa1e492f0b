/*
 * Lets the user import persons from a roster file: choose a sheet, say which columns hold the
 * number, the name and the details to keep, look over the result and write it to the database.
 * ReadSheet loads the rows and proposes columns; from then on the widgets themselves hold the
 * choice, and Choice() reads it back from them. A change of rows, columns or existing numbers has
 * to be followed by Replan, which makes the plan afresh and has ShowPlan draw it. OnImport plans
 * once more before it writes.
 */
#include "roster/roster_dialog.h"
#include "data/com_error.h"
#include "evaluation/pinyin.h"
#include "ui/accessibility.h"
#include "ui/dialog.h"
#include "ui/message_box.h"
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Work that may take longer than this shows a progress bar with a cancel button.
constexpr int kShowProgressAfterMs = 500;
// The rows the preview shows: enough to judge the columns by.
constexpr int kPreviewRows = 100;

// A progress callback: the work done out of its total; false once the user has cancelled.
using Step = std::function<bool(qint64 done, qint64 total)>;

// Runs `work` with a progress bar titled `label` that shows after half a second and whose cancel
// button makes the callback answer false. The bar's own events keep the window painted.
template <class Work> auto withProgress(QWidget* owner, const QString& label, Work work) {
    // The dialog counts in int while the work counts in qint64, so progress is scaled to 0..1000:
    // 250 done of 400 gives 250 * 1000 / 400 = 625.
    constexpr int kSteps = 1000;
    QProgressDialog progress(label, QStringLiteral("取消"), 0, kSteps, owner);
    progress.setWindowTitle(owner->windowTitle());
    progress.setAccessibleName(label);
    // setValue handles pending events only for a modal dialog, and the work runs on this thread,
    // so without this a click on the cancel button would go unseen.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(kShowProgressAfterMs);
    // Reaching the maximum would otherwise reset the dialog and its cancel flag, although the work
    // may go on after reporting its full total.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const Step step = [&progress](qint64 done, qint64 total) {
        // With a total of 0 there is nothing to divide by: the bar stays where it is, but the
        // answer below still tells of a cancel.
        if (total > 0)
            progress.setValue(static_cast<int>(std::min<qint64>(kSteps, done * kSteps / total)));
        return !progress.wasCanceled();
    };
    // The destructor closes the bar on a normal return and also when the work throws, so it is
    // gone before the caller's catch block shows a message.
    struct Closing {
        QProgressDialog& progress;
        ~Closing() { progress.close(); }
    } closing{progress};
    return work(step);
}

QString formatName(const roster::Book& book) {
    switch (book.format) {
    case roster::Format::Xlsx:
        return QStringLiteral("Excel 工作簿");
    case roster::Format::Xls:
        return QStringLiteral("Excel 97-2003 工作簿");
    case roster::Format::Text:
        break;
    }
    // Anything but a tab or a semicolon is called a comma, so a further delimiter would need its
    // own branch.
    const QString delimiter = book.delimiter == u'\t'  ? QStringLiteral("制表符")
                              : book.delimiter == u';' ? QStringLiteral("分号")
                                                       : QStringLiteral("逗号");
    return QStringLiteral("文本，%1编码，%2分隔").arg(book.encoding, delimiter);
}

QLabel* labelFor(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}
} // namespace

// Only builds and connects the widgets; no rows are read, so the preview stays empty until
// ReadSheet has succeeded. The body uses m_path and m_book because the parameters have been moved
// from.
CRosterDlg::CRosterDlg(NotebookSession& session, QString path, roster::Book book, QWidget* parent)
    : QDialog(parent), m_session(session), m_path(std::move(path)), m_book(std::move(book)) {
    setWindowTitle(QStringLiteral("导入名单"));
    setSizeGripEnabled(true);
    resize(820, 600);

    m_file = new QLabel(this);
    m_file->setText(
        QStringLiteral("文件：%1（%2）").arg(QDir::toNativeSeparators(m_path), formatName(m_book)));
    m_file->setWordWrap(true);
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_file->setFocusPolicy(Qt::NoFocus);

    m_sheet = new QComboBox(this);
    m_sheet->setAccessibleName(QStringLiteral("工作表"));
    m_sheet->addItems(m_book.sheetNames);
    m_sheet->setEnabled(m_book.sheetNames.size() > 1);
    m_number = new QComboBox(this);
    m_number->setAccessibleName(QStringLiteral("编号列"));
    m_name = new QComboBox(this);
    m_name->setAccessibleName(QStringLiteral("名称列"));
    // activated comes only from the user, not from setCurrentIndex, so ShowChoice can set the
    // column boxes without running their handler. The list's itemChanged comes from code too,
    // which is why ShowChoice blocks it.
    connect(m_sheet, &QComboBox::activated, this, [this] { OnSheetChosen(); });
    connect(m_number, &QComboBox::activated, this, [this] { OnColumnsChanged(); });
    connect(m_name, &QComboBox::activated, this, [this] { OnColumnsChanged(); });

    m_columns = new QListWidget(this);
    m_columns->setAccessibleName(QStringLiteral("作为基本信息的列"));
    m_columns->setAccessibleDescription(
        QStringLiteral("勾选的列按其标题成为每个人员的基本信息；空格键勾选或取消"));
    connect(m_columns, &QListWidget::itemChanged, this, [this] { OnColumnsChanged(); });

    m_preview = new QTableWidget(this);
    m_preview->setAccessibleName(QStringLiteral("预览"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab would otherwise walk from cell to cell instead of moving on to the problems and the
    // buttons.
    m_preview->setTabKeyNavigation(false);
    m_preview->verticalHeader()->hide();
    m_problems = new QListWidget(this);
    m_problems->setAccessibleName(QStringLiteral("问题"));

    m_summary = new QLabel(this);
    m_summary->setWordWrap(true);
    m_summary->setAccessibleName(QStringLiteral("导入说明"));

    auto* form = new QFormLayout;
    form->addRow(labelFor(QStringLiteral("工作表(&W)："), m_sheet, this), m_sheet);
    form->addRow(labelFor(QStringLiteral("编号列(&N)："), m_number, this), m_number);
    form->addRow(labelFor(QStringLiteral("名称列(&M)："), m_name, this), m_name);
    auto* columnsBox = new QVBoxLayout;
    columnsBox->addWidget(labelFor(QStringLiteral("作为基本信息的列(&B)："), m_columns, this));
    columnsBox->addWidget(m_columns);
    auto* choices = new QHBoxLayout;
    choices->addLayout(form, 1);
    choices->addLayout(columnsBox, 1);

    // Made after the lists, so that a screen reader meets them in the order they are shown.
    m_import = ui::NamedButton(QStringLiteral("导入(&I)"), this);
    QPushButton* cancel = ui::NamedButton(QStringLiteral("取消"), this);
    connect(m_import, &QPushButton::clicked, this, [this] { OnImport(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(m_import);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_file);
    layout->addLayout(choices);
    layout->addWidget(labelFor(QStringLiteral("预览（将要保存的前 %1 人）(&V)：").arg(kPreviewRows),
                               m_preview, this));
    layout->addWidget(m_preview, 3);
    layout->addWidget(labelFor(QStringLiteral("问题（这些行不会导入）(&R)："), m_problems, this));
    layout->addWidget(m_problems, 1);
    layout->addLayout(buttons);
    QWidget* order[] = {m_sheet,   m_number,   m_name,   m_columns,
                        m_preview, m_problems, m_import, cancel};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Reads into a local first and replaces the members once the existing numbers are in too. A false
// return therefore leaves the sheet shown before, its choice and its plan in place; an error has
// been reported by then, while a cancel passes without a message.
bool CRosterDlg::ReadSheet(int sheetIndex) {
    roster::Sheet rows;
    try {
        rows = withProgress(this, QStringLiteral("正在读取名单…"), [&](const Step& step) {
            return roster::readSheet(m_path, sheetIndex, step);
        });
    } catch (const roster::ReadError& e) {
        ui::AfxMessageBox(QStringLiteral("无法读取名单文件“%1”。\n%2")
                              .arg(QDir::toNativeSeparators(m_path), e.message));
        return false;
    } catch (const roster::Cancelled&) {
        return false;
    }
    if (!ReadExistingNumbers())
        return false;
    m_sheetRows = std::move(rows);
    m_shownSheet = sheetIndex;
    {
        const QSignalBlocker quiet(m_sheet);
        m_sheet->setCurrentIndex(sheetIndex);
    }
    // Header() returns a reference into m_sheetRows, so it is taken after the new rows are in
    // place.
    const QStringList& header = Header();
    for (QComboBox* box : {m_number, m_name}) {
        const QSignalBlocker quiet(box);
        box->clear();
        // The item data is the column's index and -1 means none, so three columns give items with
        // -1, 0, 1 and 2. ShowChoice finds items by this data and Choice() returns it.
        box->addItem(QStringLiteral("（无）"), -1);
        for (int column = 0; column < header.size(); ++column)
            box->addItem(roster::ColumnHeading(header, column), column);
    }
    ShowChoice(roster::ProposeColumns(header));
    Replan();
    return true;
}

bool CRosterDlg::ReadExistingNumbers() {
    try {
        m_existing = roster::ExistingNumbers(*m_session.m_pConnection, m_session.strUserName);
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return false;
    }
    return true;
}

const QStringList& CRosterDlg::Header() const {
    static const QStringList none;
    const int row = roster::HeaderRow(m_sheetRows);
    // A negative row means there is no header; the static empty list gives the reference something
    // that outlives the call.
    return row < 0 ? none : m_sheetRows.rows[static_cast<size_t>(row)];
}

void CRosterDlg::ShowChoice(const roster::ColumnChoice& choice) {
    m_number->setCurrentIndex(m_number->findData(choice.number));
    m_name->setCurrentIndex(m_name->findData(choice.name));
    // Filling and ticking the list emits itemChanged, which would call OnColumnsChanged, and
    // through it this method again, while the list is half built.
    const QSignalBlocker quiet(m_columns);
    m_columns->clear();
    const QStringList& header = Header();
    for (int column = 0; column < header.size(); ++column) {
        if (column == choice.number || column == choice.name)
            continue;
        auto* item = new QListWidgetItem(roster::ColumnHeading(header, column), m_columns);
        // The list skips the number and name columns, so an item's row is not its column: with
        // those two in 0 and 1, the first item is column 2.
        item->setData(Qt::UserRole, column);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        const bool kept =
            std::find(choice.kept.begin(), choice.kept.end(), column) != choice.kept.end();
        item->setCheckState(kept ? Qt::Checked : Qt::Unchecked);
    }
}

roster::ColumnChoice CRosterDlg::Choice() const {
    roster::ColumnChoice choice;
    choice.number = m_number->currentData().toInt();
    choice.name = m_name->currentData().toInt();
    for (int i = 0; i < m_columns->count(); ++i) {
        const QListWidgetItem* item = m_columns->item(i);
        if (item->checkState() == Qt::Checked)
            choice.kept.push_back(item->data(Qt::UserRole).toInt());
    }
    return choice;
}

void CRosterDlg::OnSheetChosen() {
    const int chosen = m_sheet->currentIndex();
    // activated also fires when the same sheet is picked again; reading it anew would replace the
    // user's columns with the proposal.
    if (chosen == m_shownSheet)
        return;
    if (!ReadSheet(chosen)) {
        // The sheet shown before stays, with its choice.
        const QSignalBlocker quiet(m_sheet);
        m_sheet->setCurrentIndex(m_shownSheet);
    }
}

// Runs while the list still shows the columns of the choice before. With number 0, name 1 and
// column 2 ticked, moving the number to 2 first drops 2 from kept, then finds column 0 unlisted
// and, if it has a heading, adds it; kept becomes {0} and ShowChoice rebuilds the list.
void CRosterDlg::OnColumnsChanged() {
    roster::ColumnChoice choice = Choice();
    // A column taken for the number or the name leaves the list; one given back joins it, kept.
    for (int i = 0; i < m_columns->count(); ++i) {
        const int column = m_columns->item(i)->data(Qt::UserRole).toInt();
        if (column == choice.number || column == choice.name)
            std::erase(choice.kept, column);
    }
    const QStringList& header = Header();
    for (int column = 0; column < header.size(); ++column) {
        // Tells a column the user has unticked, which is listed and stays unticked, from one just
        // given back, which is not listed yet and comes back ticked.
        const bool listed = [&] {
            for (int i = 0; i < m_columns->count(); ++i)
                if (m_columns->item(i)->data(Qt::UserRole).toInt() == column)
                    return true;
            return false;
        }();
        if (!listed && column != choice.number && column != choice.name &&
            !header[column].trimmed().isEmpty())
            choice.kept.push_back(column);
    }
    std::sort(choice.kept.begin(), choice.kept.end());
    ShowChoice(choice);
    Replan();
}

// An empty problem text means the choice can be used. Otherwise the plan is emptied, so no persons
// of an earlier choice stay in the preview or can be imported.
void CRosterDlg::Replan() {
    const roster::ColumnChoice choice = Choice();
    m_choiceProblem = roster::ChoiceProblem(Header(), choice);
    m_plan = m_choiceProblem.isEmpty() ? roster::MakePlan(m_sheetRows, choice, m_existing)
                                       : roster::Plan{};
    ShowPlan();
}

void CRosterDlg::ShowPlan() {
    QStringList headings{QStringLiteral("行"), QStringLiteral("编号"), QStringLiteral("名称"),
                         QStringLiteral("拼音首字母")};
    headings << m_plan.titles;
    const int rows = static_cast<int>(std::min<size_t>(kPreviewRows, m_plan.persons.size()));
    m_preview->clear();
    m_preview->setColumnCount(static_cast<int>(headings.size()));
    m_preview->setHorizontalHeaderLabels(headings);
    m_preview->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        // persons and lines run in parallel: the same index gives a person and its line. The cells
        // must follow the order of the headings, four fixed ones and then the details under their
        // titles.
        const roster::RosterPerson& person = m_plan.persons[static_cast<size_t>(row)];
        QStringList cells{QString::number(m_plan.lines[static_cast<size_t>(row)]), person.number,
                          person.name, PinyinInitialsOfText(person.name)};
        cells << person.details;
        for (int column = 0; column < cells.size(); ++column)
            m_preview->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_preview->resizeColumnsToContents();

    m_problems->clear();
    if (!m_choiceProblem.isEmpty())
        m_problems->addItem(m_choiceProblem);
    for (const roster::RowProblem& problem : m_plan.problems)
        m_problems->addItem(roster::ProblemText(problem));

    QString text;
    if (!m_choiceProblem.isEmpty())
        text = m_choiceProblem;
    else
        text = QStringLiteral("将导入 %1 人、%2 条基本信息")
                   .arg(m_plan.persons.size())
                   .arg(m_plan.entries);
    if (m_plan.skippedRows > 0)
        text += QStringLiteral("；%1 行有问题，将跳过").arg(m_plan.skippedRows);
    m_summary->setText(text + QStringLiteral("。"));
    m_import->setEnabled(m_choiceProblem.isEmpty() && !m_plan.persons.empty());
}

void CRosterDlg::OnImport() {
    // The numbers are read again: the user may have added persons elsewhere meanwhile.
    if (!ReadExistingNumbers())
        return;
    Replan();
    // The button was enabled for the plan made before; the fresh numbers may have left nothing to
    // import, so both conditions are checked again.
    if (!m_choiceProblem.isEmpty()) {
        ui::AfxMessageBox(m_choiceProblem);
        return;
    }
    if (m_plan.persons.empty()) {
        ui::AfxMessageBox(QStringLiteral("名单中没有可以导入的人员。"));
        return;
    }
    // The question comes only when rows are left out, and any answer but yes returns to the open
    // dialog with nothing written.
    if (m_plan.skippedRows > 0 &&
        ui::MessageBox(this,
                       QStringLiteral("名单中有 %1 行存在问题（见“问题”列表），这些行不会导入。\n"
                                      "是否跳过这些行，导入其余 %2 人？")
                           .arg(m_plan.skippedRows)
                           .arg(m_plan.persons.size()),
                       QStringLiteral("温馨提示!"), ui::MB_YESNO, ui::IconQuestion) != ui::IDYES)
        return;
    const qsizetype total = static_cast<qsizetype>(m_plan.persons.size());
    try {
        // ImportPersons reports just the persons done, so the inner lambda adds the total.
        // m_counts changes only if the call returns; an exception leaves it as it was.
        m_counts = withProgress(this, QStringLiteral("正在导入…"), [&](const Step& step) {
            return roster::ImportPersons(*m_session.m_pConnection, m_session.strUserName,
                                         m_plan.titles, m_plan.persons,
                                         [&](qsizetype done) { return step(done, total); });
        });
    } catch (const roster::ImportCancelled&) {
        ui::AfxMessageBox(QStringLiteral("导入已取消，名单中的人员均未写入。"));
        return;
    } catch (const ComError& e) {
        ui::AfxMessageBox(
            QStringLiteral("导入失败，名单中的人员均未写入。\n原因：%1").arg(e.message()));
        return;
    }
    // Reached only after a complete import; the earlier returns keep the dialog open, so the user
    // can change the choice or try again.
    accept();
}
