// The formula path on any text, as the compute button takes it: the byte checks, then the
// statement, then its evaluation on an in-memory database with the five tables. The engine's
// authorizer watches every action the statement asks for: a validated formula may only ever make
// the database run that one SELECT on the parameter table. The score the overview computes
// without the database must be the one the database's answer reads as, or none where it gives
// none. Read once for many persons, a formula with placeholders scores as the formula substituted
// with each person's values.
#include "data/connection.h"
#include "data/encoding.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/sqlite_engine.h"
#include "evaluation/detail_variables.h"
#include "evaluation/formula_check.h"
#include "evaluation/formula_value.h"
#include "fuzz_check.h"
#include <cstdint>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <stdexcept>

namespace {

int selects = 0;

int authorize(void*, int action, const char* what, const char*, const char*, const char*) {
    switch (action) {
    case SQLITE_SELECT:
        ++selects;
        return SQLITE_OK;
    case SQLITE_READ: // a column read; only the parameter table is in the statement
        if (what && std::strcmp(what, schema::params::table) == 0)
            return SQLITE_OK;
        break;
    default:
        break;
    }
    std::fprintf(stderr, "the formula asked the database for action %d on %s\n", action,
                 what ? what : "-");
    std::abort();
}

// One database for the whole run, as the program has one connection: the five tables and the
// parameter row that the statement reads.
Connection& database() {
    static Connection* connection = [] {
        auto* c = new Connection;
        c->Open(QStringLiteral(":memory:"));
        const int rc = sqlite3_exec(c->engineAs<SqliteEngine>().handle(), schema::kCreateTables,
                                    nullptr, nullptr, nullptr);
        FUZZ_CHECK(rc == SQLITE_OK);
        c->Execute(QStringLiteral("INSERT INTO parameter_talbe VALUES "
                                  "('0','0','a','b','c','1','0','p')"));
        return c;
    }();
    return *connection;
}

// The formula read once and scored for persons of various values (negative totals among them)
// against the formula substituted for each of them.
void checkReadOnce(const QString& formula) {
    const NumberPrinter print = [](double value) { return database().NumberText(value); };
    const PersonFormula once(formula, false, print);
    DetailVariables values;
    const std::int64_t totals[][2] = {
        {0, 0}, {1, -1}, {37, -12}, {std::numeric_limits<std::int64_t>::min(), 9}};
    for (const auto& [f1, f2] : totals) {
        values.nF1 = f1;
        values.nF2 = f2;
        values.nH1 = static_cast<std::int32_t>(f2 & 0xFF);
        values.nH2 = 1;
        values.nH3 = static_cast<std::int32_t>(f1 & 0x7);
        values.nH4 = 10;
        const FormulaScore scored = once.score(values);
        const FormulaScore substituted =
            EvaluateFormula(SubstitutePlaceholders(formula, values), false, print);
        FUZZ_CHECK(scored.noScore == substituted.noScore);
        FUZZ_CHECK(scored.fault == substituted.fault);
        FUZZ_CHECK(scored.score.has_value() == substituted.score.has_value());
        if (scored.score)
            FUZZ_CHECK(std::memcmp(&*scored.score, &*substituted.score, sizeof(double)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString formula =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkReadOnce(formula);
    if (CheckFormulaBytes(text::toCodePage(formula)) != FormulaFault::None)
        return 0;

    // What the checks let through consists of admitted characters only.
    QString statement;
    try {
        statement = schema::formulaStatement(formula);
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(!"a checked formula was refused by the statement builder");
    }

    Connection& connection = database();
    selects = 0;
    sqlite3_set_authorizer(connection.engineAs<SqliteEngine>().handle(), authorize, nullptr);
    const FormulaScore computed = EvaluateFormula(
        formula, false, [&connection](double value) { return connection.NumberText(value); });
    try {
        Recordset rs;
        rs.Open(statement, connection);
        // A SELECT that compiled was authorized as exactly one.
        FUZZ_CHECK(selects == 1);
        FUZZ_CHECK(rs.RecordCount() == 1);
        FieldValue answer;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            answer = rs.GetCollect(QString::fromLatin1(schema::kComputedColumn));
        const std::optional<double> score = answer ? ScoreOfAnswer(*answer) : std::nullopt;
        FUZZ_CHECK(score.has_value() == computed.score.has_value());
        if (score)
            FUZZ_CHECK(ScoreText(*score) == ScoreText(*computed.score));
    } catch (const ComError& e) {
        // A formula the engine cannot read ("1+", "{1}") is reported to the user; that is fine.
        // Nor can the overview score it, unless the engine gave up on its depth alone.
        if (!e.message().contains(QLatin1String("stack overflow")) &&
            !e.message().contains(QLatin1String("too large")))
            FUZZ_CHECK(computed.noScore == NoScore::NotEvaluable);
    }
    sqlite3_set_authorizer(connection.engineAs<SqliteEngine>().handle(), nullptr, nullptr);
    FUZZ_CHECK(selects <= 1);
    return 0;
}
