#pragma once
// Bringing a roster in: the user picks the sheet and which columns give the number, the name and
// the basic information, sees the first rows as they will be stored and every row's problem, and
// imports the rows without problems as persons of their own, all together or none.
#include "roster/roster_file.h"
#include "roster/roster_import.h"
#include "roster/roster_plan.h"
#include "session/notebook_session.h"
#include <QDialog>
#include <QSet>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

class CRosterDlg : public QDialog {
public:
    CRosterDlg(NotebookSession& session, QString path, roster::Book book,
               QWidget* parent = nullptr);

    // Reads the sheet and the numbers the user has, and proposes the columns; false, with the
    // reason shown, when either cannot be read (or the user cancels the reading).
    bool ReadSheet(int sheetIndex);

    // What was written, once the dialog is accepted.
    const roster::ImportCounts& counts() const { return m_counts; }
    qsizetype skippedRows() const { return m_plan.skippedRows; }
    const roster::Plan& plan() const { return m_plan; }

    QComboBox* sheetBox() const { return m_sheet; }
    QComboBox* numberBox() const { return m_number; }
    QComboBox* nameBox() const { return m_name; }
    QListWidget* columnList() const { return m_columns; }
    QTableWidget* previewTable() const { return m_preview; }
    QListWidget* problemList() const { return m_problems; }
    QLabel* summary() const { return m_summary; }

    void OnImport();

private:
    void OnSheetChosen();
    void OnColumnsChanged();
    // The column boxes and the list of kept columns as `choice` has them.
    void ShowChoice(const roster::ColumnChoice& choice);
    roster::ColumnChoice Choice() const;
    // Makes the plan anew from the sheet, the choice and the user's numbers, and shows it.
    void Replan();
    void ShowPlan();
    // Reads the numbers the user has now; false, with the reason shown, when they cannot be read.
    bool ReadExistingNumbers();
    const QStringList& Header() const;

    NotebookSession& m_session;
    QString m_path;
    roster::Book m_book;
    roster::Sheet m_sheetRows;
    QSet<QString> m_existing;
    roster::Plan m_plan;
    QString m_choiceProblem;
    roster::ImportCounts m_counts;
    int m_shownSheet = -1;

    QLabel* m_file = nullptr;
    QComboBox* m_sheet = nullptr;
    QComboBox* m_number = nullptr;
    QComboBox* m_name = nullptr;
    QListWidget* m_columns = nullptr;
    QTableWidget* m_preview = nullptr;
    QListWidget* m_problems = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_import = nullptr;
};
