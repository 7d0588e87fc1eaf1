// For tests: what `devinstall install` prints of the device's values.
#pragma once

#include <string>

namespace devinstall::testing {

// The value printed for `name` ("  HAL_CLSID   {...}"); empty when absent.
inline std::string ReadDriverValue(const std::string& output, const std::string& name)
{
    const size_t at = output.find("  " + name + " ");
    if (at == std::string::npos)
        return {};
    const size_t start = output.find_first_not_of(' ', at + name.size() + 2);
    return output.substr(start, output.find('\n', start) - start);
}

} // namespace devinstall::testing
