/*
 * Keeps the connections one listening socket serves and, when all kMaxConnections places are
 * taken, frees one for a new client. Admit takes a Standing snapshot of each served connection,
 * lets ConnectionToLetGo pick one, removes it from m_served and calls its LetGo before starting
 * the new connection. Leave drops a closed connection by address. Both run under m_mutex, so the
 * count check and the push cannot interleave with another admission.
 */
#include "platform/kernel/Clock.h"
#include "platform/rpc/ClassTable.h"
#include "platform/rpc/Connection.h"

#include <algorithm>

namespace plat::rpc {
namespace {

bool Stalled(const ConnectionStanding& standing, ULONGLONG now)
{
    // A stall counts only once it has lasted kStalledMs: stalled since 5000 counts at now 6000,
    // but one since 5001 does not.
    return standing.stalledSince != Clock::kNever && standing.stalledSince + ConnectionSlots::kStalledMs <= now;
}

bool Idle(const ConnectionStanding& standing, ULONGLONG now, const std::function<bool(DWORD)>& kept)
{
    // A quiet spell of exactly kIdleMs already counts (<=); a busy, lending or kept peer never
    // counts as idle.
    return !standing.busy && !standing.lendsObjects && standing.quietSince + ConnectionSlots::kIdleMs <= now &&
           !kept(standing.peer);
}

// Whether `one` goes before `other`, both stalled or idle: a stalled peer
// first, the one stalled longest; then a peer that holds nothing of the
// server, as it loses nothing, then the one idle longer.
bool GoesFirst(const ConnectionStanding& one, const ConnectionStanding& other, ULONGLONG now)
{
    if (Stalled(one, now) != Stalled(other, now))
        return Stalled(one, now);
    if (Stalled(one, now))
        return one.stalledSince < other.stalledSince;
    if (one.holdsObjects != other.holdsObjects)
        return !one.holdsObjects;
    return one.quietSince < other.quietSince;
}

} // namespace

std::size_t ConnectionToLetGo(const std::vector<ConnectionStanding>& standings, ULONGLONG now,
                              const std::function<bool(DWORD)>& kept)
{
    std::size_t chosen = standings.size();
    for (std::size_t i = 0; i < standings.size(); ++i) {
        const ConnectionStanding& standing = standings[i];
        if (!Stalled(standing, now) && !Idle(standing, now, kept))
            continue;
        // chosen == size means nothing picked yet, so the first candidate is taken outright and
        // later ones replace it only if GoesFirst.
        if (chosen == standings.size() || GoesFirst(standing, standings[chosen], now))
            chosen = i;
    }
    return chosen;
}

bool ConnectionSlots::Admit(int fd)
{
    std::lock_guard lock(m_mutex);
    if (m_served.size() >= static_cast<std::size_t>(kMaxConnections)) {
        std::vector<ConnectionStanding> standings;
        for (const std::shared_ptr<Connection>& connection : m_served)
            standings.push_back(connection->Standing());
        const std::size_t leaving = ConnectionToLetGo(standings, GetClock().NowMs(), PeerIsKept);
        // The size sentinel means no connection may go: the client is refused and m_served stays
        // as it was.
        if (leaving == m_served.size())
            return false;
        // Its place is the new client's from now on.
        std::shared_ptr<Connection> connection = std::move(m_served[leaving]);
        m_served.erase(m_served.begin() + static_cast<std::ptrdiff_t>(leaving));
        // It is already out of m_served here, so its later Leave erases nothing and the new
        // client's place is kept.
        connection->LetGo();
    }
    m_served.push_back(Connection::Start(fd, shared_from_this()));
    return true;
}

void ConnectionSlots::Leave(const Connection* connection)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_served,
                  [connection](const std::shared_ptr<Connection>& served) { return served.get() == connection; });
}

} // namespace plat::rpc
