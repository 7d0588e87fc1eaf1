/*
 * Counts the room each peer's requests and unread replies hold, and the part of all peers'
 * requests beyond their own shares, all under the one mutex of a SharedRoom. A request runs
 * BeginFrame, then TakePiece for each piece of bytes (GivePiece for bytes that never came), then
 * EndFrame, which returns its room; Give hands that room back once the call has finished. Admit
 * decides each piece from ForPiece, the large-frame turn and the shared bound. With wait, it
 * blocks on the room's condition variable, which every change notifies, and decides again on each
 * wake.
 */
#include "platform/rpc/PeerBudget.h"

namespace plat::rpc {
namespace {

// What queues one request beside its bytes: the task, the message that
// announces it, the records that hold the frame (about 300 bytes measured,
// rounded up).
constexpr std::size_t kRequestBookkeeping = 512;

// The part of `requests` beyond a peer's own share.
std::size_t SharedPart(std::size_t requests)
{
    // Example with the 2 MiB own share: 3 MiB of requests gives 1 MiB, and 1 MiB gives 0.
    return requests > SharedRoom::kOwnShare ? requests - SharedRoom::kOwnShare : 0;
}

} // namespace

SharedRoom& SharedRoom::OfProcess()
{
    static auto* room = new SharedRoom; // connections outlive main
    return *room;
}

std::size_t SharedRoom::Held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

PeerBudget::PeerBudget(SharedRoom& shared) : m_shared(shared) {}

PeerBudget::~PeerBudget()
{
    std::lock_guard lock(m_shared.m_mutex);
    // Removes this peer's part from the shared room so other peers can use what it held; the
    // notify lets their waits decide again.
    SetRequests(0);
    if (m_shared.m_turn == this)
        m_shared.m_turn = nullptr;
    m_shared.m_changed.notify_all();
}

// Example: a body of 1000 bytes costs 512 + 2000 = 2512.
std::size_t PeerBudget::RequestCost(std::size_t bodyBytes) { return kRequestBookkeeping + BytesCost(bodyBytes); }

// The frame, and as much again for the arguments a stub takes out of it:
// byte arrays the callee may change are copies.
std::size_t PeerBudget::BytesCost(std::size_t bytes) { return 2 * bytes; }

PeerBudget::Verdict PeerBudget::ForPiece(std::size_t requests, std::size_t replies, std::size_t frame, std::size_t cost)
{
    const std::size_t held = requests + replies;
    // held == frame means the frame being read is all the peer holds, so it is taken whatever its
    // size. The subtraction form avoids overflowing held + cost.
    if (held == frame || (held <= kMaxHeldBytes && cost <= kMaxHeldBytes - held))
        return Verdict::Take;
    // Past the bound, room held by calls read whole will come back as they return, so the verdict
    // is Wait. Otherwise only replies hold it, and the peer is cut off. Example: requests 0,
    // replies 15 MiB and cost 1 MiB + 1 give CutOff.
    return requests > frame ? Verdict::Wait : Verdict::CutOff;
}

PeerBudget::Verdict PeerBudget::BeginFrame(std::size_t bodyBytes, bool wait)
{
    std::unique_lock lock(m_shared.m_mutex);
    // Only the bookkeeping is taken now, but the body's whole cost decides the turn. For example,
    // a 1 MiB body costs 512 + 2 MiB, which is past the 2 MiB share.
    return Admit(lock, kRequestBookkeeping, RequestCost(bodyBytes) > SharedRoom::kOwnShare, wait);
}

PeerBudget::Verdict PeerBudget::TakePiece(std::size_t bytes, bool wait)
{
    std::unique_lock lock(m_shared.m_mutex);
    return Admit(lock, BytesCost(bytes), false, wait);
}

PeerBudget::Verdict PeerBudget::Admit(std::unique_lock<std::mutex>& lock, std::size_t cost, bool needsTurn, bool wait)
{
    for (;;) {
        if (m_closed)
            return Verdict::CutOff;
        Verdict verdict = ForPiece(m_requests, m_replies, m_frame, cost);
        const bool turnTaken = needsTurn && m_shared.m_turn && m_shared.m_turn != this;
        // A Take becomes Wait while another peer's large frame holds the turn or the shared bound
        // is full; CutOff is never turned into Wait.
        if (verdict == Verdict::Take && (turnTaken || !SharedFits(cost)))
            verdict = Verdict::Wait;
        if (verdict == Verdict::Take) {
            SetRequests(m_requests + cost);
            m_frame += cost;
            if (needsTurn)
                m_shared.m_turn = this;
        }
        if (verdict != Verdict::Wait || !wait)
            return verdict;
        // Counted for Waiting. The wait drops the lock, and the loop decides again on each wake.
        ++m_waiting;
        m_shared.m_changed.wait(lock);
        --m_waiting;
    }
}

// Whether the shared room takes what `cost` more of this peer's requests
// would put beyond its own share: within the bound, or alone there.
bool PeerBudget::SharedFits(std::size_t cost) const
{
    const std::size_t before = SharedPart(m_requests);
    const std::size_t more = SharedPart(m_requests + cost) - before;
    // m_held == before means no other peer holds shared room, so this one is alone there and may
    // pass the bound.
    return more == 0 || m_shared.m_held == before || m_shared.m_held + more <= SharedRoom::kSharedBytes;
}

void PeerBudget::SetRequests(std::size_t requests)
{
    // Subtracted first: m_held includes this peer's old part, so it cannot go below zero.
    m_shared.m_held = m_shared.m_held - SharedPart(m_requests) + SharedPart(requests);
    m_requests = requests;
}

void PeerBudget::GivePiece(std::size_t bytes)
{
    if (bytes == 0)
        return;
    const std::size_t cost = BytesCost(bytes);
    {
        std::lock_guard lock(m_shared.m_mutex);
        SetRequests(m_requests - cost);
        m_frame -= cost;
    }
    m_shared.m_changed.notify_all();
}

std::size_t PeerBudget::EndFrame()
{
    std::size_t cost = 0;
    {
        std::lock_guard lock(m_shared.m_mutex);
        cost = m_frame;
        m_frame = 0;
        // The room stays with the call until Give, so others need waking only when the turn passes
        // on.
        if (m_shared.m_turn != this)
            return cost;
        m_shared.m_turn = nullptr;
    }
    m_shared.m_changed.notify_all();
    return cost;
}

void PeerBudget::Give(std::size_t cost)
{
    {
        std::lock_guard lock(m_shared.m_mutex);
        SetRequests(m_requests - cost);
    }
    m_shared.m_changed.notify_all();
}

void PeerBudget::SetReplies(std::size_t bytes)
{
    {
        std::lock_guard lock(m_shared.m_mutex);
        m_replies = bytes;
    }
    // Notified on any change, because more replies may turn a waiting piece into CutOff.
    m_shared.m_changed.notify_all();
}

void PeerBudget::Close()
{
    {
        std::lock_guard lock(m_shared.m_mutex);
        m_closed = true;
        if (m_shared.m_turn == this)
            m_shared.m_turn = nullptr;
    }
    m_shared.m_changed.notify_all();
}

std::size_t PeerBudget::Requests() const
{
    std::lock_guard lock(m_shared.m_mutex);
    return m_requests;
}

std::size_t PeerBudget::Calls() const
{
    std::lock_guard lock(m_shared.m_mutex);
    // The room of requests read whole, whose calls still hold it.
    return m_requests - m_frame;
}

std::size_t PeerBudget::Held() const
{
    std::lock_guard lock(m_shared.m_mutex);
    return m_requests + m_replies;
}

bool PeerBudget::Waiting() const
{
    std::lock_guard lock(m_shared.m_mutex);
    return m_waiting > 0;
}

} // namespace plat::rpc
