/*
 * Exercises the SAFEARRAY calls through ScopedSafeArray, ScopedBstr and ScopedVariant, which hand
 * back what they hold at scope end. The cases cover bounds and descriptors, the unzeroed and
 * caller-owned byte vectors, deep copies, resizing, the lock count and index checks at the edges.
 * Element ownership is traced through BSTR copies and a reference-counted object. Leaks and double
 * frees in the string and buffer cases are left to the leak checker rather than asserted.
 */
#include "platform/oleauto/ScopedBstr.h"
#include "platform/oleauto/ScopedSafeArray.h"
#include "platform/oleauto/ScopedVariant.h"
#include "platform/oleauto/bstr.h"
#include "platform/oleauto/comerror.h"
#include "platform/oleauto/safearray.h"
#include "platform/oleauto/variant.h"
#include "platform/oleauto/testing/CountingUnknown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using plat::testing::CountingDispatch;

TEST(SafeArray, ByteVectorDescribesItself)
{
    // Lower bound -2 with 5 elements, so the upper bound is -2 + 5 - 1 = 2.
    plat::ScopedSafeArray array(SafeArrayCreateVector(VT_UI1, -2, 5));
    ASSERT_NE(array.Get(), nullptr);
    EXPECT_EQ(SafeArrayGetDim(array.Get()), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array.Get()), 1u);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array.Get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(array.Get(), 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array.Get(), 1, &upper), S_OK);
    EXPECT_EQ(lower, -2);
    EXPECT_EQ(upper, 2);
    // A one-dimensional array has only dimension 1; 2 and 0 are both out of range.
    EXPECT_EQ(SafeArrayGetUBound(array.Get(), 2, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(array.Get(), 0, &lower), DISP_E_BADINDEX);

    plat::ScopedSafeArray empty(SafeArrayCreateVector(VT_UI1, 0, 0));
    ASSERT_NE(empty.Get(), nullptr);
    // No elements from 0 gives upper -1, one below the lower bound, rather than a failure.
    EXPECT_EQ(SafeArrayGetUBound(empty.Get(), 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
}

// A vector made to be filled is in every way but its unzeroed bytes the
// vector SafeArrayCreateVector makes; cut to what was filled and grown
// again, the grown part reads as zeros, not as what the heap held.
TEST(SafeArray, ByteVectorToFillIsAPlainByteVector)
{
    // An empty vector, a negative lower bound and a megabyte band, each compared field by field
    // with the zeroed vector of the same shape.
    const struct {
        LONG lower;
        ULONG count;
    } cases[] = {{0, 0}, {-2, 5}, {0, 1 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        plat::ScopedSafeArray toFill(plat::CreateByteVectorToFill(c.lower, c.count));
        plat::ScopedSafeArray zeroed(SafeArrayCreateVector(VT_UI1, c.lower, c.count));
        ASSERT_NE(toFill.Get(), nullptr);
        // Even with no elements the data pointer is set, because NewArray allocates room for one
        // element.
        ASSERT_NE(toFill.Get()->pvData, nullptr);
        EXPECT_EQ(toFill.Get()->cDims, zeroed.Get()->cDims);
        EXPECT_EQ(toFill.Get()->fFeatures, zeroed.Get()->fFeatures);
        EXPECT_EQ(toFill.Get()->cbElements, zeroed.Get()->cbElements);
        EXPECT_EQ(toFill.Get()->cLocks, 0u);
        EXPECT_EQ(toFill.Get()->rgsabound[0].cElements, c.count);
        EXPECT_EQ(toFill.Get()->rgsabound[0].lLbound, c.lower);
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(toFill.Get(), &vt), S_OK);
        EXPECT_EQ(vt, VT_UI1);
    }

    plat::ScopedSafeArray band(plat::CreateByteVectorToFill(0, 4096));
    ASSERT_NE(band.Get(), nullptr);
    // Only the first 100 of 4096 unzeroed bytes are filled, as after a short band read.
    std::memset(band.Get()->pvData, 0xA5, 100);
    SAFEARRAYBOUND filled{100, 0};
    ASSERT_EQ(SafeArrayRedim(band.Get(), &filled), S_OK);
    SAFEARRAYBOUND grown{4096, 0};
    // Growing back past the filled part must zero bytes 100 through 4095, whatever the block held
    // there before the cut.
    ASSERT_EQ(SafeArrayRedim(band.Get(), &grown), S_OK);
    const auto* bytes = static_cast<const BYTE*>(band.Get()->pvData);
    // The filled bytes survive both the cut and the regrowth.
    EXPECT_EQ(bytes[99], 0xA5);
    for (ULONG i = 100; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

// A vector over a buffer its owner keeps reads that buffer, copies into an
// array of its own, cannot be resized, and leaves the buffer to its owner
// when destroyed (the leak checker and a double free would tell otherwise).
TEST(SafeArray, ByteVectorOverAKeptBufferLeavesTheBufferToItsOwner)
{
    // The buffer is longer than the vector, so the checks show the vector keeps to its own count
    // of 200.
    std::vector<BYTE> kept(300, 0x5C);
    SAFEARRAY* over = plat::CreateByteVectorOver(kept.data(), 200);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->pvData, kept.data());
    EXPECT_EQ(SafeArrayGetDim(over), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(over), 1u);
    EXPECT_EQ(over->rgsabound[0].cElements, 200u);
    EXPECT_EQ(over->rgsabound[0].lLbound, 0);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(over, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);

    plat::ScopedSafeArray copy;
    ASSERT_EQ(SafeArrayCopy(over, copy.Out()), S_OK);
    // The copy has a block of its own and is not static, so destroying it frees that block.
    EXPECT_NE(copy.Get()->pvData, kept.data());
    EXPECT_EQ(copy.Get()->rgsabound[0].cElements, 200u);
    EXPECT_EQ(static_cast<const BYTE*>(copy.Get()->pvData)[199], 0x5C);

    // Both a cut and a growth are refused, because the vector is of fixed size; its pointer and
    // count stay put.
    for (ULONG count : {100u, 300u}) {
        SAFEARRAYBOUND other{count, 0};
        EXPECT_EQ(SafeArrayRedim(over, &other), E_INVALIDARG) << count;
    }
    EXPECT_EQ(over->pvData, kept.data());
    EXPECT_EQ(over->rgsabound[0].cElements, 200u);

    VARIANT band;
    VariantInit(&band);
    // The array is destroyed through a variant that holds it, as after being handed out, rather
    // than by SafeArrayDestroy directly.
    band.vt = VT_ARRAY | VT_UI1;
    band.parray = over;
    EXPECT_EQ(VariantClear(&band), S_OK);
    // Writing after the array is gone shows the vector freed only its descriptor.
    kept[0] = 1; // still the owner's
}

TEST(SafeArray, PlainArraysCopyAndResizeWithTheirValues)
{
    plat::ScopedSafeArray array(SafeArrayCreateVector(VT_I4, 3, 1000));
    ASSERT_NE(array.Get(), nullptr);
    auto* values = static_cast<LONG*>(array.Get()->pvData);
    // Values i * 7 - 3 differ at every index, so any shifted or partial copy fails the memcmp.
    for (LONG i = 0; i < 1000; ++i)
        values[i] = i * 7 - 3;

    plat::ScopedSafeArray copy;
    ASSERT_EQ(SafeArrayCopy(array.Get(), copy.Out()), S_OK);
    ASSERT_NE(copy.Get()->pvData, array.Get()->pvData);
    EXPECT_EQ(copy.Get()->rgsabound[0].lLbound, 3);
    EXPECT_EQ(copy.Get()->rgsabound[0].cElements, 1000u);
    EXPECT_EQ(std::memcmp(copy.Get()->pvData, values, 1000 * sizeof(LONG)), 0);

    // Smaller keeps the values that remain; larger adds zeroes after them.
    SAFEARRAYBOUND smaller{10, 3};
    // 10 elements from 3 gives upper bound 3 + 10 - 1 = 12.
    ASSERT_EQ(SafeArrayRedim(copy.Get(), &smaller), S_OK);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(copy.Get(), 1, &upper), S_OK);
    EXPECT_EQ(upper, 12);
    SAFEARRAYBOUND larger{20, 0};
    // Growing to 20 also moves the lower bound to 0; the first 10 values are kept and 10 through
    // 19 read zero.
    ASSERT_EQ(SafeArrayRedim(copy.Get(), &larger), S_OK);
    const auto* resized = static_cast<const LONG*>(copy.Get()->pvData);
    EXPECT_EQ(std::memcmp(resized, values, 10 * sizeof(LONG)), 0);
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(resized[i], 0) << i;

    // This keeps the array locked, so the cut is refused. Declared after copy, it goes out of
    // scope first.
    plat::SafeArrayAccess locked(copy.Get());
    EXPECT_EQ(SafeArrayRedim(copy.Get(), &smaller), DISP_E_ARRAYISLOCKED);
}

TEST(SafeArray, ElementsByIndexWithinBoundsOnly)
{
    plat::ScopedSafeArray array(SafeArrayCreateVector(VT_I4, 1, 3));
    ASSERT_NE(array.Get(), nullptr);
    struct Case {
        LONG index;
        HRESULT expected;
    };
    // Bounds are 1 to 3. 0 and 4 sit just outside, 1 and 3 sit on the edges, and the two LONG
    // extremes show the index arithmetic does not wrap.
    for (Case c : {Case{0, DISP_E_BADINDEX}, Case{1, S_OK}, Case{3, S_OK}, Case{4, DISP_E_BADINDEX},
                   Case{LONG(0x80000000), DISP_E_BADINDEX}, Case{0x7FFFFFFF, DISP_E_BADINDEX}}) {
        SCOPED_TRACE(c.index);
        // Index 1 stores 10 and index 3 stores 30; for out-of-range cases both put and get fail,
        // and back is not compared.
        LONG value = (c.index & 0xFF) * 10;
        EXPECT_EQ(SafeArrayPutElement(array.Get(), &c.index, &value), c.expected);
        LONG back = -1;
        EXPECT_EQ(SafeArrayGetElement(array.Get(), &c.index, &back), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(back, value);
        }
    }
    plat::SafeArrayAccess access(array.Get());
    ASSERT_EQ(access.Result(), S_OK);
    const LONG* data = static_cast<const LONG*>(access.Data());
    // Data index 0 is element 1. Element 2 was never put and stays zero.
    EXPECT_EQ(data[0], 10);
    EXPECT_EQ(data[1], 0);
    EXPECT_EQ(data[2], 30);
}

TEST(SafeArray, LockedArrayIsNotDestroyed)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 2);
    ASSERT_NE(array, nullptr);
    void* data = nullptr;
    // Access counts as one lock and the explicit lock as a second.
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    ASSERT_EQ(SafeArrayLock(array), S_OK);
    EXPECT_EQ(array->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(array), S_OK);
    // One remaining lock is still enough to refuse.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    // Unlocking at zero fails instead of wrapping the count.
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, StringElementsAreOwnedCopies)
{
    plat::ScopedSafeArray array(SafeArrayCreateVector(VT_BSTR, 0, 2));
    ASSERT_NE(array.Get(), nullptr);
    LONG index = 1;
    plat::ScopedBstr first(u"first");
    // The array stores its own copy, so the slot's pointer differs from first's.
    ASSERT_EQ(SafeArrayPutElement(array.Get(), &index, first.Get()), S_OK);
    // Replacing an element frees the old one; putting an element's own
    // string back over it must survive.
    BSTR* slot = nullptr;
    ASSERT_EQ(SafeArrayPtrOfIndex(array.Get(), &index, reinterpret_cast<void**>(&slot)), S_OK);
    EXPECT_NE(*slot, first.Get());
    // The element's own string is passed as the new value; it is copied before the old one is
    // freed.
    ASSERT_EQ(SafeArrayPutElement(array.Get(), &index, *slot), S_OK);

    plat::ScopedSafeArray copy;
    ASSERT_EQ(SafeArrayCopy(array.Get(), copy.Out()), S_OK);
    // Freeing the source shows the copy's strings are its own.
    array.Reset();

    plat::ScopedBstr out;
    ASSERT_EQ(SafeArrayGetElement(copy.Get(), &index, out.Out()), S_OK);
    EXPECT_EQ(out.View(), u"first");
    index = 0;
    ASSERT_EQ(SafeArrayGetElement(copy.Get(), &index, out.Out()), S_OK);
    // Element 0 was never put and reads as a null BSTR.
    EXPECT_EQ(out.Get(), nullptr);

    // A string cut off by a smaller bound is freed (the leak checker sees it).
    SAFEARRAYBOUND one{1, 0};
    ASSERT_EQ(SafeArrayRedim(copy.Get(), &one), S_OK);
    index = 1;
    // After the cut, index 1 is outside the bound.
    EXPECT_EQ(SafeArrayGetElement(copy.Get(), &index, out.Out()), DISP_E_BADINDEX);
}

TEST(SafeArray, InterfaceAndVariantElementsHoldReferences)
{
    CountingDispatch object;
    {
        plat::ScopedSafeArray unknowns(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
        plat::ScopedSafeArray variants(SafeArrayCreateVector(VT_VARIANT, 0, 1));
        ASSERT_NE(unknowns.Get(), nullptr);
        ASSERT_NE(variants.Get(), nullptr);
        LONG index = 0;
        ASSERT_EQ(SafeArrayPutElement(unknowns.Get(), &index, static_cast<IUnknown*>(&object)), S_OK);
        // The object's own reference plus the array's AddRef makes 2.
        EXPECT_EQ(object.refs, 2u);

        plat::ScopedVariant value;
        value->vt = VT_DISPATCH;
        value->pdispVal = &object;
        // The variant takes its own reference (3), and the put copies it into the array (4).
        object.AddRef();
        ASSERT_EQ(SafeArrayPutElement(variants.Get(), &index, value.Get()), S_OK);
        EXPECT_EQ(object.refs, 4u);

        plat::ScopedSafeArray copy;
        ASSERT_EQ(SafeArrayCopy(variants.Get(), copy.Out()), S_OK);
        // The deep copy adds a reference for its variant element.
        EXPECT_EQ(object.refs, 5u);

        IUnknown* got = nullptr;
        ASSERT_EQ(SafeArrayGetElement(unknowns.Get(), &index, &got), S_OK);
        EXPECT_EQ(got, &object);
        // GetElement's AddRef made 6; releasing it here brings the count back to 5.
        got->Release();

        plat::ScopedVariant back;
        ASSERT_EQ(SafeArrayGetElement(copy.Get(), &index, back.Get()), S_OK);
        EXPECT_EQ(back->vt, VT_DISPATCH);
        // The variant copied out holds the sixth reference.
        EXPECT_EQ(object.refs, 6u);

        plat::ScopedSafeArray dispatches(SafeArrayCreateVector(VT_DISPATCH, 0, 1));
        ASSERT_NE(dispatches.Get(), nullptr);
        ASSERT_EQ(SafeArrayPutElement(dispatches.Get(), &index, static_cast<IDispatch*>(&object)), S_OK);
        EXPECT_EQ(object.refs, 7u);
    }
    // Leaving the scope releases the six holders (unknowns, variants, copy, dispatches, value and
    // back), taking 7 back to the object's own 1.
    EXPECT_EQ(object.refs, 1u);
}

TEST(SafeArray, UnsupportedShapesAreRefused)
{
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    // Two dimensions and zero dimensions are both refused.
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, bounds), nullptr);
    // Neither type has an element size, so no descriptor is made.
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 2), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_RECORD, 0, 2), nullptr);
    // A non-null start shows that SafeArrayCopy writes null for a null source rather than leaving
    // the output alone.
    SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
    EXPECT_EQ(copy, nullptr);
}

} // namespace
