#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "cli/Options.h"

namespace cli {

// Lists the runs recorded in o.output, oldest first, on standard output.
int ListHistory(const Options& o);

// A journal header's start ("2027-01-04T12:59:59Z") in local time,
// "2027-01-04 13:59:59"; as it is when it is not of that shape.
std::string LocalStart(std::string_view started);

}  // namespace cli
