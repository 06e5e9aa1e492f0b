// tandemry-bench: times the real dialogs on a large notebook, as the user drives them, beside the
// database engine's own cost of reading the tables they walk.
//
//   tandemry-bench --notebook=FILE [benchmark options]   runs the benchmarks on a copy of FILE
//   tandemry-bench --server=FILE [benchmark options]     runs the session's benchmarks on FILE
//                                                        copied into a private PostgreSQL server
//   tandemry-bench --server=FILE --round-trips           times each action on FILE copied into a
//                                                        private server, without latency and
//                                                        through a link of 50 ms per round trip,
//                                                        and counts its round trips
//   tandemry-bench --server=FILE --desktops=N [--seconds=S] [--pooler] [--members] [--pace=P]
//                                                        a department's day: N sessions at once
//                                                        (default 50) for S seconds (default 60)
//                                                        on a fresh notebook (FILE is not read);
//                                                        with --pooler a school's day through
//                                                        PgBouncer; --members on a notebook with
//                                                        members; --pace: seconds between a
//                                                        desktop's actions (default 1.75)
//   tandemry-bench --report LARGE.json X4.json WIDE.json X16.json SERVER.json
//                                                        prints the targets from five runs' output
//                                                        (each NAME.json may be several rounds',
//                                                        separated by commas)
//
// Every benchmark reports its time per operation and the peak memory (resident set) while it ran.
#include "app/app.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include "data/sqlite_engine.h"
#include "deptday.h"
#include "driving.h"
#include "login/login_dialog.h"
#include "overview/overview_dialog.h"
#include "overview/overview_export.h"
#include "probe.h"
#include "report.h"
#include "rosters.h"
#include "round_trips.h"
#include "server.h"
#include "ui/testing.h"
#include "workspace/detail_dialog.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <libpq-fe.h>
#include <malloc.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Context {
    QString folder; // the working copy's folder
    QString file;   // the working copy, or the server notebook's connection string
    QString probe;  // tandemry-bench-probe
    // The program's application object, its session and its two dialogs.
    CTandemryApp app;
    std::unique_ptr<CLoginDlg> login;
    std::unique_ptr<CDetailDlg> workspace;
    // The reference's own connection, opened as the program opens its one.
    Connection engineConnection;
    sqlite3* engine = nullptr;
    // On a server, the reference's own session, opened as the program opens its one.
    pg::Session server;
    int exportCount = 0;
    int addCount = 0;
};
Context ctx;

// ---- Peak memory --------------------------------------------------------------------------

// The peak resident set starts again from the present one (Linux: clear_refs 5).
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMiB() {
    return static_cast<double>(bench::peakKiB()) / 1024.0;
}

// Times one run of `action` for a manual-time benchmark.
template <class F> void timed(benchmark::State& state, F&& action) {
    const auto start = Clock::now();
    action();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

// Runs the benchmark body with the peak memory measured from its start.
template <class F> void measured(benchmark::State& state, F&& body) {
    resetPeak();
    body();
    state.counters["peak_MiB"] = peakMiB();
}

// ---- The user's actions -------------------------------------------------------------------

using bench::click;
using bench::clickRow;
using bench::closeOverview;
using bench::rowPoint;

CDetailDlg& workspace() {
    if (!ctx.workspace)
        ctx.workspace = bench::showWorkspace(ctx.app.m_session);
    return *ctx.workspace;
}

// The full person list with the person at `fraction` of it selected.
void selectPersonAt(CDetailDlg& dlg, double fraction) {
    if (dlg.personList()->GetItemCount() < 1000)
        dlg.OnCommand(idc::ReadPersons);
    const int row = static_cast<int>(dlg.personList()->GetItemCount() * fraction);
    clickRow(dlg.personList(), row, rowPoint(dlg.personList(), row));
}

// The person computed and exported, whose entries stay as generated.
void selectMiddlePerson(CDetailDlg& dlg) {
    selectPersonAt(dlg, 0.5);
}

// ---- The dialogs --------------------------------------------------------------------------

// Login to the workspace shown: the click on the login button until the workspace is on the
// screen with its person list (clean-up, the four recordsets, the list).
void BM_Login(benchmark::State& state) {
    measured(state, [&] {
        ctx.workspace.reset(); // one workspace at a time
        CLoginDlg& login = *ctx.login;
        login.show();
        for (auto _ : state) {
            const bench::LoginRun run = bench::timeLogin(login);
            state.SetIterationTime(std::chrono::duration<double>(run.took).count());
            if (run.listed == 0 || !run.shown)
                state.SkipWithError("the workspace was not shown with its persons");
        }
        login.hide();
    });
}

// Selecting persons not visited before: each repetition starts on a workspace of its own, whose
// recordsets hold only what its start read, and clicks distinct persons, so each click reads the
// person's rows (997 is prime to the list's length: kFirstVisits rows, none twice).
constexpr int kFirstVisits = 400;

void BM_SelectPerson(benchmark::State& state) {
    measured(state, [&] {
        ctx.workspace.reset();
        CDetailDlg& dlg = workspace();
        ui::ListView* list = dlg.personList();
        int row = 7;
        for (auto _ : state) {
            row = (row + 997) % list->GetItemCount();
            const QPoint at = rowPoint(list, row);
            timed(state, [&] { clickRow(list, row, at); });
            if (dlg.basicInfoList()->GetItemCount() == 0)
                state.SkipWithError("no basic information listed");
        }
    });
}

// Selecting again a person visited before in the session: the rows are held.
void BM_SelectPersonAgain(benchmark::State& state) {
    measured(state, [&] {
        CDetailDlg& dlg = workspace();
        dlg.OnCommand(idc::ReadPersons);
        ui::ListView* list = dlg.personList();
        constexpr int kVisited = 20;
        const auto rowOf = [list](int i) { return (7 + 997 * i) % list->GetItemCount(); };
        for (int i = 0; i < kVisited; ++i)
            clickRow(list, rowOf(i), rowPoint(list, rowOf(i)));
        int i = 0;
        for (auto _ : state) {
            const int row = rowOf(i++ % kVisited);
            const QPoint at = rowPoint(list, row);
            timed(state, [&] { clickRow(list, row, at); });
        }
    });
}

void BM_Query(benchmark::State& state) {
    measured(state, [&] {
        CDetailDlg& dlg = workspace();
        dlg.SetDlgItemText(idc::Query, bench::benchQuery());
        for (auto _ : state)
            timed(state, [&] { click(dlg, idc::RunQuery); });
        state.counters["listed"] = dlg.personList()->GetItemCount();
        dlg.SetDlgItemText(idc::Query, QString());
        dlg.OnCommand(idc::ReadPersons);
    });
}

void BM_AddStrength(benchmark::State& state) {
    measured(state, [&] {
        CDetailDlg& dlg = workspace();
        // A person of its own: the strengths added, as many as the runs, would otherwise make
        // the export's record longer by however many runs came before it.
        selectPersonAt(dlg, 0.25);
        for (auto _ : state) {
            dlg.SetDlgItemText(idc::StrengthContent,
                               QStringLiteral("新的优点%1").arg(++ctx.addCount));
            dlg.SetDlgItemText(idc::StrengthScore, QStringLiteral("5"));
            const int before = dlg.strengthList()->GetItemCount();
            timed(state, [&] { click(dlg, idc::AddStrength); });
            if (dlg.strengthList()->GetItemCount() != before + 1)
                state.SkipWithError("the strength was not listed");
            ui::testing::clearBoxes();
        }
    });
}

void BM_Compute(benchmark::State& state) {
    measured(state, [&] {
        CDetailDlg& dlg = workspace();
        selectMiddlePerson(dlg);
        dlg.SetDlgItemText(idc::Formula, bench::benchFormula());
        for (auto _ : state)
            timed(state, [&] { click(dlg, idc::Compute); });
        if (!dlg.GetDlgItemText(idc::FinalScore).contains(QLatin1Char('.')))
            state.SkipWithError("no score computed");
    });
}

void BM_Export(benchmark::State& state) {
    measured(state, [&] {
        CDetailDlg& dlg = workspace();
        selectMiddlePerson(dlg);
        const QString path = QDir(ctx.folder).filePath(QStringLiteral("export.txt"));
        for (auto _ : state) {
            ui::testing::setNextFileName(path);
            timed(state, [&] { click(dlg, idc::Export); });
            ui::testing::clearBoxes();
        }
        if (QFileInfo(path).size() == 0)
            state.SkipWithError("nothing exported");
    });
}

// ---- The overview -------------------------------------------------------------------------

// The workspace with every person listed and the overview's formula entered, its overview window
// closed.
CDetailDlg& overviewWorkspace() {
    CDetailDlg& dlg = workspace();
    closeOverview(dlg);
    dlg.SetDlgItemText(idc::Query, QString());
    dlg.OnCommand(idc::ReadPersons);
    dlg.SetDlgItemText(idc::Formula, bench::benchOverviewFormula());
    ui::testing::clearBoxes();
    return dlg;
}

// Opening the overview: the click on the workspace's button until the window is shown with every
// person's row and its chart drawn. Each run makes the window anew, as the first click of a
// session does (the window of the run before is closed and let go first, untimed). The memory is
// the resident set above the workspace's, per person: `kept_B_per_person` once the window is
// filled, `peak_B_per_person` the highest on the way. The allocator gives its free memory back to
// the system before each run, so that what the run needs is counted, not taken from what an
// earlier run let go.
void BM_OverviewOpen(benchmark::State& state) {
    measured(state, [&] {
        CDetailDlg& dlg = overviewWorkspace();
        const int persons = dlg.personList()->GetItemCount();
        double kept = 0, peak = 0;
        for (auto _ : state) {
            closeOverview(dlg);
            ::malloc_trim(0);
            const long before = bench::residentKiB();
            resetPeak();
            COverviewDlg* overview = nullptr;
            timed(state, [&] { overview = bench::openOverview(dlg); });
            const long after = bench::residentKiB(), highest = bench::peakKiB();
            if (!overview || overview->model()->rowCount() != persons) {
                state.SkipWithError("the overview was not filled with every person");
                break;
            }
            kept = std::max(kept, 1024.0 * static_cast<double>(after - before) / persons);
            peak = std::max(peak, 1024.0 * static_cast<double>(highest - before) / persons);
        }
        state.counters["persons"] = persons;
        state.counters["kept_B_per_person"] = kept;
        state.counters["peak_B_per_person"] = peak;
        closeOverview(dlg);
    });
}

// The overview's whole table written to an .xlsx workbook, as its export button writes it (the
// save dialog and the box that follows left out).
void BM_OverviewXlsx(benchmark::State& state) {
    measured(state, [&] {
        CDetailDlg& dlg = overviewWorkspace();
        COverviewDlg* overview = bench::openOverview(dlg);
        if (!overview) {
            state.SkipWithError("the overview was not opened");
            return;
        }
        const QString path = QDir(ctx.folder).filePath(QStringLiteral("人员总览.xlsx"));
        for (auto _ : state) {
            WriteResult result;
            timed(state, [&] {
                result = WriteXlsx(path, overview->shownTable(), QStringLiteral("人员总览"),
                                   [](qsizetype) { return true; });
            });
            if (result.outcome != WriteResult::Written) {
                state.SkipWithError(qPrintable(result.error));
                break;
            }
        }
        state.counters["persons"] = overview->model()->rowCount();
        state.counters["file_MiB"] = static_cast<double>(QFileInfo(path).size()) / (1 << 20);
        closeOverview(dlg);
    });
}

// ---- The roster's import ------------------------------------------------------------------

// Importing a roster from the workspace: the click on its import button, the roster chosen in the
// file dialog, read and planned by the import dialog and imported as proposed, until the
// workspace lists every person again. The memory is the resident set above the workspace's at
// its highest on the way, per roster row.
void BM_RosterImport(benchmark::State& state, const char* extension) {
    measured(state, [&] {
        CDetailDlg& dlg = workspace();
        closeOverview(dlg);
        const QString path = bench::rosterFile(ctx.folder, QString::fromLatin1(extension));
        double peak = 0;
        qsizetype imported = 0;
        for (auto _ : state) {
            bench::removeRosterPersons(*ctx.app.m_session.m_pConnection);
            dlg.OnCommand(idc::ReadPersons);
            ::malloc_trim(0);
            const long before = bench::residentKiB();
            resetPeak();
            timed(state, [&] { imported = bench::importRoster(dlg, path); });
            ui::testing::clearBoxes();
            peak = std::max(peak, 1024.0 * static_cast<double>(bench::peakKiB() - before) /
                                      bench::kRosterPersons);
            if (imported != bench::kRosterPersons) {
                state.SkipWithError("the roster's persons were not all imported");
                break;
            }
        }
        bench::removeRosterPersons(*ctx.app.m_session.m_pConnection);
        dlg.OnCommand(idc::ReadPersons);
        state.counters["persons"] = static_cast<double>(imported);
        state.counters["peak_B_per_row"] = peak;
    });
}

// ---- Processes of their own ---------------------------------------------------------------

struct ProbeRun {
    double shownSeconds = 0;
    double peakMiB = 0;
};

// Starts the probe in the notebook's folder; the time until it reports its dialog shown, and its
// peak memory once it has ended.
ProbeRun runProbe(const char* mode) {
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string probe = ctx.probe.toStdString();
    const std::string folder = ctx.folder.toStdString();
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode), nullptr};
    const std::string oldDir = QDir::currentPath().toStdString();
    if (::chdir(folder.c_str()) != 0)
        throw std::runtime_error("chdir");
    pid_t pid = 0;
    const auto start = Clock::now();
    const int rc = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ);
    if (::chdir(oldDir.c_str()) != 0)
        throw std::runtime_error("chdir");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0)
        throw std::runtime_error("cannot start the probe");
    ProbeRun run;
    char byte = 0;
    const bool shown = ::read(out[0], &byte, 1) == 1 && byte == bench::kShownByte;
    run.shownSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The rest is the probe's own peak in KiB, written as it ends.
    std::string peak;
    char chunk[64];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        peak.append(chunk, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!shown || peak.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the probe failed: ") + mode);
    run.peakMiB = std::stod(peak) / 1024.0;
    return run;
}

void probeBenchmark(benchmark::State& state, const char* mode) {
    double peak = 0;
    try {
        for (auto _ : state) {
            const ProbeRun run = runProbe(mode);
            state.SetIterationTime(run.shownSeconds);
            peak = std::max(peak, run.peakMiB);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = static_cast<double>(QFileInfo(ctx.file).size()) / (1 << 20);
}

// The three start-ups side by side: each run starts the empty Qt dialog, the Qt dialog with text
// and the program, in an order that turns from run to run, so the three are compared at the
// machine's speed of the same second. The run's time is the program's; the three means are
// counters (ms), and the empty dialog's peak memory is the floor of the session's.
void BM_Startups(benchmark::State& state) {
    static const char* const kModes[] = {"minimal", "text", "login"};
    double sum[3] = {}, minimalPeak = 0;
    int turn = 0;
    try {
        for (auto _ : state) {
            double login = 0;
            for (int i = 0; i < 3; ++i) {
                const int mode = (turn + i) % 3;
                const ProbeRun run = runProbe(kModes[mode]);
                sum[mode] += run.shownSeconds * 1e3;
                if (mode == 0)
                    minimalPeak = std::max(minimalPeak, run.peakMiB);
                if (mode == 2)
                    login = run.shownSeconds;
            }
            ++turn;
            state.SetIterationTime(login);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    const auto mean = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["minimal_ms"] = mean(sum[0]);
    state.counters["text_ms"] = mean(sum[1]);
    state.counters["login_ms"] = mean(sum[2]);
    state.counters["minimal_peak_MiB"] = minimalPeak;
}

// A whole session in a process of its own: its peak memory is the program's on this notebook.
void BM_Session(benchmark::State& state) {
    probeBenchmark(state, "session");
}

// ---- The reference: the engine alone -------------------------------------------------------

// Steps every row of `st` and reads every column as text; the rows read.
std::int64_t readEveryRow(sqlite3_stmt* st) {
    const int columns = sqlite3_column_count(st);
    std::size_t bytes = 0;
    std::int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
        }
        ++rows;
    }
    benchmark::DoNotOptimize(bytes);
    return rows;
}

void BM_EngineRead(benchmark::State& state, const char* sql) {
    measured(state, [&] {
        std::int64_t rows = 0;
        for (auto _ : state) {
            timed(state, [&] {
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(ctx.engine, sql, -1, &st, nullptr);
                rows += readEveryRow(st);
                sqlite3_finalize(st);
            });
        }
        state.counters["rows"] =
            static_cast<double>(rows) / static_cast<double>(state.iterations());
    });
}

// The overview's statement for the benchmark user: each person's counts and totals of the three
// lists (prepare, bind the user, step every row, read every column as text).
void BM_EngineFigures(benchmark::State& state) {
    measured(state, [&] {
        const QByteArray user = bench::benchUser().toUtf8();
        std::int64_t rows = 0;
        for (auto _ : state) {
            timed(state, [&] {
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(ctx.engine, schema::kSelectPersonFigures, -1, &st, nullptr);
                sqlite3_bind_text(st, 1, user.constData(), static_cast<int>(user.size()),
                                  SQLITE_STATIC);
                rows += readEveryRow(st);
                sqlite3_finalize(st);
            });
        }
        state.counters["rows"] =
            static_cast<double>(rows) / static_cast<double>(state.iterations());
    });
}

// One write: a row added to Score_table on its own, as the program stores a strength.
void BM_EngineWrite(benchmark::State& state) {
    measured(state, [&] {
        for (auto _ : state) {
            timed(state, [&] {
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(
                    ctx.engine,
                    "INSERT INTO Score_table (Character_Content, Character_Score, "
                    "user_name, project_name, Good_or_bad) VALUES (?1, ?2, ?3, ?4, ?5)",
                    -1, &st, nullptr);
                sqlite3_bind_text(st, 1, "写入", -1, SQLITE_STATIC);
                sqlite3_bind_int(st, 2, 5);
                sqlite3_bind_text(st, 3, "bench-engine", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 4, "P000001", -1, SQLITE_STATIC);
                sqlite3_bind_int(st, 5, 1);
                sqlite3_step(st);
                sqlite3_finalize(st);
            });
        }
        sqlite3_exec(ctx.engine, "DELETE FROM Score_table WHERE user_name = 'bench-engine'",
                     nullptr, nullptr, nullptr);
    });
}

// The reference on a server: PostgreSQL's own cost, through libpq, of reading the user's rows of
// one table in key order with every column as text (send, receive every row, read every value).
void BM_ServerRead(benchmark::State& state, const char* sql) {
    measured(state, [&] {
        const QByteArray user = bench::benchUser().toUtf8();
        const char* values[] = {user.constData()};
        std::int64_t rows = 0;
        for (auto _ : state) {
            bool failed = false;
            timed(state, [&] {
                PGresult* result =
                    PQexecParams(ctx.server.handle(), sql, 1, nullptr, values, nullptr, nullptr, 0);
                failed = PQresultStatus(result) != PGRES_TUPLES_OK;
                const int count = PQntuples(result), columns = PQnfields(result);
                std::size_t bytes = 0;
                for (int row = 0; row < count; ++row) {
                    for (int c = 0; c < columns; ++c) {
                        benchmark::DoNotOptimize(PQgetvalue(result, row, c));
                        bytes += static_cast<std::size_t>(PQgetlength(result, row, c));
                    }
                }
                rows += count;
                PQclear(result);
                benchmark::DoNotOptimize(bytes);
            });
            if (failed) {
                state.SkipWithError(PQerrorMessage(ctx.server.handle()));
                break;
            }
        }
        state.counters["rows"] =
            static_cast<double>(rows) / static_cast<double>(state.iterations());
    });
}

// On a server, the reference and the session's benchmarks; on a file, every benchmark.
void registerAll(bool onServer) {
    const auto unit = [](benchmark::internal::Benchmark* b) {
        return b->Unit(benchmark::kMillisecond)->UseManualTime();
    };
    if (onServer) {
        unit(benchmark::RegisterBenchmark(
            "server/Detailed_list", BM_ServerRead,
            "SELECT * FROM Detailed_list WHERE user_name = $1 ORDER BY serial_number"));
        unit(benchmark::RegisterBenchmark(
            "server/Content_list", BM_ServerRead,
            "SELECT * FROM Content_list WHERE user_name = $1 ORDER BY Automatic_numbering"));
        unit(benchmark::RegisterBenchmark(
            "server/Score_table", BM_ServerRead,
            "SELECT * FROM Score_table WHERE user_name = $1 ORDER BY Auto_Snumber"));
        // The overview's statement, its parameter written as the server writes it.
        static const std::string figures = QString::fromLatin1(schema::kSelectPersonFigures)
                                               .replace(QLatin1String("?1"), QLatin1String("$1"))
                                               .toStdString();
        unit(benchmark::RegisterBenchmark("server/person_figures", BM_ServerRead, figures.c_str()));
    } else {
        unit(benchmark::RegisterBenchmark("engine/Detailed_list", BM_EngineRead,
                                          "SELECT * FROM Detailed_list ORDER BY serial_number"));
        unit(benchmark::RegisterBenchmark(
            "engine/Content_list", BM_EngineRead,
            "SELECT * FROM Content_list ORDER BY Automatic_numbering"));
        unit(benchmark::RegisterBenchmark("engine/Score_table", BM_EngineRead,
                                          "SELECT * FROM Score_table ORDER BY Auto_Snumber"));
        unit(benchmark::RegisterBenchmark("engine/parameter_talbe", BM_EngineRead,
                                          "SELECT * FROM parameter_talbe"));
        // Several runs even where one takes a second (the first warms the caches).
        unit(benchmark::RegisterBenchmark("engine/person_figures", BM_EngineFigures))->MinTime(3.0);
        unit(benchmark::RegisterBenchmark("engine/write", BM_EngineWrite));
        // A start-up moves by a fifth from one process to the next on a quiet machine: enough of
        // them that the means settle.
        unit(benchmark::RegisterBenchmark("startup", BM_Startups))->Iterations(15);
        unit(benchmark::RegisterBenchmark("session", BM_Session))->Iterations(1);
    }
    // A login takes long: a few of them, so that one slow run does not decide.
    unit(benchmark::RegisterBenchmark("login", BM_Login))->MinTime(3.0);
    unit(benchmark::RegisterBenchmark("select_person", BM_SelectPerson))->Iterations(kFirstVisits);
    unit(benchmark::RegisterBenchmark("select_person_again", BM_SelectPersonAgain));
    unit(benchmark::RegisterBenchmark("query", BM_Query));
    unit(benchmark::RegisterBenchmark("add_strength", BM_AddStrength));
    unit(benchmark::RegisterBenchmark("overview/open", BM_OverviewOpen))->MinTime(3.0);
    unit(benchmark::RegisterBenchmark("roster/xlsx", BM_RosterImport, "xlsx"))->Iterations(3);
    unit(benchmark::RegisterBenchmark("roster/csv", BM_RosterImport, "csv"))->Iterations(3);
    if (!onServer) {
        unit(benchmark::RegisterBenchmark("compute", BM_Compute));
        unit(benchmark::RegisterBenchmark("export", BM_Export));
        unit(benchmark::RegisterBenchmark("overview/xlsx", BM_OverviewXlsx))->MinTime(3.0);
    }
}

int usage() {
    std::fprintf(stderr, "usage: tandemry-bench --notebook=FILE [benchmark options]\n"
                         "       tandemry-bench --server=FILE [benchmark options]\n"
                         "       tandemry-bench --server=FILE --round-trips\n"
                         "       tandemry-bench --server=FILE --desktops=N [--seconds=S] "
                         "[--pooler] [--members] [--pace=SECONDS]\n"
                         "       tandemry-bench --report LARGE.json X4.json WIDE.json X16.json "
                         "SERVER.json\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--report")
        return bench::printReport(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                  QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]),
                                  QString::fromLocal8Bit(argv[6]));
    QString notebook;
    bool onServer = false;
    bool roundTrips = false;
    std::optional<bench::DayOptions> day;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--notebook=", 0) == 0) {
            notebook = QString::fromLocal8Bit(arg.substr(11).c_str());
        } else if (arg.rfind("--server=", 0) == 0) {
            notebook = QString::fromLocal8Bit(arg.substr(9).c_str());
            onServer = true;
        } else if (arg == "--round-trips") {
            roundTrips = true;
        } else if (arg.rfind("--desktops=", 0) == 0 || arg.rfind("--seconds=", 0) == 0) {
            if (!day)
                day.emplace();
            const bool desktops = arg[2] == 'd';
            (desktops ? day->desktops : day->seconds) =
                std::atoi(arg.substr(desktops ? 11 : 10).c_str());
        } else if (arg.rfind("--pace=", 0) == 0) {
            if (!day)
                day.emplace();
            day->pace = std::atof(arg.substr(7).c_str());
        } else if (arg == "--pooler" || arg == "--members") {
            if (!day)
                day.emplace();
            (arg == "--pooler" ? day->pooler : day->members) = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (notebook.isEmpty() || !QFileInfo::exists(notebook) || ((day || roundTrips) && !onServer) ||
        (day && roundTrips))
        return usage();
    // The day makes its own notebook and cluster, and needs no window.
    if (day)
        return bench::runDepartmentDay(*day);
    // The round trips make their own copy of FILE, cluster, proxy and window.
    if (roundTrips)
        return bench::runRoundTrips(notebook, argc, argv);
    // The benchmarks add and change rows: they work on a copy, in a server made for this run (it
    // ends with this process) or in a temporary folder. The server starts before Qt's threads.
    if (onServer) {
        try {
            ctx.file = bench::serverNotebook(notebook);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tandemry-bench: %s\n", e.what());
            return 1;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ui::testing::enable();

    QTemporaryDir dir;
    ctx.folder = dir.path();
    ctx.probe = QDir(QCoreApplication::applicationDirPath())
                    .filePath(QStringLiteral("tandemry-bench-probe"));
    if (!onServer) {
        ctx.file = QDir(ctx.folder).filePath(QStringLiteral("Book_library.mdb"));
        if (!QFile::copy(notebook, ctx.file))
            return usage();
        // The copy's hundreds of MiB are on the disk before anything is timed: written back
        // during the benchmarks, they would slow the ones that write (an export's rename waits
        // for the disk) by the notebook's size, not by anything the program does.
        ::sync();
    }
    try {
        if (onServer) {
            ctx.server.open(ctx.file);
        } else {
            ctx.engineConnection.Open(ctx.file);
            ctx.engine = ctx.engineConnection.engineAs<SqliteEngine>().handle();
        }
        ctx.app.m_session.m_pConnection.CreateInstance();
        ctx.app.m_session.m_pConnection->Open(ctx.file);
    } catch (const ComError& e) {
        std::fprintf(stderr, "tandemry-bench: cannot open the notebook: %s\n",
                     qPrintable(e.message()));
        return 1;
    }
    ctx.login = std::make_unique<CLoginDlg>(ctx.app.m_session);
    ctx.login->OnInitDialog(); // lists the users and loads the parameters

    registerAll(onServer);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    ctx.workspace.reset();
    ctx.login.reset();
    ctx.app.ExitInstance();
    ctx.engineConnection.Close();
    ctx.server.close();
    return 0;
}
