// A buffer of the caller's for the byte array another process sends into
// a call, read there straight from the socket.
//
// While an ArrayLanding lives, the next call this thread makes on an
// object of another process lends it `buffer` (`size` bytes): when the
// peer, inside that call, sends a call-back (or a batch ahead of its
// reply) whose last argument is a byte array of at most `size` bytes, and
// this thread reads and runs it, the array's bytes are read into `buffer`
// and the array the callee gets describes `buffer`. So a band handed to
// a sink goes from the socket into the band's own memory, copied nowhere.
// The bytes land before the call-back runs, whatever it then answers.
// Otherwise (an object of this process, a larger array, a call-back run
// on another thread) nothing changes: the array arrives in memory of its
// own, as always.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::rpc {

class ArrayLanding {
public:
    struct Place {
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    ArrayLanding(void* buffer, std::size_t size);
    ~ArrayLanding();
    ArrayLanding(const ArrayLanding&) = delete;
    ArrayLanding& operator=(const ArrayLanding&) = delete;

    // The landing lent to the thread's next call, which takes it.
    static Place TakeForCall();

private:
    Place m_outer;
};

} // namespace plat::rpc
