// The server's half of TempDatabase in a program that runs on the file only: the program links no
// PostgreSQL cluster, and a case that asks for a notebook on the server fails at once saying so.
#include "helpers/server_database.h"
#include <stdexcept>

namespace support {

std::unique_ptr<ServerDatabase> newServerDatabase() {
    throw std::runtime_error(
        "no PostgreSQL cluster in a program that runs on the file only: a case on the server needs "
        "its program declared with ENGINES postgresql in tests/CMakeLists.txt");
}

} // namespace support
