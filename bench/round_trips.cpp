#include "round_trips.h"
#include "app/app.h"
#include "data/pg_engine.h"
#include "data/pg_session.h"
#include "driving.h"
#include "helpers/fault_proxy.h"
#include "helpers/pg_cluster.h"
#include "rosters.h"
#include "server.h"
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Runs of each action at each latency; the median counts.
constexpr int kRepetitions = 5;
// The proxy's latency each way on the slow link: 50 ms per round trip.
constexpr int kDelayMs = 25;
constexpr double kRoundTripMs = 2.0 * kDelayMs;
// The whole run stops when it has taken longer (each run of an action waits on the server for
// at most its answer limit, so a stuck step cannot keep it long past this).
constexpr std::chrono::minutes kRunLimit{10};

// A run that could not be made as the user makes it: the measurement stops there.
struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fails with `what` and the texts of the boxes the program showed meanwhile, which say why.
[[noreturn]] void fail(const std::string& what) {
    std::string text = what;
    for (const ui::testing::BoxRecord& box : ui::testing::boxes())
        text += " [" + box.text.toStdString() + "]";
    throw Failed(text);
}

// One run of an action: from the user's click until the screen that followed, and the round
// trips the session counted meanwhile.
struct Run {
    double ms = 0;
    long long counted = 0;
};

double msOf(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

template <class T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Action {
    const char* name;
    int target; // round trips at most
    // Made before the action's first run (not timed).
    std::function<void()> setUp;
    // The n-th run (0 .. 2 * kRepetitions - 1): prepares what the user prepares, times the click
    // and checks the screen that followed.
    std::function<Run(int n)> run;
    std::vector<Run> fast, slow; // without latency, and at kDelayMs each way
};

class RoundTrips {
public:
    RoundTrips(CTandemryApp& app, tests::FaultProxy& proxy) : m_app(app), m_proxy(proxy) {}

    // Runs every action and prints the table; true when every target is met.
    bool measure() {
        m_started = Clock::now();
        std::vector<Action> actions = makeActions();
        for (Action& action : actions) {
            std::fprintf(stderr, "Timing %s...\n", action.name);
            if (action.setUp)
                action.setUp();
            // Without latency and with it in turn, so both are measured over the same stretch
            // of the machine's speed.
            for (int i = 0; i < kRepetitions; ++i) {
                for (const bool slow : {false, true}) {
                    if (Clock::now() - m_started > kRunLimit)
                        throw Failed("the run took longer than its limit");
                    m_proxy.setDelay(slow ? kDelayMs : 0);
                    ui::testing::clearBoxes();
                    Run run;
                    try {
                        run = action.run(2 * i + (slow ? 1 : 0));
                    } catch (const std::exception& e) {
                        throw Failed(std::string(action.name) + ": " + e.what());
                    }
                    (slow ? action.slow : action.fast).push_back(run);
                }
            }
            m_proxy.setDelay(0);
        }
        m_workspace.reset();
        return print(actions);
    }

private:
    pg::Session& session() const {
        return m_app.m_session.m_pConnection->engineAs<PgEngine>().session();
    }

    // Times `click` between two counts of the session's round trips.
    template <class F> Run timed(F&& click) const {
        const long long before = session().roundTrips();
        const auto start = Clock::now();
        click();
        const auto end = Clock::now();
        return Run{msOf(end - start), session().roundTrips() - before};
    }

    CDetailDlg& workspace() {
        if (!m_workspace)
            m_workspace = showWorkspace(m_app.m_session);
        return *m_workspace;
    }

    // The row of the strengths list whose content is `content`, or -1.
    static int strengthRow(CDetailDlg& dlg, const QString& content) {
        ui::ListView* list = dlg.strengthList();
        for (int row = 0; row < list->GetItemCount(); ++row) {
            if (list->GetItemText(row, 1) == content)
                return row;
        }
        return -1;
    }

    static QString addedContent(int n) { return QStringLiteral("往返%1").arg(n); }

    std::vector<Action> makeActions() {
        std::vector<Action> actions;
        // The login dialog's own start (its users and parameters) is before the click.
        actions.push_back({"login",
                           4,
                           [this] {
                               m_login = std::make_unique<CLoginDlg>(m_app.m_session);
                               m_login->OnInitDialog();
                               m_login->show();
                           },
                           [this](int) {
                               const long long before = session().roundTrips();
                               long long atShown = before;
                               const LoginRun login =
                                   timeLogin(*m_login, [&] { atShown = session().roundTrips(); });
                               if (!login.shown || login.listed == 0)
                                   fail("the workspace was not shown with its persons");
                               return Run{msOf(login.took), atShown - before};
                           },
                           {},
                           {}});
        // A workspace of its own whose recordsets hold only what its start read; each run clicks
        // a person it has not visited.
        actions.push_back({"first visit",
                           1,
                           [this] {
                               m_login->hide();
                               m_listed = workspace().personList()->GetItemCount();
                               if (m_listed < 2 * kRepetitions)
                                   fail("too few persons listed");
                           },
                           [this](int n) {
                               CDetailDlg& dlg = workspace();
                               ui::ListView* list = dlg.personList();
                               const int count = list->GetItemCount();
                               const int row = (7 + n * (count / (2 * kRepetitions))) % count;
                               const QPoint at = rowPoint(list, row);
                               const Run run = timed([&] { clickRow(list, row, at); });
                               if (dlg.basicInfoList()->GetItemCount() == 0)
                                   fail("the person's basic information was not listed");
                               return run;
                           },
                           {},
                           {}});
        actions.push_back({"query",
                           1,
                           [this] { workspace().SetDlgItemText(idc::Query, benchQuery()); },
                           [this](int) {
                               CDetailDlg& dlg = workspace();
                               const Run run = timed([&] { click(dlg, idc::RunQuery); });
                               // Its persons, not the full list the first run starts from.
                               const int listed = dlg.personList()->GetItemCount();
                               if (listed == 0 || listed >= m_listed)
                                   fail("the query did not list its persons");
                               return run;
                           },
                           {},
                           {}});
        // On a person of its own, whose strengths the runs add, change and delete again.
        actions.push_back({"add",
                           2,
                           [this] {
                               CDetailDlg& dlg = workspace();
                               dlg.SetDlgItemText(idc::Query, QString());
                               dlg.OnCommand(idc::ReadPersons);
                               const int row = dlg.personList()->GetItemCount() / 4;
                               clickRow(dlg.personList(), row, rowPoint(dlg.personList(), row));
                           },
                           [this](int n) {
                               CDetailDlg& dlg = workspace();
                               dlg.SetDlgItemText(idc::StrengthContent, addedContent(n));
                               dlg.SetDlgItemText(idc::StrengthScore, QStringLiteral("5"));
                               const Run run = timed([&] { click(dlg, idc::AddStrength); });
                               if (strengthRow(dlg, addedContent(n)) < 0)
                                   fail("the strength added was not listed");
                               return run;
                           },
                           {},
                           {}});
        actions.push_back({"modify",
                           2,
                           {},
                           [this](int n) {
                               CDetailDlg& dlg = workspace();
                               ui::ListView* list = dlg.strengthList();
                               const int row = strengthRow(dlg, addedContent(n));
                               if (row < 0)
                                   fail("the strength to modify is not listed");
                               clickRow(list, row, rowPoint(list, row));
                               dlg.SetDlgItemText(idc::StrengthScore, QStringLiteral("7"));
                               const Run run = timed([&] { click(dlg, idc::ModifyStrength); });
                               const int changed = strengthRow(dlg, addedContent(n));
                               if (changed < 0 ||
                                   list->GetItemText(changed, 2) != QStringLiteral("7"))
                                   fail("the strength's new score was not listed");
                               return run;
                           },
                           {},
                           {}});
        // A double-click on the row, its question answered Yes.
        actions.push_back({"delete",
                           2,
                           {},
                           [this](int n) {
                               CDetailDlg& dlg = workspace();
                               ui::ListView* list = dlg.strengthList();
                               const int row = strengthRow(dlg, addedContent(n));
                               if (row < 0)
                                   fail("the strength to delete is not listed");
                               const QPoint at = rowPoint(list, row);
                               ui::testing::setNextAnswer(ui::IDYES);
                               const Run run = timed([&] {
                                   QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                                   QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                               });
                               if (strengthRow(dlg, addedContent(n)) >= 0)
                                   fail("the strength deleted is still listed");
                               return run;
                           },
                           {},
                           {}});
        actions.push_back({"formula",
                           1,
                           [this] { workspace().SetDlgItemText(idc::Formula, benchFormula()); },
                           [this](int) {
                               CDetailDlg& dlg = workspace();
                               dlg.SetDlgItemText(idc::FinalScore, QString());
                               const Run run = timed([&] { click(dlg, idc::Compute); });
                               if (!dlg.GetDlgItemText(idc::FinalScore).contains(QLatin1Char('.')))
                                   fail("no score computed");
                               return run;
                           },
                           {},
                           {}});
        // Every person listed and the overview's formula entered; each run makes the window anew,
        // as the first click of a session does, and waits until it is filled and its chart drawn.
        actions.push_back({"overview",
                           2,
                           [this] {
                               CDetailDlg& dlg = workspace();
                               dlg.SetDlgItemText(idc::Query, QString());
                               dlg.OnCommand(idc::ReadPersons);
                               dlg.SetDlgItemText(idc::Formula, benchOverviewFormula());
                           },
                           [this](int) {
                               CDetailDlg& dlg = workspace();
                               closeOverview(dlg);
                               COverviewDlg* overview = nullptr;
                               const Run run = timed([&] { overview = openOverview(dlg); });
                               if (!overview || overview->model()->rowCount() != m_listed)
                                   fail("the overview was not filled with every person");
                               return run;
                           },
                           {},
                           {}});
        // A roster of 10,000 persons brought in from its workbook as the dialog proposes it, until
        // the workspace lists every person again; its persons are taken out before each run (not
        // timed). Its rows go in batches of 1,000 persons with their entries: ten round trips.
        // Beside them: the numbers the user has, read for the preview and again at the import
        // (2), the transaction's begin and end (2), the two tables read again and the 12,000
        // persons listed from them in blocks (4).
        actions.push_back({"roster",
                           kRosterPersons / 1000 + 8,
                           [this] { rosterFile(m_rosters.path(), QStringLiteral("xlsx")); },
                           [this](int) {
                               CDetailDlg& dlg = workspace();
                               removeRosterPersons(*m_app.m_session.m_pConnection);
                               dlg.OnCommand(idc::ReadPersons);
                               const QString path =
                                   rosterFile(m_rosters.path(), QStringLiteral("xlsx"));
                               qsizetype imported = 0;
                               const Run run = timed([&] { imported = importRoster(dlg, path); });
                               if (imported != kRosterPersons)
                                   fail("the roster's persons were not all imported");
                               return run;
                           },
                           {},
                           {}});
        return actions;
    }

    static bool print(const std::vector<Action>& actions) {
        std::printf("\nRound trips on a team notebook: each action from the click until the "
                    "screen that followed,\nthe median of %d runs on a link without latency and "
                    "of %d with %.0f ms per round trip.\n\n",
                    kRepetitions, kRepetitions, kRoundTripMs);
        std::printf("%-12s %10s %16s %12s %8s %7s\n", "action", "ms at 0", "ms at 50 ms RTT",
                    "round trips", "counted", "target");
        bool passed = true;
        for (const Action& action : actions) {
            std::vector<double> fast, slow;
            std::vector<long long> counted;
            for (const Run& run : action.fast) {
                fast.push_back(run.ms);
                counted.push_back(run.counted);
            }
            for (const Run& run : action.slow) {
                slow.push_back(run.ms);
                counted.push_back(run.counted);
            }
            const double t0 = median(fast), t50 = median(slow);
            const long measured = std::lround((t50 - t0) / kRoundTripMs);
            const auto [least, most] = std::minmax_element(counted.begin(), counted.end());
            // The count is the same in every run unless a run did something the others did not
            // (a connection made again): the range is shown then.
            const std::string count = *least == *most
                                          ? std::to_string(*least)
                                          : std::to_string(*least) + "-" + std::to_string(*most);
            const bool pass = measured <= action.target;
            passed = passed && pass;
            std::printf("%-12s %10.1f %16.1f %12ld %8s %7s  %s\n", action.name, t0, t50, measured,
                        count.c_str(), ("<= " + std::to_string(action.target)).c_str(),
                        pass ? "PASS" : "FAIL");
        }
        std::printf("\nround trips = round((ms at 50 ms RTT - ms at 0) / 50); counted: the "
                    "session's own count over the action.\n");
        std::fflush(stdout);
        return passed;
    }

    CTandemryApp& m_app;
    QTemporaryDir m_rosters; // the rosters the import reads
    tests::FaultProxy& m_proxy;
    std::unique_ptr<CLoginDlg> m_login;
    std::unique_ptr<CDetailDlg> m_workspace;
    int m_listed = 0; // the workspace's persons, all of them
    Clock::time_point m_started;
};

} // namespace

int runRoundTrips(const QString& file, int argc, char** argv) {
    QString database;
    try {
        serverNotebook(file, &database);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tandemry-bench: %s\n", e.what());
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    ui::testing::enable();
    int status = 2;
    try {
        // Declared before the program's session, so that it outlives the connection through it.
        tests::FaultProxy proxy(tests::pgCluster());
        CTandemryApp app;
        try {
            app.m_session.m_pConnection.CreateInstance();
            app.m_session.m_pConnection->Open(proxy.conninfo(database));
            RoundTrips bench(app, proxy);
            status = bench.measure() ? 0 : 1;
        } catch (const ComError& e) {
            std::fprintf(stderr, "tandemry-bench: %s\n", qPrintable(e.message()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tandemry-bench: %s\n", e.what());
        }
        app.ExitInstance();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tandemry-bench: %s\n", e.what());
    }
    return status;
}

} // namespace bench
