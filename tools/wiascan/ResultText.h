// The results of the driver's calls, and of wiascan's own writing, in the
// words a user reads beside the code.
#pragma once

#include "platform/windows.h"

#include <string>

namespace wiascan {

// "0x80210002 (paper jam)": an HRESULT with what it means to a WIA
// application, where it has a meaning of its own.
std::string DescribeResult(HRESULT hr);

// What a refused setting of `item` means: "a value the scanner does not
// take ('wiascan list Feeder' shows what each setting takes)".
std::string RefusedSettingWords(const std::string& item);

// What a callback answers when it cannot write a page, from the reason
// (errno): a full disk as the system's code for it, else E_FAIL.
HRESULT WriteFailure(int error);

} // namespace wiascan
