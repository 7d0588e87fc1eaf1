// What a TWAIN condition code means to a person scanning, in words, for
// any program that talks to a data source (it needs nothing but the codes).
#pragma once

#include "platform/twain/twain.h"

#include <string>

namespace twainscan {

// "paper jam", ...; "failure" for a code without words of its own.
std::string ConditionMeaning(TW_UINT16 code);
// "<words> (condition N)".
std::string WithCondition(const std::string& words, TW_UINT16 code);
// Why a source did not open, as its open tells it by the code.
std::string DescribeOpenFailure(TW_UINT16 code);

} // namespace twainscan
