// English names of the standard properties, for the driver's data trace.
#pragma once

#include "platform/windows.h"

#include <span>

struct WiaPropertyName {
    PROPID id;
    const WCHAR* name;
};

// The platform's table of property ids and English names, in its order and
// without its closing row (id 0, "Not a WIA property"): 155 rows. Two ids
// occur twice; the later row's name is the one used.
std::span<const WiaPropertyName> WiaPropertyNames();
