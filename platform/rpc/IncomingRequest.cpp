/*
 * Reads one request frame's body off a FrameReader, charging each piece to the peer's PeerBudget
 * before it is read and refunding whatever did not arrive. Continue drives the loop and can be
 * called again after it stops. MakeTarget picks where the next bytes go: the fixed prefix array
 * first, then the body buffer, and for a landing frame a buffer lent through Landings. StopLanding
 * moves the frame off a lent buffer when it stops for room. Take hands the bytes and the room they
 * cost to a HeldRequest, whose Reader and Unland treat body and landed bytes as one sequence.
 */
#include "platform/rpc/IncomingRequest.h"

#include <algorithm>
#include <cstring>

namespace plat::rpc {

MessageReader HeldRequest::Reader(std::size_t from, MarshalContext* context) const
{
    // A start past the body yields a failed reader; a start equal to the body's size gives only
    // the landed bytes.
    if (from > m_body.size()) {
        MessageReader none(nullptr, 0, context);
        none.Fail();
        return none;
    }
    return MessageReader(m_body.data() + from, m_body.size() - from, m_landed, context);
}

void HeldRequest::Unland()
{
    if (m_landed.size == 0)
        return;
    const std::size_t head = m_body.size();
    // Grows the body by the landed size and copies those bytes behind it: a 3000-byte body with
    // 5000 landed becomes 8000 bytes.
    m_body.resize(head + m_landed.size);
    std::memcpy(m_body.data() + head, m_landed.data, m_landed.size);
    // Cleared so that Reader does not yield the landed bytes a second time.
    m_landed = {};
}

// The prefix is 4 bytes for a nested call id plus 4 for a landable count, so a landing
// NestedRequest has 8, a landing CallAhead 4 and a plain Request 0.
IncomingRequest::IncomingRequest(const FrameHeader& header, PeerBudget& budget, Landings* landings)
    : m_header(header), m_budget(budget), m_landings(landings), m_left(header.bodyLength),
      m_prefixSize((header.type == FrameType::NestedRequest ? 4 : 0) + (header.lands ? 4 : 0))
{
}

IncomingRequest::~IncomingRequest()
{
    // Only a frame whose BeginFrame was granted holds room; a taken frame's cost has gone to its
    // HeldRequest.
    if (m_begun && !m_taken)
        m_budget.Give(m_budget.EndFrame());
}

IncomingRequest::Step IncomingRequest::StepOf(PeerBudget::Verdict verdict)
{
    return verdict == PeerBudget::Verdict::Wait ? Step::Wait : Step::CutOff;
}

IncomingRequest::Step IncomingRequest::Continue(FrameReader& reader, bool wait)
{
    // A body too short for its prefix, such as a 3-byte NestedRequest, ends before any room is
    // taken.
    if (m_header.bodyLength < m_prefixSize)
        return Step::Ended;
    if (!m_begun) {
        const PeerBudget::Verdict verdict = m_budget.BeginFrame(m_header.bodyLength, wait);
        if (verdict != PeerBudget::Verdict::Take)
            return StepOf(verdict);
        m_begun = true;
    }
    while (m_left > 0) {
        // A landing frame's prefix is read alone: it says where the rest goes.
        const bool prefixAlone = m_header.lands && !m_prefixRead;
        // While a landing prefix is incomplete only its missing bytes are asked for, so the
        // landable count is known before the body buffer exists; otherwise a 6 MiB body comes as 4
        // MiB and then 2 MiB.
        const std::size_t piece = std::min(prefixAlone ? m_prefixSize - Received() : m_left, kPieceBytes);
        const PeerBudget::Verdict verdict = m_budget.TakePiece(piece, wait);
        if (verdict != PeerBudget::Verdict::Take) {
            // The next Continue may run on another thread, so the lent landing is given up before
            // returning.
            StopLanding();
            return StepOf(verdict);
        }
        // The buffer is made only after the first piece's room is granted; a prefix claiming too
        // many landable bytes ends the frame.
        if (!m_target && !MakeTarget())
            return Step::Ended;
        std::size_t got = 0;
        const FrameReader::Got taken = reader.Take(*m_target, piece, got);
        // The refund keeps the budget equal to what has arrived.
        m_budget.GivePiece(piece - got);
        m_left -= got;
        if (taken != FrameReader::Got::Came)
            return Step::Ended;
        // Once the prefix is complete its target is dropped, and the next pass makes the body's;
        // with nothing left, MakeTarget runs here so that an empty body still sets up the buffer
        // and checks the count.
        if (prefixAlone && m_target->Left() == 0) {
            m_prefixRead = true;
            m_target.reset();
            if (m_left == 0 && !MakeTarget())
                return Step::Ended;
        }
        // Zero bytes means the socket had nothing yet, so the reader waits before the next piece
        // is charged.
        if (got > 0)
            continue;
        switch (reader.Wait()) {
        case FrameReader::Got::Came:
            break;
        case FrameReader::Got::Stalled:
            return Step::Stalled;
        case FrameReader::Got::Ended:
            return Step::Ended;
        }
    }
    return Step::Whole;
}

bool IncomingRequest::MakeTarget()
{
    if (m_header.lands && !m_prefixRead) {
        m_target.emplace(m_prefix, m_prefixSize);
        return true;
    }
    const std::size_t rest = m_header.bodyLength - m_prefixSize;
    // The landable count is the prefix's last field.
    const std::size_t landable = m_header.lands ? PrefixField(m_prefixSize - 4) : 0;
    if (landable > rest)
        return false;
    const std::uint32_t callId = m_header.type == FrameType::NestedRequest ? NestedIn() : m_header.callId;
    // Landings may refuse with null (a landing too small, or another call); then every byte of the
    // rest goes into the body.
    m_landing = landable > 0 && m_landings ? m_landings->LandingFor(callId, landable) : nullptr;
    m_landedSize = m_landing ? landable : 0;
    // With 8000 bytes of rest and 5000 landed, the body holds 3000.
    m_body.resize(rest - m_landedSize);
    if (m_header.lands)
        m_target.emplace(m_body.data(), m_body.size(), m_landing, m_landedSize);
    else
        m_target.emplace(m_prefix, m_prefixSize, m_body.data(), m_body.size());
    return true;
}

// A frame left to another thread lands nothing: the landing is lent by
// the caller that reads, only while it reads. What landed moves behind
// the rest, and the rest goes there too.
void IncomingRequest::StopLanding()
{
    if (!m_landing)
        return;
    const std::size_t head = m_body.size();
    // The number of body bytes received, prefix excluded; any beyond the body's own part went into
    // the landing.
    const std::size_t came = Received() - m_prefixSize;
    m_body.resize(head + m_landedSize);
    // For example, with a 100-byte body part and 4 MiB received, the bytes past the first 100 are
    // copied back from the landing behind them.
    if (came > head)
        std::memcpy(m_body.data() + head, m_landing, came - head);
    m_landing = nullptr;
    m_landedSize = 0;
    // Reading resumes at the first missing byte, into the body only.
    m_target.emplace(m_body.data() + came, m_body.size() - came);
}

std::uint32_t IncomingRequest::PrefixField(std::size_t at) const
{
    std::uint32_t value = 0;
    // The prefix array starts zeroed, so a field read before the prefix arrives is 0.
    MessageReader(m_prefix + at, 4).ReadU32(value);
    return value;
}

std::uint32_t IncomingRequest::NestedIn() const
{
    return m_header.type == FrameType::NestedRequest ? PrefixField(0) : 0;
}

std::shared_ptr<HeldRequest> IncomingRequest::Take(std::shared_ptr<PeerBudget> budget)
{
    // Marks the frame taken so that the destructor gives nothing back; the cost EndFrame returns
    // is given back by the HeldRequest's Release.
    m_taken = true;
    return std::make_shared<HeldRequest>(std::move(budget), m_budget.EndFrame(), std::move(m_body),
                                         LandedBytes{m_landing, m_landedSize});
}

} // namespace plat::rpc
