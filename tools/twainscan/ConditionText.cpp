#include "tools/twainscan/ConditionText.h"

namespace twainscan {

std::string DescribeStatus(TwainSession& session, const TW_STATUS& status)
{
    // Only a status with the source's own detail has words of its own; the
    // rest are what the code means.
    std::string words = status.Data != 0 ? session.StatusText(status) : std::string();
    if (words.empty())
        words = ConditionMeaning(status.ConditionCode);
    return WithCondition(words, status.ConditionCode);
}

std::string DescribeLastFailure(TwainSession& session) { return DescribeStatus(session, session.Status()); }

} // namespace twainscan
