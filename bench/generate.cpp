// tandemry-bench-generate FOLDER SCALE [USERS]: writes a large notebook, FOLDER/Book_library.mdb,
// with the tables tandemry-newdb creates. USERS users (10 unless given), each with 2,000 × SCALE
// persons; per person 20 basic information entries, 10 strengths and 10 weaknesses. A SCALE above 1
// holds the persons of SCALE 1 that many times over, under other numbers. The users' rows are
// entered one user after the other, and each user's data does not depend on USERS, so more users
// give a larger file with the same data per user. The same arguments give the same notebook.
#include "data/encoding.h"
#include "data/schema.h"
#include "evaluation/pinyin.h"
#include "login/password.h"
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kDefaultUsers = 10;
constexpr int kPersonsPerScale = 2000;
constexpr int kBasicInfo = 20;
constexpr int kScored = 10;

// Common surnames and given-name characters, all GB2312, so every name has pinyin initials.
const QString kSurnames = QStringLiteral("张王李赵刘陈杨黄周吴徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯"
                                         "邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任"
                                         "沈姚卢姜崔钟谭陆汪范金石廖贾夏韦方白邹孟熊秦邱江尹薛段雷"
                                         "侯龙史陶黎贺顾毛郝龚邵万钱严武戴莫孔向汤");
const QString kGiven = QStringLiteral("伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华建国玉文辉"
                                      "波宇浩然子轩梓涵一诺欣怡思远晨曦佳琪"
                                      "俊志海燕春梅红飞鹏云峰琳雪松晓东亮婷雨欢乐天成新");
const QString kWords = QStringLiteral("认真负责团结同事学习能力强工作积极主动沟通清楚按时完成任务细"
                                      "心耐心有创新精神善于总结经验乐于助人");

struct Db {
    sqlite3* db = nullptr;
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "tandemry-bench-generate: %s\n", error ? error : "?");
            std::exit(1);
        }
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "tandemry-bench-generate: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        return st;
    }
    void run(sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "tandemry-bench-generate: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(st);
    }
};

void bindText(sqlite3_stmt* st, int index, const QString& value) {
    const QByteArray utf8 = text::toStorage(value);
    sqlite3_bind_text(st, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

int main(int argc, char** argv) {
    const int users = argc == 4 ? std::atoi(argv[3]) : kDefaultUsers;
    if (argc < 3 || argc > 4 || std::atoi(argv[2]) < 1 || users < 1 || users > 99) {
        std::fprintf(stderr, "usage: tandemry-bench-generate FOLDER SCALE [USERS]\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/" + schema::kDatabaseFile;
    const int persons = kPersonsPerScale * std::atoi(argv[2]);
    ::unlink(path.c_str());
    Db d;
    if (sqlite3_open(path.c_str(), &d.db) != SQLITE_OK) {
        std::fprintf(stderr, "tandemry-bench-generate: cannot create %s\n", path.c_str());
        return 1;
    }
    d.exec("PRAGMA journal_mode=OFF");
    d.exec("PRAGMA synchronous=OFF");
    d.exec("BEGIN");
    d.exec(schema::kCreateTables);
    d.exec("INSERT INTO parameter_talbe VALUES ('0','无','基本信息','优点','缺点','无','0',"
           "'Hollowick')");

    sqlite3_stmt* user = d.prepare("INSERT INTO Users_table VALUES (?1, ?2)");
    sqlite3_stmt* person = d.prepare("INSERT INTO Detailed_list (project_name, project_content, "
                                     "project_pinyin, user_name) VALUES (?1, ?2, ?3, ?4)");
    sqlite3_stmt* content = d.prepare("INSERT INTO Content_list (auto_title, auto_content, "
                                      "user_name, project_name) VALUES (?1, ?2, ?3, ?4)");
    sqlite3_stmt* score =
        d.prepare("INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
                  "project_name, Good_or_bad) VALUES (?1, ?2, ?3, ?4, ?5)");

    std::mt19937 random;
    const auto pick = [&random](const QString& from, int count) {
        QString s;
        for (int i = 0; i < count; ++i)
            s += from[static_cast<qsizetype>(random() % from.size())];
        return s;
    };
    const QString password = EncodePassword(QStringLiteral("pw"));
    for (int u = 1; u <= users; ++u) {
        const QString userName = QStringLiteral("用户%1").arg(u, 2, 10, QLatin1Char('0'));
        bindText(user, 1, userName);
        bindText(user, 2, password);
        d.run(user);
        for (int p = 1; p <= persons; ++p) {
            // A larger scale repeats the user's first 2,000 persons and their entries under other
            // numbers, so that what a query finds grows with the scale exactly.
            random.seed(20240610u + static_cast<unsigned>(u * kPersonsPerScale) +
                        static_cast<unsigned>((p - 1) % kPersonsPerScale));
            const QString number = QStringLiteral("P%1").arg(p, 6, 10, QLatin1Char('0'));
            const QString name =
                pick(kSurnames, 1) + pick(kGiven, 1 + static_cast<int>(random() % 2));
            bindText(person, 1, number);
            bindText(person, 2, name);
            bindText(person, 3, PinyinInitialsOfText(name));
            bindText(person, 4, userName);
            d.run(person);
            for (int i = 1; i <= kBasicInfo; ++i) {
                bindText(content, 1, QStringLiteral("标题%1").arg(i));
                bindText(content, 2, pick(kWords, 8 + static_cast<int>(random() % 12)));
                bindText(content, 3, userName);
                bindText(content, 4, number);
                d.run(content);
            }
            for (const int marker : {1, 0}) {
                for (int i = 1; i <= kScored; ++i) {
                    bindText(score, 1,
                             (marker ? QStringLiteral("优点%1") : QStringLiteral("缺点%1")).arg(i) +
                                 pick(kWords, 4));
                    sqlite3_bind_int(score, 2, static_cast<int>(random() % 100) + 1);
                    bindText(score, 3, userName);
                    bindText(score, 4, number);
                    sqlite3_bind_int(score, 5, marker);
                    d.run(score);
                }
            }
        }
    }
    for (sqlite3_stmt* st : {user, person, content, score})
        sqlite3_finalize(st);
    d.exec("COMMIT");
    d.exec("PRAGMA journal_mode=DELETE");
    sqlite3_close(d.db);
    std::printf("Created %s: %d users, %d persons each\n", path.c_str(), users, persons);
    return 0;
}
