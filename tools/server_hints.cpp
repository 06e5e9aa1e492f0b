/*
 * Builds the text the tools print for a failed server request: the server's own message, then
 * hints on what to check, each added only when the error or the state of the password file points
 * to it. A role outside the members' group is answered first and alone.
 */
#include "server_hints.h"
#include "data/pg_password_file.h"
#include "l10n/terminal.h"

namespace {
struct ServerHints {
    TANDEMRY_TERMINAL_TEXTS(ServerHints)
};
} // namespace

namespace tools {

QString explained(const QString& conninfo, const pg::Error& error) {
    // This text replaces the server's message instead of following it. Both names go into one arg
    // call, so a role name that itself contains %2 is not substituted again.
    if (!error.outsiderRole.isEmpty())
        return ServerHints::tr(
                   "role %1 is not a member of %2, the group of the notebook's members, "
                   "and may read none of its rows; an administrator admits it with "
                   "GRANT %2 TO %1.")
            .arg(error.outsiderRole, error.membersGroup);
    QString text = error.message();
    if (!error.certificateHost.isEmpty())
        text += ServerHints::tr("\nCheck that the CA certificate this computer checks the server's "
                                "certificate against (~/.postgresql/root.crt, or the file "
                                "sslrootcert= names) is the one that signed it, and that the "
                                "server's certificate names the host connected to, %1.")
                    .arg(error.certificateHost);
    // A file libpq passed over may hold the line: then its mode is what to mend.
    const QString file = pg::passwordFile(conninfo);
    const std::optional<unsigned> mode = pg::passedOverPasswordFileMode(file);
    if (!error.passwordLineWanted.isEmpty() && !mode)
        text += ServerHints::tr("\nThe password file %1 holds no password for this connection: add "
                                "the line %2:PASSWORD to it (readable by you only: chmod 600).")
                    .arg(file, error.passwordLineWanted);
    // A set mode rules out the hint above, so at most one hint on the password file appears. This
    // one also needs the connection itself to have failed. Mode 0640 prints in octal as 0640.
    if (mode && error.sqlState() == QLatin1String(pg::kCannotConnect))
        text += ServerHints::tr("\nThe password file %1 has the mode %2, so that the group or "
                                "others may use it, and was not read: chmod 600 %1 mends it.")
                    .arg(file, QString::asprintf("%04o", *mode));
    return text;
}

} // namespace tools
