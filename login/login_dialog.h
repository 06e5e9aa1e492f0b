#pragma once
// The login dialog: the program's first and main window. It lists the users, logs a user in (or
// registers a new name), deletes a user with all of that user's data, and loads the parameters.
#include "data/recordset.h"
#include "session/notebook_session.h"
#include "ui/dialog.h"

class CLoginDlg : public ui::Dialog {
public:
    // The dialog works on `session`: its connection, and the user and parameters it loads there.
    explicit CLoginDlg(NotebookSession& session, QWidget* parent = nullptr);

    // The list of the users, one line each.
    ui::ListBox* userList() const { return m_listUsers; }

    bool OnInitDialog() override;
    void DoDataExchange(ui::DataExchange& dx) override;
    bool PreTranslateMessage(ui::Message& msg) override;
    void OnCancel() override;
    void OnSysCommand(int command) override;

    // The user name a list line shows: the text before " 口令:", after its last ":".
    static QString UserNameOfLine(const QString& line);
    static QString UserListLine(const QString& userName);

protected:
    // After a lost connection to the notebook's server was made again: the user list is read
    // again, and the user is told when no message has told them yet.
    void AfterUserAction() override;

private:
    // What tests reach beyond the controls: the user a selection picked.
    friend struct LoginDlgAccess;

    RecordsetPtr m_pRsUsers;
    RecordsetPtr m_pRsParams;
    ui::ListBox* m_listUsers = nullptr;
    QString m_strUserName;
    QString m_strPassword;
    QString m_strSelectedUser;
    QIcon m_hIcon;

    void OnReadUsers();
    void OnSelChangeUserList();
    void OnLogin();
    void OnRegister();
    void OnDblClickUserList();
    void LoadParameters();

    NotebookSession& m_session;
    // The full user_name of each line; the shown name loses everything up to a ":" in it.
    QStringList m_lineUserNames;
    void emptyEditsAndFocusName();
    // Makes the row that `line` was read from current; false when the recordset no longer holds
    // it at that place.
    bool MoveToUserOfLine(int line);
    // Opens m_pRsUsers again on the table as the file now holds it; on a failure the recordset
    // stays as it was.
    void ReopenUsers();
};
