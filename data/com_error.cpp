/*
 * Words a failure for the user and recognises a lost or unreachable server by its SQLSTATE alone.
 */
#include "data/com_error.h"

QString ComError::message() const {
    QString text = m_description;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (!text.isEmpty())
        return text;
    // The offset prints in decimal: 0x80040E21 without a description reads "IDispatch error
    // #3105".
    if (m_code >= 0x80040200u && m_code <= 0x8004FFFFu)
        return QStringLiteral("IDispatch error #%1").arg(m_code - 0x80040200u);
    return QStringLiteral("Unknown error 0x") + QString::number(m_code, 16).toUpper();
}

bool isConnectionFailure(const ComError& error) {
    return error.sqlState() == QLatin1String(sqlstate::kConnectionLost) ||
           error.sqlState() == QLatin1String(sqlstate::kCannotConnect);
}
