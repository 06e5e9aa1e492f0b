// The table of targets from the output (--benchmark_out, JSON) of the runs of tandemry-bench.
#include "report.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

// One benchmark as the report needs it: times already in milliseconds, with the raw JSON entry
// kept so that counters particular to one benchmark can be read later by name.
struct Result {
    double ms = 0;
    double peakMiB = 0;
    double fileMiB = 0;
    QJsonObject run; // the whole entry, for its counters
    // A counter the run does not hold reads as 0 and raises no error, so `name` must match the key
    // in the JSON exactly.
    double counter(const char* name) const { return run[QLatin1String(name)].toDouble(); }
};

// Maps each benchmark of one output file to its figures. An unreadable file throws; a file that is
// not valid JSON gives an empty map, which shows up later as a missing result in find().
std::map<QString, Result> loadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QJsonArray runs =
        QJsonDocument::fromJson(file.readAll()).object()["benchmarks"].toArray();
    std::map<QString, Result> results;
    for (const QJsonValue& value : runs) {
        const QJsonObject run = value.toObject();
        // Of repeated runs, the median stands for the benchmark.
        if (run["run_type"].toString() == QLatin1String("aggregate") &&
            run["aggregate_name"].toString() != QLatin1String("median"))
            continue;
        // One failed benchmark stops the whole report: the exception reaches printReport, which
        // prints the message and returns 2, so no target is judged on a run that broke off.
        if (run["error_occurred"].toBool())
            throw std::runtime_error(path.toStdString() + ": " +
                                     run["name"].toString().toStdString() +
                                     " failed: " + run["error_message"].toString().toStdString());
        const QString unit = run["time_unit"].toString();
        // Brings every time to milliseconds: 2500 us * 1e-3 is 2.5 ms. Any other unit, or none, is
        // taken as milliseconds already.
        const double scale = unit == QLatin1String("ns")   ? 1e-6
                             : unit == QLatin1String("us") ? 1e-3
                             : unit == QLatin1String("s")  ? 1e3
                                                           : 1.0;
        // The key is run_name, which the repetitions and their aggregates share, while name
        // carries a suffix such as "_median" on an aggregate. A later entry replaces an earlier
        // one under the same key, so the median, written after the single repetitions, is what
        // remains.
        results[run["run_name"].toString(run["name"].toString())] = {
            run["real_time"].toDouble() * scale, run["peak_MiB"].toDouble(),
            run["file_MiB"].toDouble(), run};
    }
    return results;
}

// Takes its own copy because it sorts. An even count averages the middle two: 10, 12, 20, 30 gives
// 16. The list must not be empty, or the index n / 2 - 1 would wrap around; load() passes at least
// one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `paths`: one output, or the outputs of several rounds separated by commas. Of several rounds,
// a benchmark's fastest round stands for it, with that round's counters (this machine's speed
// changes by up to half for a minute or more at a time, and a slower machine only ever adds
// time), and its median peak memory.
std::map<QString, Result> load(const QString& paths) {
    // Collects the runs of each benchmark over the files. A name gets in only together with a run,
    // so no list here is empty, and a benchmark absent from some round is judged on the rounds
    // that have it.
    std::map<QString, std::vector<Result>> rounds;
    for (const QString& path : paths.split(QLatin1Char(',')))
        for (const auto& [name, result] : loadFile(path))
            rounds[name].push_back(result);
    std::map<QString, Result> results;
    for (const auto& [name, runs] : rounds) {
        std::vector<double> peak;
        for (const Result& run : runs)
            peak.push_back(run.peakMiB);
        // A copy, so that its peak can be replaced while the time and the counters stay those of
        // one round. Rounds of 12 ms with 80 MiB, 10 ms with 90 MiB and 11 ms with 70 MiB become
        // 10 ms with 80 MiB.
        Result fastest = *std::min_element(
            runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.ms < b.ms; });
        // Only this field becomes the median; counter("peak_MiB") on the result would still give
        // the fastest round's value.
        fastest.peakMiB = median(peak);
        results[name] = fastest;
    }
    return results;
}

// The run named `name` (its options such as "/manual_time" follow after a "/").
const Result& find(const std::map<QString, Result>& results, const QString& name) {
    // The slash in the prefix keeps "select_person" from matching "select_person_again". If
    // several keys match, the first in the map's order is returned. The reference points into
    // `results`, so the map must outlive it.
    for (const auto& [key, result] : results) {
        if (key == name || key.startsWith(name + QLatin1Char('/')))
            return result;
    }
    throw std::runtime_error("no result for " + name.toStdString());
}

// Prints one line per target and counts the misses, from which printReport takes its last line and
// return value.
struct Table {
    int failed = 0;
    void row(const char* what, double measured, double budget, const char* unit) {
        // Reaching the budget exactly still passes. A measured value that is not a number compares
        // false and so counts as a miss.
        const bool pass = measured <= budget;
        failed += !pass;
        // The column widths match those of the heading printed before the first row, so change
        // both together. A budget of 0 prints a ratio of 0.00 instead of dividing by zero.
        std::printf("%-58s %10.2f %10.2f %-4s %6.2f  %s\n", what, measured, budget, unit,
                    budget > 0 ? measured / budget : 0.0, pass ? "PASS" : "FAIL");
    }
};

} // namespace

// Prints the reference figures first and the judged targets after them. Besides 0 and 1 it returns
// 2 when a file cannot be read, a benchmark reported an error or a result is missing.
int printReport(const QString& largeJson, const QString& x4Json, const QString& wideJson,
                const QString& x16Json, const QString& serverJson) {
    try {
        // All five sets are loaded before anything is printed, so an unreadable file leaves no
        // half-printed report. The maps live to the end of the try block, as the lambdas and
        // references below require.
        const auto large = load(largeJson);
        const auto x4 = load(x4Json);
        const auto wide = load(wideJson);
        const auto x16 = load(x16Json);
        const auto server = load(serverJson);
        const auto ms = [&large](const char* name) { return find(large, QLatin1String(name)).ms; };
        // The three start-ups of one run, side by side.
        const auto startup = [&large](const char* counter) {
            return find(large, QStringLiteral("startup")).counter(counter);
        };
        const auto serverMs = [&server](const char* name) {
            return find(server, QLatin1String(name)).ms;
        };
        std::printf("\nEngine reference on the large notebook (ms): Detailed_list %.2f, "
                    "Content_list %.2f, Score_table %.2f, parameter_talbe %.3f, one write %.2f\n\n",
                    ms("engine/Detailed_list"), ms("engine/Content_list"), ms("engine/Score_table"),
                    ms("engine/parameter_talbe"), ms("engine/write"));
        std::printf("Start-up (ms): empty Qt dialog %.2f, Qt dialog with one line of Chinese text "
                    "%.2f, the program's login dialog %.2f\n\n",
                    startup("minimal_ms"), startup("text_ms"), startup("login_ms"));
        // The server's reference: what the server itself spends on the user's rows.
        const double userRows = serverMs("server/Detailed_list") + serverMs("server/Content_list") +
                                serverMs("server/Score_table");
        std::printf("The large notebook on a PostgreSQL server: reading the user's rows through "
                    "libpq (ms): Detailed_list %.2f, Content_list %.2f, Score_table %.2f, "
                    "together %.2f\n\n",
                    serverMs("server/Detailed_list"), serverMs("server/Content_list"),
                    serverMs("server/Score_table"), userRows);
        // Each operation on the file and on the server, and the server's time against both.
        std::printf("%-20s %10s %10s %12s %12s\n", "operation", "file ms", "server ms",
                    "server/file", "server/rows");
        // These rows are for information only and are not counted as targets. With 20 ms for the
        // user's rows, a server login of 30 ms shows 1.50 in the last column.
        for (const char* name :
             {"login", "select_person", "select_person_again", "query", "add_strength"}) {
            std::printf("%-20s %10.2f %10.2f %12.2f %12.2f\n", name, ms(name), serverMs(name),
                        serverMs(name) / ms(name), serverMs(name) / userRows);
        }
        // The overview on each size, beside the engine's run of its statement.
        struct Size {
            const char* name;
            const std::map<QString, Result>* results;
        };
        // The order matters: the targets below take sizes[0] as the baseline and sizes[1] and
        // sizes[2] as the larger notebooks.
        const Size sizes[] = {{"large", &large}, {"x4", &x4}, {"x16", &x16}};
        const auto overview = [](const Size& size, const char* name) -> const Result& {
            return find(*size.results, QLatin1String(name));
        };
        const auto persons = [&overview](const Size& size) {
            return overview(size, "overview/open").counter("persons");
        };
        const auto usPerPerson = [&](const Size& size) {
            // Milliseconds times 1000 over the person count: 60 ms for 12,000 persons is 5 us
            // each.
            return 1e3 * overview(size, "overview/open").ms / persons(size);
        };
        std::printf("\nThe overview (ms; per person in microseconds and bytes):\n");
        std::printf("%-9s %8s %12s %9s %7s %11s %14s %14s %9s\n", "notebook", "persons",
                    "engine ms", "open ms", "ratio", "us/person", "kept B/person", "peak B/person",
                    "xlsx ms");
        for (const Size& size : sizes) {
            const Result& open = overview(size, "overview/open");
            const double engine = overview(size, "engine/person_figures").ms;
            std::printf("%-9s %8.0f %12.2f %9.2f %7.2f %11.2f %14.0f %14.0f %9.2f\n", size.name,
                        persons(size), engine, open.ms, open.ms / engine, usPerPerson(size),
                        open.counter("kept_B_per_person"), open.counter("peak_B_per_person"),
                        overview(size, "overview/xlsx").ms);
        }
        std::printf("On the server (large): the statement through libpq %.2f ms, the overview "
                    "opened %.2f ms\n",
                    serverMs("server/person_figures"), serverMs("overview/open"));
        std::printf("\n");
        std::printf("%-58s %10s %10s %-4s %6s  %s\n", "target", "measured", "budget", "", "ratio",
                    "");
        Table t;
        // Budgets are mostly multiples of a reference measured along with the operation, not fixed
        // times. If the four table reads took 40, 30, 25 and 5 ms, the login would have 0.25 * 100
        // = 25 ms.
        t.row("login to workspace shown <= 0.25 x engine, four tables", ms("login"),
              0.25 * (ms("engine/Detailed_list") + ms("engine/Content_list") +
                      ms("engine/Score_table") + ms("engine/parameter_talbe")),
              "ms");
        t.row("selecting a person <= 0.2 x engine, Content+Score", ms("select_person"),
              0.2 * (ms("engine/Content_list") + ms("engine/Score_table")), "ms");
        t.row("the query \"zs\" <= 0.2 x engine, Detailed_list", ms("query"),
              0.2 * ms("engine/Detailed_list"), "ms");
        t.row("adding a strength <= 0.2 x engine, Score_table + write", ms("add_strength"),
              0.2 * (ms("engine/Score_table") + ms("engine/write")), "ms");
        // Both figures are counters of the same startup entry, so they come from the same round
        // even when several rounds were given.
        t.row("start-up to login shown <= 1.3 x Qt dialog with text", startup("login_ms"),
              1.3 * startup("text_ms"), "ms");
        // The session's peak above an empty Qt dialog's: what the program's own work holds.
        const auto above = [](const std::map<QString, Result>& results) {
            // The session's peak is the median over the rounds, while the empty dialog's is a
            // counter and so belongs to the fastest startup round. Each set passed in must hold
            // both benchmarks.
            return find(results, QStringLiteral("session")).peakMiB -
                   find(results, QStringLiteral("startup")).counter("minimal_peak_MiB");
        };
        t.row("peak memory above minimal Qt <= 0.25 x file size", above(large),
              0.25 * find(large, QStringLiteral("session")).fileMiB, "MiB");
        // "About four times": a tenth over four still counts, for the noise of one run.
        for (const char* name :
             {"login", "select_person", "query", "add_strength", "compute", "export"}) {
            const std::string what = std::string("x4 size: ") + name + " <= about 4 x large";
            // If the large notebook takes 10 ms, the budget here is 44 ms.
            t.row(what.c_str(), find(x4, QLatin1String(name)).ms, 4.4 * ms(name), "ms");
        }
        // Forty users with the large notebook's data each: a user's cost is that of the large one.
        for (const char* name :
             {"login", "select_person", "query", "add_strength", "compute", "export"}) {
            const std::string what = std::string("wide (40 users): ") + name + " <= 1.25 x large";
            t.row(what.c_str(), find(wide, QLatin1String(name)).ms, 1.25 * ms(name), "ms");
        }
        t.row("wide (40 users): peak memory above Qt <= 1.25 x large", above(wide),
              1.25 * above(large), "MiB");
        t.row("server: login to workspace shown <= 2 x the user's rows read", serverMs("login"),
              2 * userRows, "ms");
        for (const Size& size : sizes) {
            const std::string what =
                std::string(size.name) + ": overview opened <= 1.5 x engine, person figures";
            t.row(what.c_str(), overview(size, "overview/open").ms,
                  1.5 * overview(size, "engine/person_figures").ms, "ms");
        }
        // Linear: a person costs at most half as much again as on the large notebook.
        for (const Size& size : {sizes[1], sizes[2]}) {
            const std::string what =
                std::string(size.name) + ": overview opened, per person <= 1.5 x large";
            // With 5 us per person on the large notebook, each larger one may take up to 7.5 us.
            t.row(what.c_str(), usPerPerson(size), 1.5 * usPerPerson(sizes[0]), "us");
        }
        // The peak bounds what the window keeps.
        for (const Size& size : sizes) {
            const std::string what =
                std::string(size.name) + ": overview peak memory above workspace <= 2 KiB/person";
            t.row(what.c_str(), overview(size, "overview/open").counter("peak_B_per_person"), 2048,
                  "B");
        }
        // A fixed limit in milliseconds, unlike the ratios above, so it depends on the speed of
        // the machine.
        t.row("x16: overview exported to .xlsx <= 2 s", overview(sizes[2], "overview/xlsx").ms,
              2000, "ms");
        // A roster of 10,000 persons with 40,000 entries, from the click to the persons listed.
        for (const char* format : {"xlsx", "csv"}) {
            const std::string name = std::string("roster/") + format;
            // The joined string is a temporary that lives until row() has returned, so its c_str()
            // stays valid while the line is printed.
            t.row(("large: roster of 10,000 imported from ." + std::string(format) + " <= 3 s")
                      .c_str(),
                  ms(name.c_str()), 3000, "ms");
            t.row(("server: roster of 10,000 imported from ." + std::string(format) + " <= 3 s")
                      .c_str(),
                  serverMs(name.c_str()), 3000, "ms");
            t.row(("large: ." + std::string(format) +
                   " import's peak memory above workspace <= 4 KiB/row")
                      .c_str(),
                  find(large, QString::fromStdString(name)).counter("peak_B_per_row"), 4096, "B");
        }
        std::printf("\n%s: %d of the targets missed\n", t.failed ? "FAIL" : "PASS", t.failed);
        return t.failed ? 1 : 0;
    } catch (const std::exception& e) {
        // What was printed before the exception stays on standard output; the reason goes to
        // standard error.
        std::fprintf(stderr, "tandemry-bench --report: %s\n", e.what());
        return 2;
    }
}

} // namespace bench
