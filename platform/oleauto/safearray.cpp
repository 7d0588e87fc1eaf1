/*
 * Implements one-dimensional SAFEARRAYs. Each descriptor sits inside an ArrayBlock that also
 * records the element type, so TypeOf can answer from the block for any array made here.
 * NewDescriptor builds the descriptor, and NewArray adds a zeroed or unzeroed data block; the
 * public create, copy, redim and destroy calls all go through these. Elements that own something
 * (BSTR, interfaces, VARIANT) are copied with CopyInto and released with ClearElement, while plain
 * types move with memcpy and are freed with the block. A positive lock count, kept by
 * SafeArrayLock and SafeArrayUnlock, makes SafeArrayDestroy and SafeArrayRedim refuse.
 */
#include "platform/oleauto/safearray.h"

#include "platform/base/winerror.h"
#include "platform/oleauto/bstr.h"
#include "platform/oleauto/dispatch.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The descriptor is allocated with its element type in front of it, so that
// the type survives copies and tells what the elements own.
struct ArrayBlock {
    // Set once by NewDescriptor and read back by TypeOf through BlockOf.
    VARTYPE vt;
    SAFEARRAY sa;
};

// Recovers the enclosing block by stepping back from sa by its offset; valid only for a descriptor
// that NewDescriptor placed in an ArrayBlock.
ArrayBlock* BlockOf(SAFEARRAY* psa)
{
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(psa) - offsetof(ArrayBlock, sa));
}

// Upper limit for cLocks: once the count reaches it, SafeArrayLock fails with E_UNEXPECTED instead
// of incrementing.
constexpr ULONG kMaxLocks = 0xFFFF;

// Bytes per element for the supported types. 0 marks any other type, which NewDescriptor turns
// into a null array, so VT_EMPTY and VT_RECORD arrays cannot be created.
ULONG ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(IUnknown*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// Every array made here carries FADF_HAVEVARTYPE, so TypeOf reads the block's vt; a kind flag is
// added only for the four types whose elements own resources.
USHORT FeaturesFor(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR:
        return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
        return FADF_HAVEVARTYPE;
    }
}

// Prefers the recorded type. The kind flags are consulted only for a descriptor without
// FADF_HAVEVARTYPE, and VT_EMPTY means the type is unknown, which SafeArrayGetVartype and
// SafeArrayCopy reject.
VARTYPE TypeOf(SAFEARRAY* psa)
{
    if (psa->fFeatures & FADF_HAVEVARTYPE)
        return BlockOf(psa)->vt;
    if (psa->fFeatures & FADF_BSTR)
        return VT_BSTR;
    if (psa->fFeatures & FADF_UNKNOWN)
        return VT_UNKNOWN;
    if (psa->fFeatures & FADF_DISPATCH)
        return VT_DISPATCH;
    if (psa->fFeatures & FADF_VARIANT)
        return VT_VARIANT;
    return VT_EMPTY;
}

// Null slots are skipped, and the slot is nulled either way so a later clear does not release
// twice.
template <typename Interface>
void ReleaseSlot(Interface** slot)
{
    if (*slot)
        (*slot)->Release();
    *slot = nullptr;
}

// AddRef comes before the store so the target holds a reference of its own; a null source stores
// null.
template <typename Interface>
void CopySlot(Interface** target, Interface* const* source)
{
    if (*source)
        (*source)->AddRef();
    *target = *source;
}

// Whether an element of this type holds something to release.
bool OwnsResources(VARTYPE vt) { return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT; }

// Releases what one element owns and zeroes it.
void ClearElement(VARTYPE vt, void* element)
{
    switch (vt) {
    case VT_BSTR: {
        BSTR* slot = static_cast<BSTR*>(element);
        SysFreeString(*slot);
        *slot = nullptr;
        break;
    }
    case VT_UNKNOWN:
        ReleaseSlot(static_cast<IUnknown**>(element));
        break;
    case VT_DISPATCH:
        ReleaseSlot(static_cast<IDispatch**>(element));
        break;
    case VT_VARIANT:
        VariantClear(static_cast<VARIANT*>(element));
        break;
    default:
        break;
    }
}

// Copies a value into a zeroed or cleared element: the element owns the copy.
HRESULT CopyInto(VARTYPE vt, void* element, const void* value, ULONG size)
{
    switch (vt) {
    case VT_BSTR: {
        BSTR source = *static_cast<const BSTR*>(value);
        BSTR copy = nullptr;
        if (source) {
            // The byte length keeps embedded nulls and the exact length. A null source stays null
            // with no allocation, so E_OUTOFMEMORY comes only from a real failed allocation.
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(element) = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
        CopySlot(static_cast<IUnknown**>(element), static_cast<IUnknown* const*>(value));
        return S_OK;
    case VT_DISPATCH:
        CopySlot(static_cast<IDispatch**>(element), static_cast<IDispatch* const*>(value));
        return S_OK;
    case VT_VARIANT: {
        VARIANT* target = static_cast<VARIANT*>(element);
        // The target may hold stale bytes (a caller's output or a fresh buffer), so it is emptied
        // first and VariantCopy never tries to clear it.
        VariantInit(target);
        return VariantCopy(target, static_cast<const VARIANT*>(value));
    }
    default:
        // Plain types get a bitwise copy of size bytes, which callers pass as cbElements.
        std::memcpy(element, value, size);
        return S_OK;
    }
}

// No bounds check: callers pass offsets from OffsetOf or loop indices below cElements.
void* ElementAt(SAFEARRAY* psa, size_t offset) { return static_cast<BYTE*>(psa->pvData) + offset * psa->cbElements; }

// The element offset of an index, or an error when the index is out of bounds.
HRESULT OffsetOf(SAFEARRAY* psa, const LONG* rgIndices, size_t& offset)
{
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    // Widened to LONGLONG so extreme indices cannot wrap. With lLbound 1, index 0x80000000 as a
    // LONG gives -2147483649, caught as negative, and index 0x7FFFFFFF gives 2147483646, caught
    // against cElements. Only the first index is read, because arrays here have one dimension.
    const LONGLONG relative = LONGLONG{rgIndices[0]} - psa->rgsabound[0].lLbound;
    if (relative < 0 || relative >= LONGLONG{psa->rgsabound[0].cElements})
        return DISP_E_BADINDEX;
    offset = static_cast<size_t>(relative);
    return S_OK;
}

void FreeArray(SAFEARRAY* psa)
{
    // Read before anything is freed, because the block holding vt is deleted last.
    const VARTYPE vt = TypeOf(psa);
    // The memory of a static array is its owner's.
    if (psa->pvData && !(psa->fFeatures & FADF_STATIC)) {
        // Plain values own nothing: a megabyte band is freed without a
        // visit to each of its bytes.
        if (OwnsResources(vt)) {
            for (size_t i = 0; i < psa->rgsabound[0].cElements; ++i)
                ClearElement(vt, ElementAt(psa, i));
        }
        std::free(psa->pvData);
    }
    // Deletes the whole ArrayBlock, descriptor included; psa dangles afterwards.
    delete BlockOf(psa);
}

// Zeroed uses calloc. AsAllocated uses malloc and leaves the bytes as the heap had them, for
// callers that overwrite them all.
enum class Elements { Zeroed, AsAllocated };

// A one-dimensional array's descriptor, without data.
SAFEARRAY* NewDescriptor(VARTYPE vt, const SAFEARRAYBOUND& bound)
{
    const ULONG size = ElementSize(vt);
    if (size == 0)
        return nullptr;
    // Value-initialized, so cLocks starts at 0 and pvData stays null until NewArray or
    // CreateByteVectorOver sets it.
    auto* block = new (std::nothrow) ArrayBlock{};
    if (!block)
        return nullptr;
    block->vt = vt;
    SAFEARRAY& sa = block->sa;
    sa.cDims = 1;
    sa.fFeatures = FeaturesFor(vt);
    sa.cbElements = size;
    sa.rgsabound[0] = bound;
    return &sa;
}

SAFEARRAY* NewArray(VARTYPE vt, const SAFEARRAYBOUND& bound, Elements elements)
{
    SAFEARRAY* sa = NewDescriptor(vt, bound);
    if (!sa)
        return nullptr;
    // Zeroed elements are valid empty values of every type (null BSTR, null
    // pointer, VT_EMPTY). A distinct block even for no elements keeps
    // pvData non-null, as callers test it.
    const size_t count = bound.cElements == 0 ? 1 : bound.cElements;
    // Example: 0 elements of VT_I4 still allocate room for one 4-byte element, while the bound
    // keeps cElements at 0.
    sa->pvData =
        elements == Elements::Zeroed ? std::calloc(count, sa->cbElements) : std::malloc(count * sa->cbElements);
    if (!sa->pvData) {
        // On failure only the descriptor is deleted, since no data was allocated.
        delete BlockOf(sa);
        return nullptr;
    }
    return sa;
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    // Only cDims 1 is accepted; 0 or 2 give null even with valid bounds.
    if (cDims != 1 || !rgsabound)
        return nullptr;
    return NewArray(vt, rgsabound[0], Elements::Zeroed);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    // SAFEARRAYBOUND lists the count before the lower bound.
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

SAFEARRAY* plat::CreateByteVectorToFill(LONG lowerBound, ULONG count)
{
    // Same descriptor as SafeArrayCreateVector's; only calloc is replaced by malloc.
    return NewArray(VT_UI1, SAFEARRAYBOUND{count, lowerBound}, Elements::AsAllocated);
}

SAFEARRAY* plat::CreateByteVectorOver(void* data, ULONG count)
{
    SAFEARRAY* sa = NewDescriptor(VT_UI1, SAFEARRAYBOUND{count, 0});
    if (!sa)
        return nullptr;
    // FADF_STATIC keeps FreeArray from freeing the data. FADF_FIXEDSIZE makes SafeArrayRedim
    // refuse, since realloc may only act on memory malloc gave.
    sa->fFeatures |= FADF_STATIC | FADF_FIXEDSIZE;
    sa->pvData = data;
    return sa;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa)
        return S_OK;
    // A locked array stays as it was; every lock must be undone first.
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    FreeArray(psa);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    const VARTYPE vt = TypeOf(psa);
    if (vt == VT_EMPTY)
        return E_INVALIDARG;
    *pvt = vt;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    // Dimensions are stored last-first, so nDim 1 is the last entry; with cDims 1 it is always
    // entry 0.
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(LONGLONG{bound.lLbound} + bound.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks >= kMaxLocks)
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    // Access is a lock, so until SafeArrayUnaccessData the array cannot be destroyed or resized.
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) {
        *ppvData = nullptr;
        return hr;
    }
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData)
{
    if (!ppvData)
        return E_INVALIDARG;
    size_t offset = 0;
    HRESULT hr = OffsetOf(psa, rgIndices, offset);
    if (FAILED(hr))
        return hr;
    *ppvData = ElementAt(psa, offset);
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    size_t offset = 0;
    HRESULT hr = OffsetOf(psa, rgIndices, offset);
    if (FAILED(hr))
        return hr;
    const VARTYPE vt = TypeOf(psa);
    // Strings and interfaces are passed as the value itself, the rest by address.
    BSTR asString = static_cast<BSTR>(pv);
    IUnknown* asUnknown = static_cast<IUnknown*>(pv);
    IDispatch* asDispatch = static_cast<IDispatch*>(pv);
    const void* value = pv;
    // BSTR and interface types accept a null pv, which stores a null element; other types need a
    // pointer to read from.
    if (vt == VT_BSTR)
        value = &asString;
    else if (vt == VT_UNKNOWN)
        value = &asUnknown;
    else if (vt == VT_DISPATCH)
        value = &asDispatch;
    else if (!pv)
        return E_INVALIDARG;

    // Make the copy before giving up the old element, so that a failed copy
    // leaves the array as it was and a value taken from this very element
    // survives.
    alignas(VARIANT) BYTE fresh[sizeof(VARIANT)] = {};
    // fresh is as large and as aligned as a VARIANT, the widest size ElementSize returns, and it
    // starts zeroed as CopyInto requires.
    hr = CopyInto(vt, fresh, value, psa->cbElements);
    if (FAILED(hr))
        return hr;
    void* element = ElementAt(psa, offset);
    ClearElement(vt, element);
    // A bitwise move: the element takes over what fresh owns, so fresh is not cleared.
    std::memcpy(element, fresh, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    size_t offset = 0;
    HRESULT hr = OffsetOf(psa, rgIndices, offset);
    if (FAILED(hr))
        return hr;
    // Checked after the index, so a bad index reports DISP_E_BADINDEX even with a null pv.
    if (!pv)
        return E_INVALIDARG;
    // pv is an output. For VT_VARIANT, CopyInto empties it first without clearing what it held.
    return CopyInto(TypeOf(psa), pv, ElementAt(psa, offset), psa->cbElements);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    const VARTYPE vt = TypeOf(psa);
    if (psa->cDims != 1 || vt == VT_EMPTY)
        return E_INVALIDARG;
    // Copies the source bound, lower bound included. The new array is unlocked and zeroed, and
    // even for a static source it owns its own block.
    SAFEARRAY* copy = SafeArrayCreate(vt, 1, psa->rgsabound);
    if (!copy)
        return E_OUTOFMEMORY;
    const size_t count = psa->rgsabound[0].cElements;
    if (!OwnsResources(vt)) {
        // Plain values: one block copy, not a call per element.
        std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
        *ppsaOut = copy;
        return S_OK;
    }
    for (size_t i = 0; i < count; ++i) {
        HRESULT hr = CopyInto(vt, ElementAt(copy, i), ElementAt(psa, i), psa->cbElements);
        if (FAILED(hr)) {
            // Elements not yet reached are still zeroed, so destroying the copy frees only what
            // was copied.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew)
{
    if (!psa || !psaboundNew || psa->cDims != 1)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    if (psa->fFeatures & FADF_FIXEDSIZE)
        return E_INVALIDARG;
    const VARTYPE vt = TypeOf(psa);
    const size_t oldCount = psa->rgsabound[0].cElements;
    const size_t newCount = psaboundNew->cElements;
    // Cut-off elements are released while they are still inside the old bound, before rgsabound
    // changes.
    if (newCount < oldCount && OwnsResources(vt)) {
        for (size_t i = newCount; i < oldCount; ++i)
            ClearElement(vt, ElementAt(psa, i));
    }
    // A smaller array keeps its block: shrinking never fails and moves nothing.
    if (newCount > oldCount) {
        // On failure realloc keeps the old block and the bound is unchanged, so the array stays as
        // it was.
        void* grown = std::realloc(psa->pvData, newCount * psa->cbElements);
        if (!grown)
            return E_OUTOFMEMORY;
        // Only the added tail is zeroed. Growing 100 VT_UI1 elements to 4096 zeroes bytes 100
        // through 4095, even when the block kept from an earlier shrink already had room and held
        // older bytes there.
        std::memset(static_cast<BYTE*>(grown) + oldCount * psa->cbElements, 0, (newCount - oldCount) * psa->cbElements);
        psa->pvData = grown;
    }
    // The lower bound is replaced too, so {20, 0} over {10, 3} moves the first index from 3 to 0.
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}
