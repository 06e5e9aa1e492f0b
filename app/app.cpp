#include "app/app.h"
#include "app/connection_message.h"
#include "app/single_instance.h"
#include "data/schema.h"
#include "login/login_dialog.h"
#include "ui/message_box.h"
#include "ui/server_wait.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <sqlite3.h>

bool installQtTranslations() {
    static QTranslator* const translator = [] {
        auto* t = new QTranslator(QCoreApplication::instance());
        if (!t->load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
            !QCoreApplication::installTranslator(t)) {
            delete t;
            return static_cast<QTranslator*>(nullptr);
        }
        return t;
    }();
    return translator != nullptr;
}

bool CTandemryApp::InitInstance() {
    // Another process of the same name holds the lock: end without a word.
    if (!acquireSingleInstanceLock(QCoreApplication::applicationName()))
        return false;

    if (sqlite3_initialize() != SQLITE_OK) {
        ui::AfxMessageBox(QStringLiteral("初始化OLE DLL失败!"));
        return false;
    }

    try {
        m_session.m_pConnection.CreateInstance();
        // Calls that wait on a server keep the window painted, under a busy cursor.
        m_session.m_pConnection->SetWaitHook(ui::WhileWaitingForServer);
        m_session.m_pConnection->Open(
            m_notebook.isEmpty() ? QString::fromLatin1(schema::kDatabaseFile) : m_notebook);
    } catch (const pg::Error& e) {
        ui::AfxMessageBox(connectionMessage(m_notebook, e));
        return false;
    } catch (const ComError& e) {
        ui::AfxMessageBox(connectionMessage(m_notebook, e));
        return false;
    }

    CLoginDlg dlg(m_session);
    dlg.DoModal();
    return false;
}

int CTandemryApp::ExitInstance() {
    ConnectionPtr& connection = m_session.m_pConnection;
    if (connection && connection->State() != Connection::adStateClosed)
        connection->Close();
    connection.Release();
    return 0;
}
