// For tests: the memory functions a data source manager hands over with
// DAT_ENTRYPOINT, counting the blocks they allocate and the locks taken.
#pragma once
#include "platform/twain/twain.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace Trellis::testing {

struct CountingManagerMemory {
    static inline int allocated = 0;
    static inline int locked = 0;
    // Set, the byte every new block is filled with, as a manager whose
    // blocks are not cleared hands out what was there before.
    static inline std::optional<unsigned char> fill;
    static TW_HANDLE Allocate(TW_UINT32 size)
    {
        ++allocated;
        if (!fill)
            return std::calloc(size, 1);
        void* block = std::malloc(size);
        if (block)
            std::memset(block, *fill, size);
        return block;
    }
    static void Free(TW_HANDLE handle) { std::free(handle); }
    static TW_MEMREF Lock(TW_HANDLE handle) { return ++locked, handle; }
    static void Unlock(TW_HANDLE) {}

    // The record a manager sends with MSG_SET; no entry point of its own.
    static TW_ENTRYPOINT EntryPoint()
    {
        TW_ENTRYPOINT entry{};
        entry.Size = sizeof entry;
        entry.DSM_MemAllocate = &Allocate;
        entry.DSM_MemFree = &Free;
        entry.DSM_MemLock = &Lock;
        entry.DSM_MemUnlock = &Unlock;
        return entry;
    }
};

} // namespace Trellis::testing
