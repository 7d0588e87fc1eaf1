#include "platform/rpc/IncomingRequest.h"

#include <algorithm>

namespace plat::rpc {

IncomingRequest::IncomingRequest(const FrameHeader& header, PeerBudget& budget)
    : m_header(header), m_budget(budget), m_left(header.bodyLength),
      m_nestingSize(header.type == FrameType::NestedRequest ? sizeof m_nesting : 0)
{
}

IncomingRequest::~IncomingRequest()
{
    if (m_begun && !m_taken)
        m_budget.Give(m_budget.EndFrame());
}

IncomingRequest::Step IncomingRequest::StepOf(PeerBudget::Verdict verdict)
{
    return verdict == PeerBudget::Verdict::Wait ? Step::Wait : Step::CutOff;
}

IncomingRequest::Step IncomingRequest::Continue(FrameReader& reader, bool wait)
{
    if (m_header.bodyLength < m_nestingSize)
        return Step::Ended;
    if (!m_begun) {
        const PeerBudget::Verdict verdict = m_budget.BeginFrame(m_header.bodyLength, wait);
        if (verdict != PeerBudget::Verdict::Take)
            return StepOf(verdict);
        m_begun = true;
    }
    while (m_left > 0) {
        const std::size_t piece = std::min(m_left, kPieceBytes);
        const PeerBudget::Verdict verdict = m_budget.TakePiece(piece, wait);
        if (verdict != PeerBudget::Verdict::Take)
            return StepOf(verdict);
        if (!m_target) {
            m_body.resize(m_header.bodyLength - m_nestingSize);
            m_target.emplace(m_nesting, m_nestingSize, m_body.data(), m_body.size());
        }
        std::size_t got = 0;
        const FrameReader::Got taken = reader.Take(*m_target, piece, got);
        m_budget.GivePiece(piece - got);
        m_left -= got;
        if (taken != FrameReader::Got::Came)
            return Step::Ended;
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

std::uint32_t IncomingRequest::NestedIn() const
{
    std::uint32_t nestedIn = 0;
    MessageReader(m_nesting, m_nestingSize).ReadU32(nestedIn);
    return nestedIn;
}

std::shared_ptr<HeldRequest> IncomingRequest::Take(std::shared_ptr<PeerBudget> budget)
{
    m_taken = true;
    return std::make_shared<HeldRequest>(std::move(budget), m_budget.EndFrame(), std::move(m_body));
}

} // namespace plat::rpc
