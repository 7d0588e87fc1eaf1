// Wire encodings of BSTR and VARIANT.
#include "platform/rpc/rpcproxy.h"

namespace plat::rpc {
namespace {

// The only array type this encoding carries: one dimension of single bytes.
constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

// A null array is not a vector; WriteVariant accepts null separately.
bool IsByteVector(const SAFEARRAY* array) { return array && array->cDims == 1 && array->cbElements == 1; }

bool ReadByteArray(MessageReader& reader, SAFEARRAY*& array, LentBytes* lent)
{
    std::int32_t lowerBound = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t count = 0;
    // The wire holds the lower bound, then the sized bytes.
    if (!reader.ReadI32(lowerBound) || !reader.ReadSizedBytes(data, count))
        return false;
    // A copy is filled whole from the message just below.
    array = lent ? SafeArrayCreateVector(VT_UI1, lowerBound, 0) : plat::CreateByteVectorToFill(lowerBound, count);
    if (!array)
        return reader.Fail(), false;
    if (lent) {
        // The array describes the request's own bytes; the lock makes a
        // callee's attempt to destroy what it was only lent fail.
        lent->array = array;
        // The array's own pointer is saved so that GiveBack can restore it before the array is
        // destroyed.
        lent->ownData = array->pvData;
        array->pvData = const_cast<std::uint8_t*>(data);
        array->rgsabound[0].cElements = count;
        // Because a locked array cannot be destroyed, the lock also covers the time the array
        // points into the message.
        array->cLocks = 1;
    } else if (count > 0) {
        std::memcpy(array->pvData, data, count);
    }
    return true;
}

} // namespace

void WriteBstr(MessageWriter& writer, BSTR value)
{
    // A presence byte keeps a null BSTR distinct from an empty one.
    writer.WriteU8(value ? 1 : 0);
    if (value)
        writer.WriteSizedBytes(value, SysStringByteLen(value));
}

bool ReadBstr(MessageReader& reader, BSTR& value)
{
    // Set first, so that every failure leaves a null string.
    value = nullptr;
    std::uint8_t present = 0;
    if (!reader.ReadU8(present) || present > 1)
        return reader.Fail(), false;
    if (!present)
        return true;
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!reader.ReadSizedBytes(data, size))
        return false;
    // Copies the bytes out of the message; a null result means the allocation failed.
    value = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(data), size);
    if (!value)
        return reader.Fail(), false;
    return true;
}

HRESULT WriteVariant(MessageWriter& writer, const VARIANT& value)
{
    // Decide first, so that a refused value leaves nothing half written.
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4:
    case VT_BOOL:
    case VT_BSTR:
        break;
    case VT_UNKNOWN:
        // An interface can only be written by the writer's marshal context.
        if (!writer.Context())
            return DISP_E_BADVARTYPE;
        break;
    case kByteArray:
        // A null array is accepted and written as absent; an array that is not a byte vector is
        // refused.
        if (value.parray && !IsByteVector(value.parray))
            return DISP_E_BADVARTYPE;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    writer.WriteU32(value.vt);
    switch (value.vt) {
    case VT_I4:
        writer.WriteI32(value.lVal);
        break;
    case VT_BOOL:
        // The wire holds a 32-bit value; the reader turns any nonzero value into VARIANT_TRUE.
        writer.WriteI32(value.boolVal);
        break;
    case VT_BSTR:
        WriteBstr(writer, value.bstrVal);
        break;
    case VT_UNKNOWN:
        return writer.Context()->WriteInterface(writer, IID_IUnknown, value.punkVal);
    case kByteArray:
        writer.WriteU8(value.parray ? 1 : 0);
        if (value.parray) {
            writer.WriteI32(value.parray->rgsabound[0].lLbound);
            // Lower bound, then the element count with the bytes.
            writer.WriteArrayBytes(value.parray->pvData, value.parray->rgsabound[0].cElements);
        }
        break;
    default:
        break;
    }
    return S_OK;
}

// Without a LentBytes, a byte array is copied out of the message.
bool ReadVariant(MessageReader& reader, VARIANT& value) { return ReadVariantLending(reader, value, nullptr); }

void LentBytes::GiveBack(VARIANT& value)
{
    if (!array)
        return;
    // A variant still pointing at this array is emptied so that it is not cleared a second time.
    if ((value.vt & VT_ARRAY) && value.parray == array) {
        value.vt = VT_EMPTY;
        value.parray = nullptr;
    }
    // With its own data pointer and a zero count back in place, destroying the array frees what
    // the array allocated and not the message's bytes.
    array->pvData = ownData;
    array->rgsabound[0].cElements = 0;
    array->cLocks = 0; // ours, and any a callee forgot
    SafeArrayDestroy(array);
    array = nullptr;
}

bool ReadVariantLending(MessageReader& reader, VARIANT& value, LentBytes* lent)
{
    std::uint32_t type = 0;
    if (!reader.ReadU32(type))
        return false;
    // Each case sets the variant's type and value only after its fields have been read.
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
        value.vt = static_cast<VARTYPE>(type);
        return true;
    case VT_I4: {
        std::int32_t number = 0;
        if (!reader.ReadI32(number))
            return false;
        value.vt = VT_I4;
        value.lVal = number;
        return true;
    }
    case VT_BOOL: {
        std::int32_t flag = 0;
        if (!reader.ReadI32(flag))
            return false;
        value.vt = VT_BOOL;
        value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    }
    case VT_BSTR: {
        BSTR text = nullptr;
        if (!ReadBstr(reader, text))
            return false;
        value.vt = VT_BSTR;
        value.bstrVal = text;
        return true;
    }
    case VT_UNKNOWN: {
        IUnknown* object = nullptr;
        if (!reader.Context() ||
            FAILED(reader.Context()->ReadInterface(reader, IID_IUnknown, reinterpret_cast<void**>(&object))))
            return reader.Fail(), false;
        value.vt = VT_UNKNOWN;
        value.punkVal = object;
        return true;
    }
    case kByteArray: {
        std::uint8_t present = 0;
        // An absent array reads as a byte-array variant with a null array.
        if (!reader.ReadU8(present) || present > 1)
            return reader.Fail(), false;
        SAFEARRAY* array = nullptr;
        if (present && !ReadByteArray(reader, array, lent))
            return false;
        value.vt = kByteArray;
        value.parray = array;
        return true;
    }
    default:
        return reader.Fail(), false;
    }
}

bool ReadVariantInPlace(MessageReader& reader, VARIANT& target)
{
    VARIANT fresh;
    VariantInit(&fresh);
    if (!ReadVariant(reader, fresh))
        return false;
    SAFEARRAY* mine = target.vt == kByteArray ? target.parray : nullptr;
    SAFEARRAY* theirs = fresh.vt == kByteArray ? fresh.parray : nullptr;
    // When the target already holds a byte vector with the same count, for example 16 bytes on
    // each side, the bytes are copied into it and the target's array object stays; with 20
    // incoming bytes the target is cleared and replaced.
    if (IsByteVector(mine) && theirs && mine->rgsabound[0].cElements == theirs->rgsabound[0].cElements) {
        if (theirs->rgsabound[0].cElements > 0)
            std::memcpy(mine->pvData, theirs->pvData, theirs->rgsabound[0].cElements);
        VariantClear(&fresh);
        return true;
    }
    VariantClear(&target);
    target = fresh;
    return true;
}

void MarshalContext::WriteAnswerAhead(MessageWriter& writer, IUnknown*, REFIID, std::uint32_t, const Bytes&)
{
    // The default context always writes the absent marker.
    writer.WriteU8(0);
}

bool MarshalContext::ReadAnswerAhead(MessageReader& reader, IUnknown*, REFIID)
{
    AnswerAhead answer;
    // The fields are read only to move past them, then dropped.
    return ReadAnswerAheadFields(reader, answer);
}

bool ReadAnswerAheadFields(MessageReader& reader, AnswerAhead& answer)
{
    std::uint8_t present = 0;
    // A bad presence byte returns false without failing the reader.
    if (!reader.ReadU8(present) || present > 1)
        return false;
    answer.present = present == 1;
    if (!answer.present)
        return true;
    const std::uint8_t* call = nullptr;
    const std::uint8_t* results = nullptr;
    std::uint32_t callSize = 0;
    std::uint32_t resultsSize = 0;
    std::int32_t status = 0;
    // Field order: method, the call's bytes, the status, then the results' bytes.
    if (!reader.ReadU32(answer.method) || !reader.ReadSizedBytes(call, callSize) || !reader.ReadI32(status) ||
        !reader.ReadSizedBytes(results, resultsSize))
        return false;
    answer.status = static_cast<HRESULT>(status);
    // Both byte ranges are copied so that the answer outlives the message.
    answer.call.assign(call, call + callSize);
    answer.results.assign(results, results + resultsSize);
    return true;
}

} // namespace plat::rpc
