/*
 * Scatter reads for backends that cannot scatter. Without head or tail the body is read directly.
 * Otherwise the whole transfer lands in a scratch buffer, and Place copies out the clamped
 * received count.
 */
#include "platform/usb/UsbBackend.h"

#include "platform/base/UninitializedBytes.h"

#include <algorithm>

namespace plat::usb {

UsbResult UsbBackend::BulkInPlaces(const ReadPlaces& places)
{
    if (places.headSize == 0 && places.tailSize == 0)
        return BulkIn(places.body, places.bodySize);
    UninitializedBytes whole(places.Total());
    UsbResult result = BulkIn(whole.data(), whole.size());
    result.bytes = std::min(result.bytes, whole.size());
    places.Place(whole.data(), static_cast<DWORD>(result.bytes));
    return result;
}

} // namespace plat::usb
