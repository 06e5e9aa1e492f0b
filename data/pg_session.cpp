#include "data/pg_session.h"
#include "data/encoding.h"
#include <algorithm>
#include <libpq-fe.h>
#include <utility>

namespace pg {
namespace {

// The messages of a lost link, each with libpq's own reason (it names the server) at the end.
QString withReason(const QString& message, const QString& reason) {
    return reason.isEmpty() ? message
                            : message + QStringLiteral("\n（") + reason + QStringLiteral("）");
}
QString cannotConnect(const QString& reason) {
    if (refusedAsFull(reason))
        return serverFullMessage(reason);
    return withReason(QStringLiteral("连接不上数据库服务器，这次操作没有完成。\n"
                                     "请检查网络，或稍后再试。"),
                      reason);
}
QString lostAfterWriteReconnected(const QString& reason) {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，现已重新连接。\n"
                                     "最后一次修改可能已经保存，也可能没有保存：关闭本提示后，"
                                     "屏幕上的数据将按服务器重新读取，请检查最后一次修改。"),
                      reason);
}
QString lostAfterWriteServerAway(const QString& reason) {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，现在也连接不上服务器。\n"
                                     "最后一次修改可能已经保存，也可能没有保存：连接恢复后，"
                                     "请检查最后一次修改。"),
                      reason);
}

QString transactionLost(const QString& reason) {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，这次操作没有完成，"
                                     "其中的修改都没有保存。\n"
                                     "现已重新连接，关闭本提示后，屏幕上的数据将按服务器"
                                     "重新读取。"),
                      reason);
}
QString transactionLostServerAway(const QString& reason) {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，这次操作没有完成，"
                                     "其中的修改都没有保存。\n"
                                     "现在也连接不上服务器，请检查网络，或稍后再试。"),
                      reason);
}

// Whether a statement ends the transaction by committing it.
bool isCommit(const QByteArray& statement) {
    const QByteArray word = statement.trimmed().toUpper();
    return word == "COMMIT" || word == "COMMIT;" || word == "END" || word == "END;";
}

// What a statement does to the transaction block: begins one, ends one, or neither; or it runs
// only outside any transaction (VACUUM, CREATE DATABASE, ALTER SYSTEM, ...), so that nothing may
// go with it before its sync.
enum class Block { Neither, Begins, Ends, Outside };
Block blockOf(const QByteArray& statement) {
    const QList<QByteArray> words =
        statement.trimmed().toUpper().replace(';', ' ').replace('(', ' ').simplified().split(' ');
    const QByteArray& first = words.front();
    const QByteArray second = words.value(1);
    if (first == "BEGIN" || first == "START")
        return Block::Begins;
    if ((first == "COMMIT" || first == "ROLLBACK") && second == "PREPARED")
        return Block::Outside;
    if (first == "ROLLBACK" || first == "ABORT")
        return words.contains("TO") ? Block::Neither : Block::Ends; // ROLLBACK TO a savepoint
    if (first == "COMMIT" || first == "END" || (first == "PREPARE" && second == "TRANSACTION"))
        return Block::Ends;
    const bool outside =
        first == "VACUUM" || (first == "CLUSTER" && words.size() == 1) ||
        ((first == "CREATE" || first == "DROP") &&
         (second == "DATABASE" || second == "TABLESPACE" || second == "SUBSCRIPTION")) ||
        (first == "ALTER" && (second == "SYSTEM" || second == "SUBSCRIPTION")) ||
        (first == "REINDEX" && (second == "DATABASE" || second == "SYSTEM")) ||
        ((first == "CREATE" || first == "DROP" || first == "REINDEX") &&
         words.contains("CONCURRENTLY")) ||
        (first == "DISCARD" && second == "ALL");
    return outside ? Block::Outside : Block::Neither;
}

// Where the transaction's settings go beside a statement sent when a transaction is open
// (`inTransaction`) or not: with the statement that begins a transaction, and after a BEGIN, whose
// modes (an isolation level) must come before any query. A statement that runs outside any
// transaction goes alone: the settings cannot reach it.
Link::Settings settingsBeside(const QByteArray& statement, bool inTransaction) {
    if (inTransaction)
        return Link::Settings::None;
    switch (blockOf(statement)) {
    case Block::Begins:
        return Link::Settings::After;
    case Block::Outside:
        return Link::Settings::None;
    case Block::Neither:
    case Block::Ends:
        break;
    }
    return Link::Settings::Before;
}

// The statement that makes the settings hold for the transaction it runs in.
QByteArray settingsStatement(const std::vector<Session::Setting>& settings) {
    QByteArrayList calls;
    const auto quote = [](QByteArray text) { return "'" + text.replace('\'', "''") + "'"; };
    for (const Session::Setting& setting : settings)
        calls << "pg_catalog.set_config(" + quote(setting.name) + ", " + quote(setting.value) +
                     ", true)";
    return "SELECT " + calls.join(", ");
}
} // namespace

QString serverFullMessage(const QString& reason) {
    return withReason(
        QStringLiteral("数据库服务器的连接已经满了，这次操作没有完成，什么也没有改变。\n"
                       "请稍后再试；如果经常这样，请告诉数据库管理员：在服务器前设置"
                       "连接池 PgBouncer，可以让许多台电脑共用服务器的少量连接。"),
        reason);
}

Session::~Session() {
    close();
}

void Session::open(const QString& conninfo, const std::vector<Setting>& settings) {
    if (m_opened)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is open."));
    m_parameters = connectionParameters(conninfo);
    std::vector<Setting> all{{"lock_timeout", QByteArray::number(kLockWaitMs)}};
    all.insert(all.end(), settings.begin(), settings.end());
    m_link.setTransactionSettings(settingsStatement(all));
    m_link.setAnswerLimitMs(kAnswerLimitMs);
    connect();
    m_opened = true;
    m_after = AfterReconnect::Nothing;
    // The answer limit follows a tcp_user_timeout the user gave (in the string, a service or the
    // environment); the one this session adds is the kernel's share of the same bound.
    if (m_parameters.answerLimitGiven) {
        if (const QByteArray given = optionOf(m_link.get(), "tcp_user_timeout"); !given.isEmpty())
            m_link.setAnswerLimitMs(std::max(0, given.toInt()));
    }
}

void Session::connect() {
    m_link.connect(m_parameters);
}

bool Session::idle() const {
    return PQtransactionStatus(m_link.get()) == PQTRANS_IDLE;
}

void Session::close() {
    m_link.drop();
    m_opened = false;
    m_parameters = {};
}

void Session::noteReconnection(AfterReconnect after, const QString& reason) {
    if (after > m_after) {
        m_after = after;
        m_lostReason = reason;
    }
}

void Session::makeLive() {
    if (!m_opened)
        handle(); // raises: closed
    if (m_link.get()) {
        const bool inTransactionBefore = PQtransactionStatus(m_link.get()) != PQTRANS_IDLE;
        if (m_link.endedWhileIdle()) {
            // Ended while idle (the server's idle_session_timeout, a restart, a firewall that cut
            // it, noticed by the keepalives): nothing was in flight, so it is made again; the rows
            // on screen are read again, as the server may have changed meanwhile. A transaction
            // the caller began ended with it, stored nothing, and cannot go on.
            const QString reason = m_link.reason();
            m_link.drop();
            if (inTransactionBefore)
                failLost(true, reason, true, kCannotConnect);
            try {
                connect();
            } catch (const ComError& e) {
                throw Error(cannotConnect(e.description()), QString::fromLatin1(kCannotConnect));
            }
            noteReconnection(AfterReconnect::Reread, reason);
        }
    } else {
        // Lost before, and the user was told: the rows on screen are read again once it is back.
        try {
            connect();
        } catch (const ComError& e) {
            throw Error(cannotConnect(e.description()), QString::fromLatin1(kCannotConnect));
        }
        noteReconnection(AfterReconnect::Reread, QString());
    }
}

Result Session::guarded(Kind kind, const std::function<Result()>& body) {
    makeLive();
    const bool idleBefore = PQtransactionStatus(m_link.get()) == PQTRANS_IDLE;
    try {
        return body();
    } catch (const Link::Lost& lost) {
        m_link.drop();
        // A pooler that found no server connection free in time (PgBouncer's query_wait_timeout)
        // ends the connection before anything reached a server: nothing was run, whatever the
        // kind, and the next call connects again.
        if (idleBefore && refusedAsFull(lost.reason))
            throw Error(serverFullMessage(lost.reason), QString::fromLatin1(kCannotConnect));
        const bool partOfTransaction = !idleBefore && kind != Kind::Commit;
        if ((kind == Kind::Read || kind == Kind::Repeatable) && idleBefore) {
            // A link that went silent is likely down still: rather than wait again for a
            // connection now, the next call tries.
            if (lost.silent)
                throw Error(cannotConnect(lost.reason), QString::fromLatin1(kConnectionLost));
            try {
                connect();
            } catch (const ComError&) {
                throw Error(cannotConnect(lost.reason), QString::fromLatin1(kConnectionLost));
            }
            // A read repeated without a word is told with the rows read again; a repeated write
            // only asks for them, as a connection made again before a statement does.
            noteReconnection(kind == Kind::Read ? AfterReconnect::TellAndReread
                                                : AfterReconnect::Reread,
                             lost.reason);
            try {
                return body();
            } catch (const Link::Lost& again) {
                m_link.drop();
                throw Error(cannotConnect(again.reason), QString::fromLatin1(kConnectionLost));
            }
        }
        failLost(partOfTransaction, lost.reason, !lost.silent, kConnectionLost);
    }
}

void Session::failLost(bool nothingStored, const QString& reason, bool reconnect,
                       const char* sqlStateWhenAway) {
    bool back = false;
    if (reconnect) {
        try {
            connect();
            back = true;
        } catch (const ComError&) {
        }
    }
    if (!back)
        throw Error(nothingStored ? transactionLostServerAway(reason)
                                  : lostAfterWriteServerAway(reason),
                    QString::fromLatin1(sqlStateWhenAway));
    noteReconnection(AfterReconnect::Reread, reason);
    throw Error(nothingStored ? transactionLost(reason) : lostAfterWriteReconnected(reason),
                QString::fromLatin1(kConnectionLost));
}

Session::AfterReconnect Session::takeReconnection() {
    return std::exchange(m_after, AfterReconnect::Nothing);
}

QString Session::reconnectedNotice() const {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，现已重新连接，"
                                     "屏幕上的数据已按服务器重新读取。"),
                      m_lostReason);
}

namespace {
// The values in the text form libpq sends; a value with U+0000 cannot be sent.
struct BoundValues {
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    explicit BoundValues(const std::vector<Value>& values) {
        texts.reserve(values.size());
        pointers.reserve(values.size());
        for (const Value& value : values) {
            if (!value) {
                pointers.push_back(nullptr);
                continue;
            }
            // In text form a value ends at its first NUL, and the server stores none: refuse
            // rather than store a shortened text.
            if (value->contains(QChar(u'\0')))
                throw Error(QStringLiteral("文本含有空字符(U+0000),数据库服务器无法保存。"));
            texts.push_back(text::toStorage(*value));
            pointers.push_back(texts.back().constData());
        }
    }
    // Sends `statement` with these values; valid while both live.
    Link::Sender sender(const QByteArray& statement) const {
        return [this, &statement](PGconn* conn) {
            return PQsendQueryParams(conn, statement.constData(), static_cast<int>(pointers.size()),
                                     nullptr, pointers.data(), nullptr, nullptr, 0);
        };
    }
};
} // namespace

Result Session::execute(const QString& sql, const std::vector<Value>& values) {
    const QByteArray statement = text::toStorage(sql);
    return run(isCommit(statement) ? Kind::Commit : Kind::Write, statement, values);
}

Result Session::read(const QString& sql, const std::vector<Value>& values) {
    return run(Kind::Read, text::toStorage(sql), values);
}

Result Session::run(Kind kind, const QByteArray& statement, const std::vector<Value>& values) {
    const BoundValues bound(values);
    return guarded(kind, [&] {
        return m_link.exchange(bound.sender(statement), settingsBeside(statement, !idle()));
    });
}

std::vector<Answer> Session::runTogether(Kind kind, const std::vector<Statement>& statements) {
    std::vector<Answer> answers(statements.size());
    // A statement whose values cannot be sent fails on its own; the others go.
    std::vector<QByteArray> texts;
    std::vector<BoundValues> bound;
    std::vector<size_t> sent;
    texts.reserve(statements.size());
    bound.reserve(statements.size());
    for (size_t i = 0; i < statements.size(); ++i) {
        try {
            bound.emplace_back(statements[i].values);
        } catch (const Error& e) {
            answers[i].failure = e;
            continue;
        }
        texts.push_back(text::toStorage(statements[i].sql));
        sent.push_back(i);
    }
    if (sent.empty())
        return answers;
    std::vector<Link::Sender> senders;
    for (size_t s = 0; s < sent.size(); ++s)
        senders.push_back(bound[s].sender(texts[s]));
    std::vector<Answer> received;
    guarded(kind, [&] {
        // Each statement is its own transaction unless one of them began a transaction block:
        // the settings go with each that begins a transaction.
        std::vector<Link::Settings> settings;
        bool inTransaction = !idle();
        for (const QByteArray& text : texts) {
            settings.push_back(settingsBeside(text, inTransaction));
            if (const Block block = blockOf(text); block == Block::Begins)
                inTransaction = true;
            else if (block == Block::Ends)
                inTransaction = false;
        }
        received = m_link.exchangeTogether(senders, settings);
        return Result();
    });
    for (size_t s = 0; s < sent.size(); ++s)
        answers[sent[s]] = std::move(received[s]);
    return answers;
}

std::vector<Answer> Session::executeTogether(const std::vector<Statement>& statements) {
    return runTogether(Kind::Write, statements);
}

std::vector<Answer> Session::readTogether(const std::vector<Statement>& statements) {
    return runTogether(Kind::Read, statements);
}

std::vector<Answer> Session::repeatTogether(const std::vector<Statement>& statements) {
    return runTogether(Kind::Repeatable, statements);
}

Result Session::executeReadOnly(const QString& sql, const std::vector<Value>& values,
                                int timeoutMs) {
    // statement_timeout = 0 would mean no limit at all.
    const QString limit =
        QStringLiteral("SET LOCAL statement_timeout = %1").arg(std::max(1, timeoutMs));
    // One round trip for the transaction, its limit, the statement and the end: a COMMIT after a
    // failure ends the transaction rolled back, so nothing is left open whatever fails.
    std::vector<Answer> answers = readTogether({{QStringLiteral("BEGIN READ ONLY"), {}},
                                                {limit, {}},
                                                {sql, values},
                                                {QStringLiteral("COMMIT"), {}}});
    for (Answer& answer : answers) {
        if (answer.failure) {
            rollbackQuietly();
            throw *answer.failure;
        }
    }
    return std::move(answers[2].result);
}

void Session::executeScript(const char* sql) {
    guarded(Kind::Write, [&] {
        // Statements in one text run in one transaction (until a COMMIT among them): the
        // settings go first in that text.
        const QByteArray text = idle() && blockOf(sql) != Block::Outside
                                    ? m_link.transactionSettings() + ";\n" + QByteArray(sql)
                                    : QByteArray(sql);
        return m_link.exchange(
            [&text](PGconn* conn) { return PQsendQuery(conn, text.constData()); });
    });
}

bool Session::inTransaction() const {
    return m_link.get() && PQtransactionStatus(m_link.get()) != PQTRANS_IDLE &&
           PQtransactionStatus(m_link.get()) != PQTRANS_UNKNOWN;
}

bool Session::transactionFailed() const {
    return m_link.get() && PQtransactionStatus(m_link.get()) == PQTRANS_INERROR;
}

void Session::rollbackQuietly() noexcept {
    if (!inTransaction())
        return;
    try {
        m_link.exchange([](PGconn* conn) { return PQsendQuery(conn, "ROLLBACK"); });
    } catch (const Link::Lost&) {
        m_link.drop(); // the server ends the transaction with the connection
    } catch (...) {
    }
}

QString Session::serverEncoding() const {
    return trimmed(PQparameterStatus(handle(), "server_encoding"));
}

QString Session::databaseName() const {
    return trimmed(PQdb(handle()));
}

QString Session::serverHost() const {
    return trimmed(PQhost(handle()));
}

} // namespace pg
