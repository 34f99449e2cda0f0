#pragma once

#include <vector>

#include "programme_info.h"

class TsServiceInfo;

/// The programme information of a recording that holds nothing to play but its tables, as the
/// panel shows it, in German: that it has no picture and no sound, when it was broadcast (TDT,
/// TOT), and each service its SDT names (those of its own transport stream, in the table's
/// order; then any its EIT tells of without a name) with the programme running and the next as
/// the EIT told them last. Empty where the tables tell none of that.
std::vector<InfoLine> TableInfoLines(const TsServiceInfo& info);
