// Crash safety: the program, run in a child process, adds, renames and deletes persons and adds
// basic information, and is killed with SIGKILL at random points, over and over. After each kill
// the file passes the engine's integrity check and holds every change the program had reported as
// done; the change it was making when killed is there whole or not at all.
#include "helpers/faults_driver.h"
#include "evaluation/pinyin.h"
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace {

// What the file holds for the user: the persons by number, and the basic information of the
// persons that are still there.
struct State {
    std::map<QString, QString> persons;                   // number -> name
    std::map<std::pair<QString, QString>, QString> infos; // (number, title) -> content

    bool operator==(const State&) const = default;

    std::string describe() const {
        std::ostringstream out;
        for (const auto& [number, name] : persons)
            out << number.toStdString() << "=" << name.toStdString() << " ";
        for (const auto& [key, content] : infos)
            out << "[" << key.first.toStdString() << "/" << key.second.toStdString() << "="
                << content.toStdString() << "] ";
        return out.str();
    }
};

// Reads the state from the file. A person row whose initials do not belong to its name was
// half-written, and is reported as such.
State readState(const support::TempDatabase& db, QString& damage) {
    State state;
    const QString rows =
        db.query("SELECT project_name || char(9) || project_content || char(9) || project_pinyin "
                 "FROM Detailed_list WHERE user_name = 'tester'");
    for (const QString& row : rows.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QStringList f = row.split(QLatin1Char('\t'));
        if (f.size() != 3 || f[2] != PinyinInitialsOfText(f[1]))
            damage += QStringLiteral("person row ") + row + QLatin1Char(' ');
        state.persons[f.value(0)] = f.value(1);
    }
    const QString infos =
        db.query("SELECT project_name || char(9) || auto_title || char(9) || auto_content "
                 "FROM Content_list WHERE user_name = 'tester'");
    for (const QString& row : infos.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QStringList f = row.split(QLatin1Char('\t'));
        // The entries of a deleted person stay until the next start clears them.
        if (state.persons.count(f.value(0)))
            state.infos[{f.value(0), f.value(1)}] = f.value(2);
    }
    return state;
}

struct Step {
    QString command;
    QString expectedBoxes; // the boxes of a change that was done
    State after;
};

// A random change that the program accepts, with the state it leads to. Numbers are never used
// twice, so no person inherits the entries of an earlier one.
Step randomStep(const State& state, std::mt19937& rng, int& nextNumber) {
    static const QString names[] = {QStringLiteral("张三"), QStringLiteral("李四"),
                                    QStringLiteral("王五"), QStringLiteral("Ann"),
                                    QStringLiteral("赵六"), QStringLiteral("钱七")};
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    Step step{{}, {}, state};
    const int kind = state.persons.empty() ? 0 : pick(10);
    if (kind < 4) {
        const QString number = QStringLiteral("%1").arg(nextNumber++, 3, 10, QLatin1Char('0'));
        const QString name = names[pick(6)];
        step.command = QStringLiteral("add\t%1\t%2").arg(number, name);
        step.expectedBoxes = QStringLiteral("登记成功!");
        step.after.persons[number] = name;
        return step;
    }
    auto person = state.persons.begin();
    std::advance(person, pick(static_cast<int>(state.persons.size())));
    const QString number = person->first;
    if (kind < 6) {
        const QString name = names[pick(6)] + QString::number(pick(100));
        step.command = QStringLiteral("rename\t%1\t%2").arg(number, name);
        step.after.persons[number] = name;
    } else if (kind < 7) {
        step.command = QStringLiteral("delete\t") + number;
        step.expectedBoxes = QStringLiteral("是否确认删除？");
        step.after.persons.erase(number);
        std::erase_if(step.after.infos, [&](const auto& e) { return e.first.first == number; });
    } else {
        const QString title = QStringLiteral("标题%1").arg(nextNumber++);
        const QString content = QStringLiteral("内容") + QString::number(pick(1000));
        step.command = QStringLiteral("info\t%1\t%2\t%3").arg(number, title, content);
        step.expectedBoxes = QStringLiteral("添加成功!");
        step.after.infos[{number, title}] = content;
    }
    return step;
}

TEST(CrashSafety, KilledAtRandomPointsKeepsEveryReportedChange) {
    constexpr int kKills = 100;
    const unsigned seed = qEnvironmentVariableIsSet("TANDEMRY_CRASH_SEED")
                              ? qEnvironmentVariableIntValue("TANDEMRY_CRASH_SEED")
                              : std::random_device{}();
    SCOPED_TRACE(testing::Message() << "TANDEMRY_CRASH_SEED=" << seed);
    std::mt19937 rng(seed);
    support::TempDatabase db;
    driver::prepareDatabase(db);
    QTemporaryDir locks;

    State state;
    int nextNumber = 1, reported = 0, madeBeforeKill = 0, notMadeBeforeKill = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(testing::Message() << "kill " << kill);
        std::optional<Step> pending;
        {
            driver::Program program(db.folder(), locks.path(), QStringLiteral("tandemry"));
            ASSERT_EQ(program.start(), "ready") << program.errors().toStdString();
            const int steps = std::uniform_int_distribution<int>(1, 8)(rng);
            for (int i = 0; i < steps; ++i) {
                Step step = randomStep(state, rng, nextNumber);
                if (i == steps - 1 && rng() % 4 != 0) {
                    // Killed while the change is on its way: anywhere from before the command is
                    // read to after the write.
                    program.send(step.command);
                    std::this_thread::sleep_for(std::chrono::microseconds(
                        std::uniform_int_distribution<int>(0, 8000)(rng)));
                    pending = std::move(step);
                    break;
                }
                ASSERT_EQ(program.command(step.command), step.expectedBoxes)
                    << step.command.toStdString();
                state = std::move(step.after);
                ++reported;
            }
            program.kill();
        }
        EXPECT_EQ(db.query("PRAGMA integrity_check"), "ok");
        QString damage;
        const State found = readState(db, damage);
        EXPECT_TRUE(damage.isEmpty()) << damage.toStdString();
        if (pending && found == pending->after && found != state) {
            ++madeBeforeKill;
            state = found; // the change was made in full before the kill
        } else if (pending) {
            ++notMadeBeforeKill;
        }
        ASSERT_EQ(found, state) << "found:    " << found.describe()
                                << "\nexpected: " << state.describe()
                                << (pending ? "\nor, with " + pending->command.toStdString() +
                                                  ": " + pending->after.describe()
                                            : std::string());
    }
    std::printf("crash safety: %d kills survived, %d changes reported and kept; of the changes "
                "on their way at a kill, %d were made in full and %d not at all\n",
                kKills, reported, madeBeforeKill, notMadeBeforeKill);
}

} // namespace
