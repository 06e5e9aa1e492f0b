// tandemry-newdb [FOLDER]: creates an empty Book_library.mdb with the five tables in FOLDER (the
// current directory by default). An existing file is never touched.
#include "data/schema.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 2 ||
        (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
        std::fprintf(stderr,
                     "usage: tandemry-newdb [FOLDER]\n"
                     "Creates an empty %s in FOLDER (default: the current directory).\n",
                     schema::kDatabaseFile);
        return argc == 2 ? 0 : 2;
    }
    const std::string folder = argc == 2 ? argv[1] : ".";
    const std::string path = folder + "/" + schema::kDatabaseFile;

    // O_EXCL makes "exists" and "created" one step, so a file that appears meanwhile is not
    // overwritten either; 0600 keeps the notebook to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            std::fprintf(stderr, "tandemry-newdb: %s already exists; nothing was changed.\n",
                         path.c_str());
        else
            std::fprintf(stderr, "tandemry-newdb: cannot create %s: %s\n", path.c_str(),
                         std::strerror(errno));
        return 1;
    }
    ::close(fd);

    sqlite3* db = nullptr;
    char* error = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, &error);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, schema::kCreateTables, nullptr, nullptr, &error);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, &error);
    }
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "tandemry-newdb: cannot create the tables in %s: %s\n", path.c_str(),
                     error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        sqlite3_close(db);
        ::unlink(path.c_str());
        return 1;
    }
    sqlite3_close(db);
    std::printf("Created %s\n", path.c_str());
    return 0;
}
