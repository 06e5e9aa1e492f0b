#pragma once
// The options libpq parsed from a connection string (PQconninfoParse), freed by libpq itself.
#include <libpq-fe.h>
#include <memory>

namespace pg {

struct OptionsDeleter {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

} // namespace pg
