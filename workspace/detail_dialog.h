#pragma once
// The workspace dialog: the persons of the logged-in user and, for the selected person, the basic
// information, the strengths and the weaknesses, with the scoring formula and the export.
// Each area's handlers live in a unit of their own (persons.cpp, basic_info.cpp, ...).
#include "data/recordset.h"
#include "res/resources.h"
#include "session/notebook_session.h"
#include "ui/dialog.h"
#include "evaluation/detail_variables.h"
#include "workspace/entry_rows.h"
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <cstdint>
#include <optional>

class COverviewDlg;

class CDetailDlg : public ui::Dialog {
public:
    // The workspace of the session's logged-in user, on the session's connection and parameters.
    explicit CDetailDlg(NotebookSession& session, QWidget* parent = nullptr);

    // The edits' texts, the selected person and the counts and totals the formula uses.
    const DetailVariables& variables() const { return m_vars; }
    // The four lists: the persons, the basic information, the strengths and the weaknesses.
    ui::ListView* personList() const { return m_listPersons; }
    ui::ListView* basicInfoList() const { return m_listBasicInfo; }
    ui::ListView* strengthList() const { return m_listStrengths; }
    ui::ListView* weaknessList() const { return m_listWeaknesses; }
    // The key of the entry last clicked in one of the three detail lists, minus one (0 before the
    // first click).
    std::int32_t pickedKey() const { return m_picked.detailKey(); }

    // "01" .. "09", then "10", "11", ...: the row number of column 0.
    static QString RowNumberText(std::int32_t n);
    // The two lines of the clock for a local date and time.
    static QString ClockText(const QDateTime& now);
    // The address a double-click on the background opens.
    static QString MakerWebPage();

    // Frame (frame.cpp).
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool PreTranslateMessage(ui::Message& msg) override;
    void OnCancel() override;
    void OnClose() override;
    void OnTimer(int id) override;
    void OnLButtonDblClk(QPoint clientPos) override;
    void OnMouseMove(QPoint clientPos) override;

protected:
    // After a lost connection to the notebook's server was made again (reread.cpp): the rows on
    // screen are read again, and the user is told when no message has told them yet.
    void AfterUserAction() override;

private:
    // What tests reach beyond the controls: the variables written, the recordsets read.
    friend struct DetailDlgAccess;

    RecordsetPtr m_pRsDetailed;
    RecordsetPtr m_pRsContent;
    RecordsetPtr m_pRsScore;
    RecordsetPtr m_pRsParameter;
    RecordsetPtr m_pRsCompute;
    ui::ListView* m_listPersons = nullptr;
    ui::ListView* m_listBasicInfo = nullptr;
    ui::ListView* m_listStrengths = nullptr;
    ui::ListView* m_listWeaknesses = nullptr;
    // The edits' and the clock's texts, which DoDataExchange binds, the selected person and the
    // counts and totals the formula reads.
    DetailVariables m_vars;

    void OnExit();

    // Person list (persons.cpp).
    void OnQuery();
    void OnReadPersons();
    void OnAddPerson();
    void OnClickPersonList();
    void OnModifyPerson();
    void OnDblClickPersonList();
    void OnRClickPersonList();
    static QString GetPinyinInitials(const QString& name);

    // Basic information (basic_info.cpp).
    void OnReadBasicInfo();
    void OnAddBasicInfo();
    void OnModifyBasicInfo();
    void OnClickBasicInfoList();
    void OnDeleteBasicInfo();
    void OnDblClickBasicInfoList();
    void OnRDblClickBasicInfoList();

    // Strengths and weaknesses (scored_lists.cpp).
    void OnReadStrengths();
    void OnAddStrength();
    void OnChangeStrengthScore();
    void OnModifyStrength();
    void OnClickStrengthList();
    void OnDblClickStrengthList();
    void OnReadWeaknesses();
    void OnAddWeakness();
    void OnChangeWeaknessScore();
    void OnModifyWeakness();
    void OnClickWeaknessList();
    void OnDblClickWeaknessList();

    // Scoring formula and display settings (formula.cpp).
    void OnReadParameters();
    void OnCheckHideInput();
    void OnChangeFormula();
    void OnReplacePlaceholders();
    void OnCompute();
    void OnCheckPercentage();

    // Export (export.cpp).
    void OnExport();
    // The lines of the export file for the selected person, each ended by CR LF.
    QString ExportText() const;

    // The overview of all of the user's persons, in a window beside the workspace
    // (open_overview.cpp).
    void OnOverview();
    // Shows the person with `number` as a click on its row of the person list does, listing all
    // persons first when the query hides it.
    void SelectPerson(const QString& number);

    // A roster's persons brought in from a spreadsheet or a text file (import_roster.cpp).
    void OnImportRoster();

    // Clean-up of entries whose person is gone (cleanup.cpp).
    void OnDeleteOrphanScores();
    void OnDeleteOrphanContents();
    // Both, as the start runs them.
    void DeleteOrphanEntries();

    // One of the two scored lists; the strengths and the weaknesses work alike.
    struct ScoredList;

    // Reads again every row on screen from what the database holds now: the person list as it
    // was listed, the selected person's three lists, their counts and totals.
    void RereadAfterReconnect();
    // Lists the persons again as they were last listed (all of them, or the last query's),
    // selecting the selected person's row again where it was selected; false when there is no
    // selected person or the user no longer has it (a query hiding it keeps it).
    bool RelistPersons();
    // The detail lists that show the selected person's entries as last read; those a query, the
    // hide-input box or a change of the person emptied are not among them.
    QSet<const ui::ListView*> m_listsShowingEntries;
    // The query the person list shows, empty for all of the user's persons.
    QString m_listedQuery;

    // Writes the group captions and the formula, and disables the formula and export controls.
    void ResetDetailArea();
    // Empties the given edits.
    void EmptyEdits(std::initializer_list<int> ids);
    // Empties the basic information, strengths and weaknesses lists.
    void EmptyDetailLists();
    // The lists emptied with their counts and totals, which the formula reads: no person's
    // entries are shown.
    void ShowNoEntries();
    // Reads the selected person's rows of both entry tables together (on a server in one round
    // trip) before the lists show them. False, with the user told, when the server cannot be
    // reached; any other failure is left to the list whose read fails.
    bool ReadPersonEntries();
    // After a first visit of a person whose entries could not be read: no person is selected,
    // no entries, counts, totals or results are shown, and nothing can be entered, computed or
    // exported until a person is selected again.
    void LeaveUnvisited();
    // nH1 and the count line from the rows of the person list.
    void ShowPersonCount();
    // The three group captions: the person's name followed by the parameter headings.
    void SetGroupCaptions(const QString& name);

    // The entry last clicked in one of the three detail lists: its key, which a click in any of
    // the three lists sets and nothing else changes, and where it was clicked (the list and the
    // person): modify and delete act on the key only while that list still shows it for that
    // person.
    class PickedEntry {
    public:
        // A click on the row showing `keyText` in list `listId` while `person` is selected.
        void remember(int listId, const QString& person, const QString& keyText);
        // The pick no longer counts; the key stays what the last click made it.
        void forget() {
            m_listId = 0;
            m_person.clear();
        }
        // Forgets a pick made while another person was selected.
        void forgetUnlessFor(const QString& person) {
            if (m_person != person)
                forget();
        }
        bool madeIn(int listId, const QString& person) const {
            return m_listId == listId && m_person == person;
        }
        // The key text of the entry last clicked.
        QString key() const;
        // The key of the entry last clicked, minus one.
        std::int32_t detailKey() const { return nDetailKey; }

    private:
        std::int32_t nDetailKey = 0;
        int m_listId = 0; // 0: nothing picked
        QString m_person;
    } m_picked;
    // The row of `list` that shows the picked entry, or -1 (with a message) when there is none.
    int PickedRow(ui::ListView* list, int listId);
    // Tells the user to click the row to modify or delete first.
    static void AskToPickFirst();
    // Empties `list` and lists every row of `rs` of the logged-in user's selected person (and of
    // this list), numbered in the order of the rows: the first and second columns' texts (a NULL
    // as empty), the user, the key and the person, as VisitPersonEntries walks them. The list is
    // repainted once, at the end. A pick made for another person is forgotten. A database error
    // is passed on; the rows listed stay.
    void FillList(ui::ListView* list, Recordset& rs, const EntryColumns& columns);
    // Deletes the picked entry of `list` from `rs` after asking; false when it asked to pick a
    // row first, the answer was not Yes, or a database error was shown.
    bool DeletePickedEntry(ui::ListView* list, int listId, RecordsetPtr& rs,
                           const EntryColumns& columns);
    // The number a score text starts with: blanks, a sign and the decimal digits that follow
    // ("12.5" is 12; "." and "" are 0). Beyond the 64-bit range it stays at the nearest limit.
    static qint64 ScoreValue(QStringView text);

    void ReadScored(const ScoredList& s);
    void AddScored(const ScoredList& s);
    void FilterScore(const ScoredList& s);
    void ModifyScored(const ScoredList& s);
    void ClickScored(const ScoredList& s);
    void DblClickScored(const ScoredList& s);
    // The score of the entry edits as stored: nothing, with a message, when it does not fit.
    std::optional<qint32> EnteredScore(const ScoredList& s);

    // Stores one column of the parameter row; a database error is shown, false returned, and
    // the caller goes on.
    bool StoreSetting(const char* column, const QString& value);
    void ApplyLayout(bool hidden);
    void EnableEntryControls(bool enable);
    void ApplyHideInputLayout();
    // Check box 1055 from the parameters, the "无" results and the placeholder refresh.
    void ResetResults();
    // Tells the user that the formula's result is no number (a division by zero or an overflow).
    static void ShowNoScore();

    NotebookSession& m_session;
    QPointer<COverviewDlg> m_overview;
    std::int32_t nRowNumber = 0;   // the running row number of a list fill
    bool m_formulaRefused = false; // guards the refusal of an empty formula against repeating
};
