/*
 * Forwards database calls to the one engine that Open obtains and Close drops. Statements reach it
 * through engine(), which raises while closed; questions about reconnection and the file get an
 * empty default instead. The wait hook is kept here, so it may be set before Open and outlasts
 * Close.
 */
#include "data/connection.h"

Connection::Connection() = default;

Connection::~Connection() {
    Close();
}

void Connection::Open(const QString& notebook, Access access) {
    if (State() == adStateOpen)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is open."));
    // If openEngine raises, m_engine stays null, so the connection remains closed and Open can be
    // called again.
    m_engine = openEngine(notebook, access, m_waitHook);
}

void Connection::Close() {
    // Row sources may hold the engine still: closed, it turns them away.
    if (m_engine)
        m_engine->close();
    // A null m_engine is what State() reports as closed, and it makes a second Close, such as the
    // destructor's, do nothing.
    m_engine.reset();
}

DatabaseEngine& Connection::engine() const {
    if (!m_engine)
        raiseClosed();
    return *m_engine;
}

Connection::AfterReconnect Connection::TakeReconnection() {
    return m_engine ? m_engine->takeReconnection() : AfterReconnect::Nothing;
}

QString Connection::ReconnectedNotice() const {
    return m_engine ? m_engine->reconnectedNotice() : QString();
}

void Connection::SetWaitHook(WaitHook hook) {
    m_waitHook = std::move(hook);
    // An open engine was given the earlier hook in Open, so the new one must be passed on.
    if (m_engine)
        m_engine->setWaitHook(m_waitHook);
}

QString Connection::fileName() const {
    return m_engine ? m_engine->fileName() : QString();
}

bool Connection::fileStillAt(const QString& path) const {
    return m_engine && m_engine->fileStillAt(path);
}

bool Connection::IsConnectionFailure(const ComError& error) {
    return isConnectionFailure(error);
}

int Connection::Execute(const QString& sql, const QStringList& values) {
    return engine().execute(sql, values);
}

void Connection::Query(const QString& sql, const QStringList& values, const RowSink& sink) {
    engine().query(sql, values, sink);
}

void Connection::QueryCells(const QString& sql, const QStringList& values, const CellSink& sink) {
    engine().queryCells(sql, values, sink);
}

QByteArray Connection::NumberText(double value) const {
    return engine().numberText(value);
}

std::vector<std::optional<ComError>>
Connection::ExecuteTogether(const std::vector<Statement>& statements, Repeat repeat) {
    return engine().executeTogether(statements, repeat);
}
