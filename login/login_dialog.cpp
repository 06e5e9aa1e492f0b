#include "login/login_dialog.h"
#include "data/schema.h"
#include "data/transaction.h"
#include "login/about_dialog.h"
#include "login/password.h"
#include "res/resources.h"
#include "ui/message_box.h"
#include "ui/platform.h"
#include "workspace/detail_dialog.h"

namespace {
const QString kPasswordMask = QStringLiteral("******");
// The server's SQLSTATE for a row that a unique index refuses.
constexpr const char* kUniqueViolation = "23505";

// Blanks (only " ") removed from both ends.
QString trimBlanks(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && s[end - 1] == QLatin1Char(' '))
        --end;
    return s.mid(begin, end - begin);
}

bool passwordMatches(const QString& typed, const QString& stored) {
    return !typed.isEmpty() && trimBlanks(EncodePassword(typed)) == trimBlanks(stored);
}

void wrongNameOrPassword() {
    ui::MessageBox(nullptr, QStringLiteral("注意：用户名或口令不正确，请重新输入！"),
                   QStringLiteral("提示"), ui::MB_OK, ui::IconWarning);
}
} // namespace

CLoginDlg::CLoginDlg(NotebookSession& session, QWidget* parent)
    : ui::Dialog(res::dialog(res::IDD_LOGIN), parent), m_session(session) {
    m_hIcon = res::icon130();
    m_listUsers = listBox(idc::UserList);
    on(ui::Event::Clicked, idc::Login, [this] { OnLogin(); });
    on(ui::Event::SelChange, idc::UserList, [this] { OnSelChangeUserList(); });
    on(ui::Event::LbDblClk, idc::UserList, [this] { OnDblClickUserList(); });
    on(ui::Event::Clicked, idc::ReadUsers, [this] { OnReadUsers(); });
    on(ui::Event::Clicked, idc::Register, [this] { OnRegister(); });
    on(ui::Event::Clicked, idc::LoginReadParameters, [this] { LoadParameters(); });
    on(ui::Event::Clicked, idc::Close, [this] { OnCancel(); });
}

void CLoginDlg::DoDataExchange(ui::DataExchange& dx) {
    dx.text(idc::UserName, m_strUserName);
    dx.text(idc::Password, m_strPassword);
}

bool CLoginDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    const QString about = res::string101();
    if (!about.isEmpty())
        AppendSystemMenuItem(res::IDM_ABOUTBOX, about);
    SetIcon(m_hIcon);

    try {
        m_pRsUsers.CreateInstance();
        m_pRsUsers->Open(QString::fromLatin1(schema::kSelectUsers), m_session.m_pConnection);
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
    try {
        m_pRsParams.CreateInstance();
        m_pRsParams->Open(QString::fromLatin1(schema::kSelectParameters), m_session.m_pConnection);
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }

    m_listUsers->SetHorizontalExtent(200);
    for (int id : {idc::ReadUsers, idc::Register, idc::LoginReadParameters})
        ShowItem(id, false);
    OnReadUsers();
    emptyEditsAndFocusName();
    LoadParameters();
    SetWindowText(m_session.parameters.strProgramName);
    const QRect footer = ItemRect(idc::LoginFooter);
    MoveItem(idc::LoginFooter, QRect(QPoint(100, 170), footer.size()));
    SetTextColor(idc::LoginFooter, QColor(0, 139, 0));
    SetTextColor(idc::EarlyWork, QColor(0, 139, 0));
    return false;
}

QString CLoginDlg::UserListLine(const QString& userName) {
    return QStringLiteral("用户名:") + userName + QStringLiteral(" 口令: ") + kPasswordMask;
}

QString CLoginDlg::UserNameOfLine(const QString& line) {
    const qsizetype cut = line.indexOf(QStringLiteral(" 口令:"));
    const QString head = cut < 0 ? line : line.left(cut);
    return head.mid(head.lastIndexOf(QLatin1Char(':')) + 1);
}

void CLoginDlg::emptyEditsAndFocusName() {
    SetDlgItemText(idc::UserName, QString());
    SetDlgItemText(idc::Password, QString());
    SetFocusTo(idc::UserName);
}

void CLoginDlg::OnReadUsers() {
    m_listUsers->ResetContent();
    m_lineUserNames.clear();
    try {
        if (m_pRsUsers->BOF())
            return;
        m_pRsUsers->MoveFirst();
        while (!m_pRsUsers->IsEOF()) {
            // A NULL shows as empty; it never takes another row's text. A line without a stored
            // password can never log in, since a typed password is never empty.
            const QString name = m_pRsUsers->GetCollectText(schema::name(schema::users::user_name));
            const QString stored =
                m_pRsUsers->GetCollectText(schema::name(schema::users::user_pwd));
            const int line = m_listUsers->AddString(UserListLine(name));
            m_listUsers->SetItemDataText(line, stored);
            m_lineUserNames << name;
            m_pRsUsers->MoveNext();
        }
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    m_listUsers->SetCurSel(0);
    emptyEditsAndFocusName();
}

void CLoginDlg::OnSelChangeUserList() {
    const int line = m_listUsers->GetCurSel();
    if (line < 0)
        return;
    m_strSelectedUser = UserNameOfLine(m_listUsers->GetText(line));
    SetDlgItemText(idc::UserName, m_strSelectedUser);
    SetDlgItemText(idc::Password, QString());
    SetFocusTo(idc::Password);
}

void CLoginDlg::OnLogin() {
    const QString name = GetDlgItemText(idc::UserName);
    const QString password = GetDlgItemText(idc::Password);
    if (name.isEmpty() || password.isEmpty()) {
        ui::MessageBox(nullptr, QStringLiteral("注意：用户名或口令不能为空！"),
                       QStringLiteral("提示"), ui::MB_OK, ui::IconWarning);
        return;
    }
    int match = -1;
    for (int line = 0; line < m_listUsers->GetCount(); ++line) {
        if (UserNameOfLine(m_listUsers->GetText(line)) == name) {
            match = line;
            break;
        }
    }
    if (match < 0) {
        OnRegister();
        return;
    }
    if (!passwordMatches(password, m_listUsers->GetItemDataText(match))) {
        wrongNameOrPassword();
        emptyEditsAndFocusName();
        return;
    }
    // The session belongs to the account whose password was checked: the line's own user name,
    // not the trimmed or shortened name the user typed, which may be another user's.
    m_session.strUserName = m_lineUserNames.value(match);
    hide();
    {
        CDetailDlg workspace(m_session);
        workspace.DoModal();
    }
    // The workspace returned (its OK command): offer the login again.
    show();
    emptyEditsAndFocusName();
}

void CLoginDlg::OnRegister() {
    UpdateData(true);
    if (m_strUserName.isEmpty() || m_strPassword.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("用户名和口令信息不能为空!"));
        return;
    }
    try {
        m_pRsUsers->AddNew();
        m_pRsUsers->PutCollect(schema::name(schema::users::user_name), m_strUserName);
        m_pRsUsers->PutCollect(schema::name(schema::users::user_pwd),
                               EncodePassword(m_strPassword));
        m_pRsUsers->Update();
    } catch (const ComError& e) {
        // In a notebook with members the server keeps each user name to one member, whose row the
        // others cannot see: only the refusal tells them the name is taken.
        if (e.sqlState() == QLatin1String(kUniqueViolation))
            ui::AfxMessageBox(QStringLiteral("注册失败：用户名“%1”已被团队中的其他成员使用，"
                                             "请换一个用户名！")
                                  .arg(m_strUserName));
        else
            ui::AfxMessageBox(e.message());
        return;
    }
    ui::AfxMessageBox(QStringLiteral("注册成功!"));
    const int selected = m_listUsers->GetCurSel();
    OnReadUsers();
    m_listUsers->SetCurSel(selected);
}

void CLoginDlg::OnDblClickUserList() {
    const int line = m_listUsers->GetCurSel();
    if (line < 0 || m_strSelectedUser.isEmpty())
        return;
    if (ui::MessageBox(this, QStringLiteral("是否确认删除？"), QStringLiteral("温馨提示!"),
                       ui::MB_YESNO, ui::NoIcon) != ui::IDYES)
        return;
    // Deleting a user and all of the user's data needs that user's password.
    const std::optional<QString> password =
        ui::PasswordBox(this, QStringLiteral("请输入该用户的口令："), QStringLiteral("温馨提示!"));
    if (!password)
        return;
    if (!passwordMatches(*password, m_listUsers->GetItemDataText(line))) {
        wrongNameOrPassword();
        return;
    }
    // The rows deleted are those of the line's own user name; the shown name may be only the
    // part after a ":" and so name another user.
    const QString userName = m_lineUserNames.value(line);
    bool rowLetGo = false; // the recordset no longer holds the row
    try {
        if (MoveToUserOfLine(line)) {
            // The account and its data go together or not at all: a failure, a lock or the
            // process's end in between leaves no account deleted with its data still there for
            // the next user of that name.
            Transaction transaction(*m_session.m_pConnection);
            m_pRsUsers->Delete();
            rowLetGo = true;
            m_pRsUsers->Update();
            for (const char* sql : {schema::kDeleteUserContents, schema::kDeleteUserPersons,
                                    schema::kDeleteUserScores})
                m_session.m_pConnection->Execute(QString::fromLatin1(sql), {userName});
            transaction.Commit();
            rowLetGo = false;
        } else {
            ui::AfxMessageBox(QStringLiteral("注意：用户列表已改变，请重新选择要删除的用户！"));
        }
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
    // The rollback put back a row that the recordset has let go: the table is read afresh, so
    // that every line again stands for the row it shows.
    if (rowLetGo)
        ReopenUsers();
    OnReadUsers();
    m_listUsers->SetCurSel(line);
}

bool CLoginDlg::MoveToUserOfLine(int line) {
    if (line < 0 || line >= m_pRsUsers->RecordCount())
        return false;
    m_pRsUsers->MoveFirst();
    m_pRsUsers->Move(line);
    // The lines were read in recordset order, one per row; the row must still be the one read.
    return m_pRsUsers->GetCollectText(schema::name(schema::users::user_name)) ==
               m_lineUserNames.value(line) &&
           m_pRsUsers->GetCollectText(schema::name(schema::users::user_pwd)) ==
               m_listUsers->GetItemDataText(line);
}

void CLoginDlg::ReopenUsers() {
    RecordsetPtr users;
    try {
        users.CreateInstance();
        users->Open(QString::fromLatin1(schema::kSelectUsers), m_session.m_pConnection);
    } catch (const ComError& e) {
        // The recordset kept still agrees with its lines, only without the row put back.
        ui::AfxMessageBox(e.message());
        return;
    }
    m_pRsUsers = users;
}

void CLoginDlg::AfterUserAction() {
    // Not once the dialog has ended: its rows are no longer on screen.
    if (!isVisible() || !m_session.m_pConnection)
        return;
    const Connection::AfterReconnect after = m_session.m_pConnection->TakeReconnection();
    if (after == Connection::AfterReconnect::Nothing)
        return;
    try {
        m_pRsUsers->Requery();
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    OnReadUsers();
    if (after == Connection::AfterReconnect::TellAndReread)
        ui::AfxMessageBox(m_session.m_pConnection->ReconnectedNotice());
}

void CLoginDlg::LoadParameters() {
    try {
        ReadParameterRows(*m_pRsParams, m_session.parameters);
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}

void CLoginDlg::OnSysCommand(int command) {
    if (command == res::IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    ui::Dialog::OnSysCommand(command);
}

bool CLoginDlg::PreTranslateMessage(ui::Message& msg) {
    if (msg.type == ui::Message::KeyDown && msg.key == Qt::Key_Return) {
        // Enter moves to the next edit; the password, the last one, logs in.
        if (msg.targetKind == ui::Kind::Edit && !FocusNextEdit(msg.target) &&
            msg.targetId == idc::Password)
            OnLogin();
        return true;
    }
    if (msg.type == ui::Message::KeyDown && msg.key == Qt::Key_Escape)
        return true;
    if (msg.type == ui::Message::LButtonDblClk && msg.targetId == idc::Password)
        OnLogin();
    return ui::Dialog::PreTranslateMessage(msg);
}

void CLoginDlg::OnCancel() {
    ui::TerminateProcess();
}
