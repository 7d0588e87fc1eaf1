// The objects a connection shares with its peer: those this process
// exported to the peer, each with the references the peer was given, and
// the proxy managers of the peer's objects. The exports close with the
// connection: what is left is handed back for release, and nothing is
// exported any more.
#pragma once

#include "platform/base/unknwn.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace plat::rpc {

class ProxyManager;

// An object this process exported on one connection. The pointers are
// released on the object's own apartment thread.
struct Export {
    std::uint64_t id = 0;
    DWORD thread = 0;
    std::uint32_t refs = 0; // under the table's lock
    std::mutex mutex;       // the pointers below
    bool released = false;
    IUnknown* identity = nullptr;
    std::map<IID, IUnknown*> interfaces;

    // The interface `iid`, AddRef'd for the caller; null when the object
    // has none or is gone.
    IUnknown* Interface(REFIID iid);
    bool Released();
    void ReleasePointers();
};

// Releases `target`'s pointers on its own thread, by a task posted there.
void ReleaseOnItsThread(std::shared_ptr<Export> target);

class ExportTable {
public:
    ExportTable() = default;
    ExportTable(const ExportTable&) = delete;
    ExportTable& operator=(const ExportTable&) = delete;

    // One more reference of the peer to the object `identity` (a reference
    // the table keeps when the object is new to it, and releases when not),
    // whose interface `iid` is `typed` (likewise), served on `thread`. Null
    // when the table has closed: the caller still owns both references.
    std::shared_ptr<Export> Add(IUnknown* identity, REFIID iid, IUnknown* typed, DWORD thread);
    std::shared_ptr<Export> Find(std::uint64_t id) const;
    // On the object's own thread: the peer gives back `count` references to
    // `target` (more than it was given counts as all of them); the last one
    // releases its pointers.
    void Drop(const std::shared_ptr<Export>& target, std::uint32_t count);
    // A reference written into a message that never went out goes back; the
    // last one releases the pointers, at once when this is their thread.
    void TakeBack(std::uint64_t id);
    // The connection closes: every export left, for release.
    std::map<std::uint64_t, std::shared_ptr<Export>> Close();
    bool Empty() const;

private:
    // Lock held: `target` loses `count` references; true when it leaves the
    // table.
    bool LoseReferences(const std::shared_ptr<Export>& target, std::uint32_t count);

    mutable std::mutex m_mutex;
    bool m_closed = false;
    std::uint64_t m_next = 1;
    std::map<std::uint64_t, std::shared_ptr<Export>> m_exports;
    std::map<IUnknown*, std::uint64_t> m_byIdentity;
};

class ProxyTable {
public:
    // The manager of the peer's object `object`, AddRef'd for the caller,
    // with one more reference from the peer: the one held, unless it is on
    // its way out, else the one `make` makes (under the table's lock).
    ProxyManager* Acquire(std::uint64_t object, const std::function<ProxyManager*()>& make);
    // `manager`'s last local reference went.
    void Forget(std::uint64_t object, const ProxyManager* manager);
    bool Empty() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, ProxyManager*> m_proxies;
};

} // namespace plat::rpc
