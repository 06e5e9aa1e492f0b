#pragma once
// The overview: every person of the logged-in user in one table with the counts, the totals, the
// final score and the rank, sorted by any column, narrowed by the person query, pictured in a
// chart, exported to a workbook or a CSV file, printed or saved as PDF. The workspace opens it
// and stays usable beside it.
#include "overview/overview_export.h"
#include "overview/overview_model.h"
#include "session/notebook_session.h"
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class ScoreChart;

class COverviewDlg : public QDialog {
public:
    // What the workspace shows when its person with this number is clicked.
    using SelectPerson = std::function<void(const QString& number)>;
    // What the overview scores with: the workspace's formula and percentage setting, and the
    // query the workspace's person list was narrowed by.
    struct Scoring {
        QString formula;
        bool percentage = false;
        QString query;
    };

    COverviewDlg(NotebookSession& session, SelectPerson selectPerson, QWidget* parent = nullptr);
    ~COverviewDlg() override;

    // Reads every person of the logged-in user again and scores them; false, with the database's
    // message shown, when they cannot be read (the rows shown before stay).
    bool Open(const Scoring& scoring);

    QTableView* table() const { return m_table; }
    QComboBox* sortColumnBox() const { return m_sortColumn; }
    QComboBox* sortOrderBox() const { return m_sortOrder; }
    QLineEdit* queryEdit() const { return m_query; }
    ScoreChart* chart() const { return m_chart; }
    const OverviewModel* model() const { return m_model.get(); }
    const OverviewSortModel* sorted() const { return m_sorted.get(); }
    // The table as shown: its columns and its rows in their order.
    ShownTable shownTable() const;

    void OnExportXlsx();
    void OnExportCsv();
    void OnPrint();
    void OnSavePdf();

private:
    void OnQueryChanged();
    // The sort boxes, for the keyboard: they sort as a click on a header does, and follow it.
    void OnSortChosen();
    void ShowSortInBoxes();
    void OnActivateRow(const QModelIndex& index);
    // Each shown column as wide as its heading and its widest cell.
    void FitColumns();
    // Draws the chart once the events of a change have passed; DrawChart draws it now.
    void UpdateChart();
    void DrawChart();
    void UpdateSummary();
    // The save dialog of the export, with a default name; nothing when the user cancels.
    std::optional<QString> AskPath(const QString& defaultName, const QString& filter,
                                   const QString& extension);
    // Runs `work` with a progress bar that shows after half a second and can cancel it.
    WriteResult WithProgress(const QString& label,
                             const std::function<WriteResult(const Progress&)>& work);
    // Runs `write` with the progress bar, then tells the user how it ended.
    void Export(const QString& path, const std::function<WriteResult(const Progress&)>& write);

    NotebookSession& m_session;
    SelectPerson m_selectPerson;
    Scoring m_scoring;
    std::unique_ptr<OverviewModel> m_model;
    std::unique_ptr<OverviewSortModel> m_sorted;
    QLabel* m_summary = nullptr;
    QLineEdit* m_query = nullptr;
    QComboBox* m_sortColumn = nullptr;
    QComboBox* m_sortOrder = nullptr;
    QTableView* m_table = nullptr;
    ScoreChart* m_chart = nullptr;
    bool m_chartPending = false;
};
