// A request of the peer, from its frame's header until its call is done
// with it.
//
// IncomingRequest reads the frame: the call it was made inside (the first
// four bytes of a NestedRequest), then the body, in pieces of at most
// kPieceBytes. Each piece's room is taken in the peer's budget before it is
// read and given back for the bytes that did not come, so that what the
// frame holds is what has arrived of it. The body's buffer is made once
// room for its first bytes is taken, and is not zeroed: only the pages the
// bytes reach are touched. A frame may stop for room (the reader thread
// waits for it; a thread that reads for its own call leaves the frame to
// the reader thread) and goes on where it stopped.
//
// A frame that may land its last bytes apart (FrameHeader::lands) reads
// its prefix alone first; when the caller of the call it is made inside
// wants such bytes in a buffer of its own (Landings), they are read there
// and the frame's buffer holds the rest.
//
// HeldRequest is the whole request from then until its call is done: its
// bytes, and the room they hold.
#pragma once

#include "platform/rpc/FrameReader.h"
#include "platform/rpc/PeerBudget.h"
#include "platform/rpc/Wire.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace plat::rpc {

class HeldRequest {
public:
    HeldRequest(std::shared_ptr<PeerBudget> budget, std::size_t cost, Bytes body, LandedBytes landed = {})
        : m_budget(std::move(budget)), m_cost(cost), m_body(std::move(body)), m_landed(landed)
    {
    }
    ~HeldRequest() { Release(); }
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;

    // The request's bytes but the landed ones.
    const Bytes& Body() const { return m_body; }
    const LandedBytes& Landed() const { return m_landed; }
    // The request from byte `from` of its body on, the landed bytes last.
    MessageReader Reader(std::size_t from, MarshalContext* context) const;
    // Copies the landed bytes behind the others: the call runs where, or
    // when, the landing is no longer its caller's to lend.
    void Unland();

    // The call is done with the bytes: they go, their room stays taken
    // (the call's reply takes it over until it is queued).
    void DropBytes()
    {
        Bytes().swap(m_body);
        m_landed = {};
    }
    // The call is over: the room comes back.
    void Release()
    {
        if (!m_budget)
            return;
        DropBytes();
        m_budget->Give(m_cost);
        m_budget.reset();
    }

private:
    std::shared_ptr<PeerBudget> m_budget;
    std::size_t m_cost;
    Bytes m_body;
    LandedBytes m_landed;
};

// Where the caller of this process's call `callId` wants the `size` bytes
// that end a request made inside it; null: in the request's own buffer.
class Landings {
public:
    virtual std::uint8_t* LandingFor(std::uint32_t callId, std::size_t size) = 0;

protected:
    ~Landings() = default;
};

class IncomingRequest {
public:
    // The most one read takes (what a socket holds), so that the room taken
    // ahead of a read is never much more than what it brings.
    static constexpr std::size_t kPieceBytes = 4u << 20;

    IncomingRequest(const FrameHeader& header, PeerBudget& budget, Landings* landings = nullptr);
    // A frame given up gives its room back.
    ~IncomingRequest();
    IncomingRequest(const IncomingRequest&) = delete;
    IncomingRequest& operator=(const IncomingRequest&) = delete;

    enum class Step {
        Whole,   // read: Take it
        Wait,    // no room yet (only without `wait`)
        CutOff,  // the peer's unread replies hold its room, or the connection ended
        Stalled, // the peer stopped inside the frame
        Ended,   // the stream ended, or the frame is malformed
    };
    // Reads on from where the frame stopped; with `wait` it waits for room
    // instead of stopping. A frame that stops for room lands nothing more:
    // another thread goes on with it.
    Step Continue(FrameReader& reader, bool wait);

    const FrameHeader& Header() const { return m_header; }
    // The call of ours the peer made this one inside, 0 for none.
    std::uint32_t NestedIn() const;
    // How much of the frame has come.
    std::size_t Received() const { return m_header.bodyLength - m_left; }
    // The whole request; `budget` is the one it was read with, kept alive
    // until the request's call is done.
    std::shared_ptr<HeldRequest> Take(std::shared_ptr<PeerBudget> budget);

private:
    static Step StepOf(PeerBudget::Verdict verdict);
    // Where the next bytes go; false for a prefix that announces more
    // landable bytes than the body has.
    bool MakeTarget();
    void StopLanding();
    std::uint32_t PrefixField(std::size_t at) const;

    FrameHeader m_header;
    PeerBudget& m_budget;
    Landings* m_landings;
    bool m_begun = false; // its budget knows the frame
    bool m_taken = false;
    std::size_t m_left;
    // The call id of a nested request, then the count of landable bytes.
    std::uint8_t m_prefix[8] = {};
    std::size_t m_prefixSize;
    bool m_prefixRead = false;
    Bytes m_body;
    std::uint8_t* m_landing = nullptr; // where the landed bytes go
    std::size_t m_landedSize = 0;
    std::optional<FrameTarget> m_target; // made with the body's buffer
};

} // namespace plat::rpc
