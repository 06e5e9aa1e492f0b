/*
 * Shows the scored persons of the logged-in user and keeps table, chart, summary and sort boxes in
 * step. Open reads and scores the persons into m_model, and m_sorted orders and narrows that model
 * for the table. A table row is a row of m_sorted, so it goes through personRowAt before it is
 * used on m_model. Sorting and filtering reach the chart through m_sorted's signals, which
 * m_chartPending gathers into one drawing. Exporting, printing and saving as PDF work on a
 * ShownTable under a progress bar, and need a successful Open first.
 */
#include "overview/overview_dialog.h"
#include "data/com_error.h"
#include "data/person_figures.h"
#include "overview/cell_delegate.h"
#include "overview/score_chart.h"
#include "ui/accessibility.h"
#include "ui/message_box.h"
#include "ui/platform.h"
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Work that may take longer than this shows a progress bar with a cancel button.
constexpr int kShowProgressAfterMs = 500;

// How wide a text shows, in half-width characters: a wide one (Chinese) counts twice.
int shownLength(const QString& text) {
    // Counted per UTF-16 unit: "张三A" gives 2 + 2 + 1 = 5, and a character stored as a surrogate
    // pair counts 4. It only ranks texts for FitColumns; the pixel width comes from the layout.
    int length = 0;
    for (const QChar c : text)
        length += c.unicode() >= 0x1100 ? 2 : 1;
    return length;
}

} // namespace

// Builds the widgets only. The table has no model and the column box no entries until Open, which
// is why OnQueryChanged and OnActivateRow test m_sorted.
COverviewDlg::COverviewDlg(NotebookSession& session, SelectPerson selectPerson, QWidget* parent)
    : QDialog(parent), m_session(session), m_selectPerson(std::move(selectPerson)) {
    setWindowTitle(QStringLiteral("人员总览"));
    setWindowFlag(Qt::Window);
    setSizeGripEnabled(true);
    resize(900, 640);

    m_summary = new QLabel(this);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_summary->setWordWrap(true);
    m_summary->setAccessibleName(QStringLiteral("总览说明"));
    m_summary->setFocusPolicy(Qt::NoFocus);

    auto* queryLabel = new QLabel(QStringLiteral("查询(&Q)："), this);
    m_query = new QLineEdit(this);
    m_query->setAccessibleName(QStringLiteral("查询"));
    m_query->setAccessibleDescription(QStringLiteral("按编号、姓名或拼音首字母筛选人员"));
    m_query->setClearButtonEnabled(true);
    // The buddy is what the label's Alt+Q mnemonic moves the focus to.
    queryLabel->setBuddy(m_query);
    // textChanged also fires when code sets the text, so Open blocks the signal while it fills the
    // field.
    connect(m_query, &QLineEdit::textChanged, this, [this] { OnQueryChanged(); });

    auto* sortLabel = new QLabel(QStringLiteral("排序(&S)："), this);
    m_sortColumn = new QComboBox(this);
    m_sortColumn->setAccessibleName(QStringLiteral("排序列"));
    sortLabel->setBuddy(m_sortColumn);
    auto* orderLabel = new QLabel(QStringLiteral("方向："), this);
    m_sortOrder = new QComboBox(this);
    m_sortOrder->setAccessibleName(QStringLiteral("排序方向"));
    orderLabel->setBuddy(m_sortOrder);
    m_sortOrder->addItem(QStringLiteral("升序"), Qt::AscendingOrder);
    m_sortOrder->addItem(QStringLiteral("降序"), Qt::DescendingOrder);
    // activated fires only on the user's choice, not on setCurrentIndex. ShowSortInBoxes can
    // therefore set both boxes without starting another sort.
    connect(m_sortColumn, &QComboBox::activated, this, [this] { OnSortChosen(); });
    connect(m_sortOrder, &QComboBox::activated, this, [this] { OnSortChosen(); });

    m_table = new QTableView(this);
    m_table->setAccessibleName(QStringLiteral("人员总览表"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(true);
    // Tab leaves the table for the next control; otherwise it would step from cell to cell and
    // hold the keyboard user inside the table.
    m_table->setTabKeyNavigation(false);
    // The view does not take ownership of a delegate; the parent given here is what deletes it.
    m_table->setItemDelegate(new OneLayoutDelegate(m_table));
    m_table->verticalHeader()->hide();
    // Rows as high as a line of text: many persons fit on the screen.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a font 16 pixels high, each row is 22 pixels. The fixed mode keeps rows from being
    // measured by their contents.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    // Fires for a click on a header as well as for a sort started from the boxes, so the boxes
    // follow both.
    connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this] { ShowSortInBoxes(); });
    // A double-click, or Enter on a row, shows the person in the workspace.
    connect(m_table, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { OnActivateRow(index); });

    m_chart = new ScoreChart(this);
    m_chart->setAccessibleName(QStringLiteral("最终得分图"));
    // A picture, told by its description; nothing in it takes the keyboard.
    m_chart->setFocusPolicy(Qt::NoFocus);
    m_chart->viewport()->setFocusPolicy(Qt::NoFocus);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_chart);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    QPushButton* xlsx = ui::NamedButton(QStringLiteral("导出Excel(&X)…"), this);
    QPushButton* csv = ui::NamedButton(QStringLiteral("导出CSV(&C)…"), this);
    QPushButton* print = ui::NamedButton(QStringLiteral("打印(&P)…"), this);
    QPushButton* pdf = ui::NamedButton(QStringLiteral("保存为PDF(&D)…"), this);
    QPushButton* close = ui::NamedButton(QStringLiteral("关闭"), this);
    connect(xlsx, &QPushButton::clicked, this, [this] { OnExportXlsx(); });
    connect(csv, &QPushButton::clicked, this, [this] { OnExportCsv(); });
    connect(print, &QPushButton::clicked, this, [this] { OnPrint(); });
    connect(pdf, &QPushButton::clicked, this, [this] { OnSavePdf(); });
    // Closing only hides the window; its models stay, and a later Open replaces them.
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* queryRow = new QHBoxLayout;
    queryRow->addWidget(queryLabel);
    queryRow->addWidget(m_query, 1);
    queryRow->addSpacing(12);
    queryRow->addWidget(sortLabel);
    queryRow->addWidget(m_sortColumn);
    queryRow->addWidget(orderLabel);
    queryRow->addWidget(m_sortOrder);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {xlsx, csv, print, pdf})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addLayout(queryRow);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    // The order in which Tab walks the window. The loop links each control to the one before it,
    // eight links for these nine; a new control that takes the focus needs its place in this list.
    QWidget* order[] = {m_query, m_sortColumn, m_sortOrder, m_table, xlsx, csv, print, pdf, close};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// The table is a child widget, deleted by the base class after this class's members are gone.
// Without this step it would still point at a destroyed m_sorted. The members themselves go in
// reverse order of declaration, so m_sorted goes before the m_model it reads.
COverviewDlg::~COverviewDlg() {
    // The views let go of the models before the models go.
    m_table->setModel(nullptr);
}

// Can be called again on a filled window. All reading happens before a member or widget is
// touched, so a database error leaves the earlier table whole. After that the order matters:
// models swapped, columns hidden, column box filled, sorted, columns fitted, chart drawn. It does
// not show the window; that is left to the caller.
bool COverviewDlg::Open(const Scoring& scoring) {
    std::vector<PersonFigures> persons;
    try {
        persons = readPersonFigures(*m_session.m_pConnection, m_session.strUserName);
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return false;
    }
    m_scoring = scoring;
    auto model = std::make_unique<OverviewModel>(
        ScorePersons(std::move(persons), scoring.formula, scoring.percentage,
                     [&connection = *m_session.m_pConnection](double value) {
                         return connection.NumberText(value);
                     }),
        QStringList{m_session.parameters.strContentOf1, m_session.parameters.strContentOf2,
                    m_session.parameters.strContentOf3});
    auto sorted = std::make_unique<OverviewSortModel>(model.get());
    // Narrowed before the table and the chart are attached, so neither has to follow this first
    // filtering.
    sorted->setQuery(scoring.query);
    // setModel gives the view a new selection model but does not delete the old one, so it is
    // fetched before the swap and deleted after. On the first Open it is null, and deleting null
    // does nothing.
    QItemSelectionModel* oldSelection = m_table->selectionModel();
    m_table->setModel(sorted.get());
    delete oldSelection;
    // By now the table uses the new models, so the old ones can go. Assigning m_sorted first
    // destroys the old sort model while its source, the old m_model, still exists.
    m_sorted = std::move(sorted);
    m_model = std::move(model);
    // A sort arrives as a layout change and a filter as rows inserted or removed. Each Open makes
    // a new sort model, and the connections of the old one ended with it, so they do not pile up.
    for (QAbstractItemModel* changed : {static_cast<QAbstractItemModel*>(m_sorted.get())}) {
        connect(changed, &QAbstractItemModel::layoutChanged, this, [this] { UpdateChart(); });
        connect(changed, &QAbstractItemModel::rowsInserted, this, [this] { UpdateChart(); });
        connect(changed, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateChart(); });
        connect(changed, &QAbstractItemModel::modelReset, this, [this] { UpdateChart(); });
    }
    // Set on each Open, so the column comes back when the setting is turned on again. It must
    // precede the filling of the column box and FitColumns, as both skip hidden columns.
    m_table->setColumnHidden(OverviewModel::Percentage, !scoring.percentage);
    m_sortColumn->clear();
    // Each entry carries its column number as data: once a hidden column is left out, an entry's
    // position in the box no longer equals its column.
    for (int column = 0; column < OverviewModel::ColumnCount; ++column)
        if (!m_table->isColumnHidden(column))
            m_sortColumn->addItem(m_model->heading(column), column);
    // In rank order first: the highest score at the top, persons without a score last.
    m_table->sortByColumn(OverviewModel::Rank, Qt::AscendingOrder);
    // Called directly because the header sends no change signal when it already stood at this
    // column and order, as on a second Open, while the column box has just been refilled.
    ShowSortInBoxes();
    FitColumns();
    {
        // Without the blocker, setText would run OnQueryChanged and apply the query a second time.
        // The summary is therefore updated explicitly below.
        const QSignalBlocker quiet(m_query);
        m_query->setText(m_sorted->query());
    }
    UpdateSummary();
    // Drawn before the window shows again, so that it never shows the chart of the rows before
    // (or none); the sort's own request to draw it is then spent.
    DrawChart();
    return true;
}

// QTableView::resizeColumnsToContents lays out every cell of the first thousand rows (12,000
// layouts, a third of the opening of 2,000 persons, and as long for any number more) and cuts a
// wider cell further down, such as the lowest score, with its minus, at the foot of the ranking.
// Here only the cells that can be the widest are laid out, as Qt lays out a cell for its width: in
// a column of figures those of its lowest and its highest figure (a figure's text is longer the
// further it is from zero, with a minus longer still), in a column of texts a few of the longest
// texts, a wide character (Chinese) counting twice.
void COverviewDlg::FitColumns() {
    constexpr int kLaidOut = 16; // distinct texts of the longest length laid out, per column
    // Applies the style and its font now; widths measured before that could belong to another
    // font.
    m_table->ensurePolished();
    QHeaderView* header = m_table->horizontalHeader();
    const int rows = m_sorted->rowCount();
    std::vector<int> personRows(static_cast<size_t>(rows));
    // The mapping from shown row to person row is looked up once here and reused for each column.
    for (int row = 0; row < rows; ++row)
        personRows[static_cast<size_t>(row)] = m_sorted->personRowAt(row);
    for (int column = 0; column < OverviewModel::ColumnCount; ++column) {
        if (m_table->isColumnHidden(column))
            continue;
        std::vector<int> widest; // the shown rows whose cells are laid out
        if (OverviewModel::isNumeric(column)) {
            // -1 means that no figure has been met yet. For the figures 3, -12.5 and 100 in rows 0
            // to 2, row 0 starts as both, row 1 becomes the lowest and row 2 the highest. Equal
            // figures keep the first row.
            int lowest = -1, highest = -1;
            double low = 0, high = 0;
            for (int row = 0; row < rows; ++row) {
                const std::optional<double> value =
                    m_model->number(personRows[static_cast<size_t>(row)], column);
                if (!value)
                    continue; // shown empty
                if (lowest < 0 || *value < low) {
                    lowest = row;
                    low = *value;
                }
                if (highest < 0 || *value > high) {
                    highest = row;
                    high = *value;
                }
            }
            // In a column without figures both are still -1 and nothing is laid out. With a single
            // figure both name the same row, which is measured twice to the same width.
            for (const int row : {lowest, highest})
                if (row >= 0)
                    widest.push_back(row);
        } else {
            // texts and widest grow and are cleared together. For distinct texts of lengths 4, 6,
            // 6 and 5, the first is dropped when the second arrives, the third joins the second,
            // and the fourth is skipped, leaving rows 1 and 2.
            int longest = 0;
            QStringList texts; // the distinct texts of the longest length met so far
            for (int row = 0; row < rows; ++row) {
                const int personRow = personRows[static_cast<size_t>(row)];
                // Declared outside the branch below because text may point at it until the end of
                // this pass.
                QString made; // a text the model makes; the person's own are read where held
                const QString* text = m_model->personText(personRow, column);
                if (!text) {
                    made = m_model->text(personRow, column);
                    text = &made;
                }
                const int length = shownLength(*text);
                // A shorter text is passed over, and so is one of equal length once 16 are held. A
                // longer one always gets through and starts the lists afresh.
                if (length < longest || (length == longest && texts.size() >= kLaidOut))
                    continue;
                if (length > longest) {
                    longest = length;
                    texts.clear();
                    widest.clear();
                }
                // A text that many persons share is laid out once.
                if (!texts.contains(*text)) {
                    texts.push_back(*text);
                    widest.push_back(row);
                }
            }
        }
        int width = 0;
        for (const int row : widest)
            width =
                std::max(width, m_table->sizeHintForIndex(m_sorted->index(row, column)).width());
        // The grid line takes one pixel of the section, which the cell's size hint does not
        // include.
        if (m_table->showGrid() && !widest.empty())
            ++width;
        // The heading's own size is the lower limit, and the whole width for a column with no
        // cells to measure.
        header->resizeSection(column, std::max(width, header->sectionSizeHint(column)));
    }
}

// The rows stored are person rows of m_model in the order shown, not rows of m_sorted. The result
// points at m_model without owning it, so it must not be kept past the next Open. Before the first
// Open it has a null model and no rows or columns.
ShownTable COverviewDlg::shownTable() const {
    ShownTable shown;
    shown.model = m_model.get();
    if (!m_model)
        return shown;
    const QHeaderView* header = m_table->horizontalHeader();
    // Walked by position on the screen and translated to the column number, so the output has the
    // columns in the order the header shows them.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column))
            shown.columns.push_back(column);
    }
    shown.rows.reserve(static_cast<size_t>(m_sorted->rowCount()));
    for (int row = 0; row < m_sorted->rowCount(); ++row)
        shown.rows.push_back(m_sorted->personRowAt(row));
    return shown;
}

// The chart is not mentioned here because it follows the signals connected in Open; the summary
// has no such connection and is updated directly.
void COverviewDlg::OnQueryChanged() {
    if (m_sorted)
        m_sorted->setQuery(m_query->text());
    UpdateSummary();
}

// Sorting through the view also moves the header's indicator, whose signal brings both boxes in
// line again.
void COverviewDlg::OnSortChosen() {
    m_table->sortByColumn(m_sortColumn->currentData().toInt(),
                          static_cast<Qt::SortOrder>(m_sortOrder->currentData().toInt()));
}

void COverviewDlg::ShowSortInBoxes() {
    const QHeaderView* header = m_table->horizontalHeader();
    // findData gives -1 when the box has no entry for the sorted column, and the box then shows no
    // choice.
    m_sortColumn->setCurrentIndex(m_sortColumn->findData(header->sortIndicatorSection()));
    m_sortOrder->setCurrentIndex(m_sortOrder->findData(header->sortIndicatorOrder()));
}

void COverviewDlg::OnActivateRow(const QModelIndex& index) {
    if (!index.isValid() || !m_sorted)
        return;
    // Held as a copy, so the number stays valid even if the callback opens the overview again and
    // replaces the models.
    const QString number = m_model->personRow(m_sorted->personRowAt(index.row())).person.number;
    // Calling an empty std::function would throw, so a window made without a callback ignores the
    // activation.
    if (m_selectPerson)
        m_selectPerson(number);
}

void COverviewDlg::UpdateSummary() {
    if (!m_model)
        return;
    const PersonOverview& overview = m_model->overview();
    // Counted over all persons, whatever the query hides; DrawChart counts only the shown ones, so
    // the two numbers can differ.
    int withoutScore = 0;
    for (const OverviewRow& row : overview.rows)
        withoutScore += row.result.score ? 0 : 1;
    QString text =
        QStringLiteral("用户：%1    公式：%2\n人员总数（${H1}）：%3    显示：%4    无得分：%5")
            .arg(m_session.strUserName, overview.formula)
            .arg(overview.nH1)
            .arg(m_sorted->rowCount())
            .arg(withoutScore);
    m_summary->setText(text);
}

void COverviewDlg::UpdateChart() {
    // Several changes of one sort or query come as several signals: the chart is drawn once.
    if (m_chartPending || !m_sorted)
        return;
    m_chartPending = true;
    // A zero timer runs once control is back in the event loop, after the signals of the current
    // change. If DrawChart has run directly in the meantime, as in Open, the flag is already
    // cleared and this call does nothing.
    QTimer::singleShot(0, this, [this] {
        if (m_chartPending) // not drawn meanwhile
            DrawChart();
    });
}

void COverviewDlg::DrawChart() {
    // Cleared first, so a change that comes later can ask for a new drawing.
    m_chartPending = false;
    std::vector<ChartEntry> shown;
    int withoutScore = 0;
    // The entries go in table order, so the chart follows the sorting. Persons without a score get
    // no entry and are only counted.
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        const OverviewRow& r = m_model->personRow(m_sorted->personRowAt(row));
        if (r.result.score)
            shown.push_back({r.person.name, *r.result.score});
        else
            ++withoutScore;
    }
    m_chart->showScores(shown, withoutScore);
}

std::optional<QString> COverviewDlg::AskPath(const QString& defaultName, const QString& filter,
                                             const QString& extension) {
    return ui::SaveFileDialog(this, defaultName, filter, extension, true);
}

// The bar runs to the number of shown rows, so `work` should report finished rows. It learns of a
// cancel only through the callback's return value, and has to stop and return its own result.
WriteResult COverviewDlg::WithProgress(const QString& label,
                                       const std::function<WriteResult(const Progress&)>& work) {
    QProgressDialog progress(label, QStringLiteral("取消"), 0, m_sorted->rowCount(), this);
    progress.setWindowTitle(windowTitle());
    progress.setAccessibleName(label);
    // For a modal progress dialog setValue also processes events; that is how a click on the
    // cancel button is noticed while the work keeps this thread busy.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(kShowProgressAfterMs);
    // By default the dialog resets and hides itself on reaching its maximum, which could happen
    // while the work is still finishing its output.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const WriteResult result = work([&progress](qsizetype done) {
        progress.setValue(static_cast<int>(done));
        return !progress.wasCanceled();
    });
    // Closed before the caller shows its message. Closing counts as a cancel for the dialog, but
    // the result has been taken by then.
    progress.close();
    return result;
}

void COverviewDlg::Export(const QString& path,
                          const std::function<WriteResult(const Progress&)>& write) {
    const WriteResult result = WithProgress(QStringLiteral("正在导出…"), write);
    switch (result.outcome) {
    case WriteResult::Written:
        ui::AfxMessageBox(QStringLiteral("已导出到文件“%1”。").arg(QDir::toNativeSeparators(path)));
        break;
    // This message promises that no file was written, so a `write` that reports Cancelled must
    // have left the target untouched.
    case WriteResult::Cancelled:
        ui::AfxMessageBox(QStringLiteral("导出已取消，没有写入文件。"));
        break;
    case WriteResult::Failed:
        ui::AfxMessageBox(QStringLiteral("导出失败：无法写入文件“%1”。\n原因：%2")
                              .arg(QDir::toNativeSeparators(path), result.error));
        break;
    }
}

void COverviewDlg::OnExportXlsx() {
    const std::optional<QString> path =
        AskPath(QStringLiteral("人员总览.xlsx"), QStringLiteral("Excel 工作簿 (*.xlsx)|*.xlsx||"),
                QStringLiteral("xlsx"));
    if (!path)
        return;
    // Taken after the save dialog has closed, so it describes the table at the moment of writing.
    const ShownTable shown = shownTable();
    Export(*path, [&](const Progress& progress) {
        return WriteXlsx(*path, shown, QStringLiteral("人员总览"), progress);
    });
}

void COverviewDlg::OnExportCsv() {
    const std::optional<QString> path =
        AskPath(QStringLiteral("人员总览.csv"), QStringLiteral("CSV 文件 (*.csv)|*.csv||"),
                QStringLiteral("csv"));
    if (!path)
        return;
    const ShownTable shown = shownTable();
    // The path and the table are captured by reference, which works because Export runs the writer
    // before it returns.
    Export(*path, [&](const Progress& progress) { return WriteCsv(*path, shown, progress); });
}

namespace {
// Four lines: user, time, formula and counts. With 120 persons and 8 shown, the last reads
// "人员总数：120    显示：8". The time is that of the call, not of the end of the printing.
PrintHeading headingOf(const NotebookSession& session, const PersonOverview& overview,
                       int shownRows) {
    PrintHeading heading;
    heading.title = QStringLiteral("人员总览");
    heading.lines << QStringLiteral("用户：") + session.strUserName
                  << QStringLiteral("日期：") +
                         ui::CurrentLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                  << QStringLiteral("公式：") + overview.formula
                  << QStringLiteral("人员总数：%1    显示：%2").arg(overview.nH1).arg(shownRows);
    return heading;
}
} // namespace

// Does not go through Export, whose messages name a file. Success and cancelling pass silently
// here; only a failure is reported.
void COverviewDlg::OnPrint() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("打印人员总览"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ShownTable shown = shownTable();
    const PrintHeading heading = headingOf(m_session, m_model->overview(), m_sorted->rowCount());
    const WriteResult result =
        WithProgress(QStringLiteral("正在打印…"), [&](const Progress& progress) {
            return PrintOverview(printer, shown, heading, m_chart, progress);
        });
    if (result.outcome == WriteResult::Failed)
        ui::AfxMessageBox(QStringLiteral("打印失败：%1").arg(result.error));
}

void COverviewDlg::OnSavePdf() {
    const std::optional<QString> path =
        AskPath(QStringLiteral("人员总览.pdf"), QStringLiteral("PDF 文件 (*.pdf)|*.pdf||"),
                QStringLiteral("pdf"));
    if (!path)
        return;
    const ShownTable shown = shownTable();
    const PrintHeading heading = headingOf(m_session, m_model->overview(), m_sorted->rowCount());
    // The return type is written out because the braced returns below give the compiler nothing to
    // deduce it from.
    Export(*path, [&](const Progress& progress) -> WriteResult {
        // Printed beside the target and renamed into place: a cancelled or failed run leaves
        // no half-written file, and an existing one is replaced only by a whole new one.
        const QFileInfo target(*path);
        // Kept in the target's own folder because a rename cannot cross file systems. For "a.pdf"
        // the name is ".a.pdf." followed by six characters that Qt puts in place of the X's to
        // make it unique.
        QTemporaryFile partial(
            target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
        if (!partial.open())
            return {WriteResult::Failed, partial.errorString()};
        // Closing keeps the file and its name; the printer then opens it by that name.
        partial.close();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(partial.fileName());
        printer.setDocName(heading.title);
        printer.setCreator(QStringLiteral("Tandemry"));
        const WriteResult result = PrintOverview(printer, shown, heading, m_chart, progress);
        // On this and the other early returns the destructor of `partial` deletes the unfinished
        // file.
        if (result.outcome != WriteResult::Written)
            return result;
        // std::rename takes the name as bytes, which encodeName supplies, and reports its reason
        // through errno.
        if (std::rename(QFile::encodeName(partial.fileName()).constData(),
                        QFile::encodeName(*path).constData()) != 0)
            return {WriteResult::Failed, QString::fromLocal8Bit(std::strerror(errno))};
        // The temporary name no longer exists after the rename, so the destructor must not try to
        // remove it.
        partial.setAutoRemove(false);
        return {};
    });
}
