// What one peer's frames may hold in this process, counted by the memory
// behind them: its requests from the moment their bytes arrive until their
// call has returned (the frame, the arguments its call takes out of it, the
// records that queue it), and the replies it has not read yet (their bytes
// and the queue's records, see SendQueue). Together they stay within
// kMaxHeldBytes; a single frame larger than that is taken only when it is
// all the peer has here, so that every frame the wire allows reaches a peer
// that reads.
//
// A request takes its room a piece at a time as its bytes arrive, so a
// header that announces a large body costs nothing until the bytes come.
// A piece that does not fit waits while calls of the peer run (they make
// room as they return), so a peer that floods only slows itself. When its
// unread replies alone leave no room, the peer sends and does not read: it
// is cut off, as it is when a reply would not fit beside replies that wait.
//
// What all peers of the process hold together is bounded too (SharedRoom).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace plat::rpc {

class PeerBudget;

// What the peers of one process hold together. Each peer's requests are
// its own up to kOwnShare, which covers every call a client makes but a
// band; beyond their own shares all peers together hold at most
// kSharedBytes, except a peer alone there (a client's one peer, its
// server, sends it bands of any size). A piece that does not fit waits
// until room comes back: calls return, frames end, peers are cut off.
//
// A frame that announces more than an own share is read only in its turn,
// one such frame at a time in the process. A frame waiting for its turn
// holds nothing, so frames never wait for room that other waiting frames
// hold, and peers stalled inside large frames hold one frame between them,
// not one each.
class SharedRoom {
public:
    static constexpr std::size_t kOwnShare = 2u << 20;
    static constexpr std::size_t kSharedBytes = 32u << 20;

    SharedRoom() = default;
    SharedRoom(const SharedRoom&) = delete;
    SharedRoom& operator=(const SharedRoom&) = delete;

    // The one every peer of this process shares.
    static SharedRoom& OfProcess();

    // What the peers hold beyond their own shares.
    std::size_t Held() const;

private:
    friend class PeerBudget;

    // Every budget of the process changes under this one lock, so a wait
    // for room sees every change that may make some.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_held = 0;
    const PeerBudget* m_turn = nullptr; // whose large frame is read now
};

class PeerBudget {
public:
    static constexpr std::size_t kMaxHeldBytes = 16u << 20;

    enum class Verdict {
        Take,   // there is room: it is taken
        Wait,   // calls (of the peer or, beyond its own share, of others) hold the room and will give it back
        CutOff, // unread replies hold the room (or the connection ended)
    };

    explicit PeerBudget(SharedRoom& shared = SharedRoom::OfProcess());
    ~PeerBudget();
    PeerBudget(const PeerBudget&) = delete;
    PeerBudget& operator=(const PeerBudget&) = delete;

    // What a request with a body of `bodyBytes` holds until its call
    // returns: what queues it, taken as its frame begins, and the cost of
    // each byte, taken as it arrives.
    static std::size_t RequestCost(std::size_t bodyBytes);
    static std::size_t BytesCost(std::size_t bytes);
    // Where `cost` more for the frame being read stands, that frame holding
    // `frame` of the `requests` and the peer `replies` beside.
    static Verdict ForPiece(std::size_t requests, std::size_t replies, std::size_t frame, std::size_t cost);

    // A request's frame begins, with a body of `bodyBytes`: room for what
    // queues it, and the process's turn when the body is larger than an own
    // share. With `wait`, waits while the verdict is Wait.
    Verdict BeginFrame(std::size_t bodyBytes, bool wait);
    // Room for the next `bytes` of the frame.
    Verdict TakePiece(std::size_t bytes, bool wait);
    // Room taken for `bytes` that did not come.
    void GivePiece(std::size_t bytes);
    // The frame is whole, or given up: the room it took stays taken (its
    // call holds it) and is returned; the turn passes on.
    std::size_t EndFrame();
    // The call of a request that took `cost` has returned.
    void Give(std::size_t cost);
    // The replies waiting for the peer now hold `bytes`.
    void SetReplies(std::size_t bytes);
    // The connection ends: nobody waits for room any more.
    void Close();

    // The room of the peer's requests: all of them, and those read whole.
    std::size_t Requests() const;
    std::size_t Calls() const;
    std::size_t Held() const;
    // Whether a frame waits for room now.
    bool Waiting() const;

private:
    // Takes `cost` for the frame when there is room (and the turn, when it
    // needs it), m_shared.m_mutex held.
    Verdict Admit(std::unique_lock<std::mutex>& lock, std::size_t cost, bool needsTurn, bool wait);
    bool SharedFits(std::size_t cost) const;
    // m_requests becomes `requests`; the shared room follows.
    void SetRequests(std::size_t requests);

    SharedRoom& m_shared;
    std::size_t m_requests = 0; // the frame's room included
    std::size_t m_frame = 0;    // the room of the frame being read
    std::size_t m_replies = 0;
    int m_waiting = 0;
    bool m_closed = false;
};

} // namespace plat::rpc
