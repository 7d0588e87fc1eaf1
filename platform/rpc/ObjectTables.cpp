/*
 * Keeps one connection's two tables: exports, which map the ids handed to the peer to an Export
 * holding this process's references to an object, and proxies, which map the peer's object ids to
 * their ProxyManager. Exports are also indexed by identity, so one object is one export. An Export
 * caches one reference per interface, filled by Add and on demand by Interface. The peer's count,
 * refs, changes under the table's lock, while the pointers sit under the export's own mutex. When
 * refs reaches zero through Drop or TakeBack, or once Close hands the exports out, ReleasePointers
 * lets go of every pointer exactly once.
 */
#include "platform/rpc/ObjectTables.h"

#include "platform/rpc/Dispatch.h"
#include "platform/rpc/ProxyManager.h"

namespace plat::rpc {

IUnknown* Export::Interface(REFIID iid)
{
    IUnknown* self = nullptr;
    {
        std::lock_guard lock(mutex);
        if (released)
            return nullptr;
        auto it = interfaces.find(iid);
        if (it != interfaces.end()) {
            it->second->AddRef();
            return it->second;
        }
        // Takes its own reference to the identity, so a ReleasePointers running meanwhile cannot
        // free the object during QueryInterface.
        self = identity;
        self->AddRef();
    }
    // Not under the lock: the object may be a proxy itself, whose
    // QueryInterface is a call that can nest back here.
    IUnknown* found = nullptr;
    HRESULT hr = self->QueryInterface(iid, reinterpret_cast<void**>(&found));
    self->Release();
    if (FAILED(hr) || !found)
        return nullptr;
    std::lock_guard lock(mutex);
    // Checked again because ReleasePointers may have run while the lock was dropped. After it has
    // run, a pointer cached here would never be released.
    if (released) {
        found->Release();
        return nullptr;
    }
    auto [it, inserted] = interfaces.emplace(iid, found);
    if (!inserted)
        found->Release(); // another call cached it meanwhile
    // The cache keeps the reference QueryInterface gave, and the caller gets one more of its own.
    it->second->AddRef();
    return it->second;
}

bool Export::Released()
{
    std::lock_guard lock(mutex);
    return released;
}

void Export::ReleasePointers()
{
    std::map<IID, IUnknown*> toRelease;
    IUnknown* self = nullptr;
    {
        std::lock_guard lock(mutex);
        if (released)
            return;
        released = true;
        // Swapped out under the lock and released after it, so Release calls, which may run the
        // object's own code, happen with no lock held.
        toRelease.swap(interfaces);
        self = identity;
        identity = nullptr;
    }
    for (auto& entry : toRelease)
        entry.second->Release();
    if (self)
        self->Release();
}

void ReleaseOnItsThread(std::shared_ptr<Export> target)
{
    // Read before the call: the lambda's capture moves target, after which it is empty.
    const DWORD thread = target->thread;
    PostTask(thread, [target = std::move(target)](bool) { target->ReleasePointers(); });
}

std::shared_ptr<Export> ExportTable::Add(IUnknown* identity, REFIID iid, IUnknown* typed, DWORD thread)
{
    std::shared_ptr<Export> target;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return nullptr;
        auto found = m_byIdentity.find(identity);
        if (found != m_byIdentity.end()) {
            target = m_exports[found->second];
            // Example: two Adds of one object give one export with refs 2. The table keeps one
            // identity reference and one per interface, and duplicates are released here and
            // below.
            identity->Release(); // the export holds one already
        } else {
            target = std::make_shared<Export>();
            target->id = m_next++;
            target->thread = thread;
            target->identity = identity;
            m_exports[target->id] = target;
            m_byIdentity[identity] = target->id;
        }
        ++target->refs;
    }
    // The table lock is already dropped, so the export's mutex is never taken while holding it.
    std::lock_guard lock(target->mutex);
    if (!target->interfaces.emplace(iid, typed).second)
        typed->Release();
    return target;
}

std::shared_ptr<Export> ExportTable::Find(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_exports.find(id);
    return it != m_exports.end() ? it->second : nullptr;
}

bool ExportTable::LoseReferences(const std::shared_ptr<Export>& target, std::uint32_t count)
{
    // More than the peer was given is a lie: it loses them all.
    target->refs = count >= target->refs ? 0 : target->refs - count;
    // Example: refs 3 with count 1000 gives 0, and the export leaves both maps; refs 3 with count
    // 1 gives 2, and it stays.
    if (target->refs > 0)
        return false;
    m_byIdentity.erase(target->identity);
    m_exports.erase(target->id);
    return true;
}

void ExportTable::Drop(const std::shared_ptr<Export>& target, std::uint32_t count)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_exports.find(target->id);
        if (it == m_exports.end() || it->second != target)
            return; // already given up (the connection closed)
        if (!LoseReferences(target, count))
            return;
    }
    // Outside the table lock, since releasing may run the object's code.
    target->ReleasePointers();
}

void ExportTable::TakeBack(std::uint64_t id)
{
    std::shared_ptr<Export> gone;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_exports.find(id);
        if (it == m_exports.end())
            return;
        gone = it->second;
        if (!LoseReferences(gone, 1))
            return;
    }
    if (gone->thread == CurrentServingThread())
        gone->ReleasePointers();
    else
        ReleaseOnItsThread(std::move(gone));
}

std::map<std::uint64_t, std::shared_ptr<Export>> ExportTable::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_byIdentity.clear();
    // Nothing is released here; the caller releases what comes back. Later Adds return null
    // because m_closed is set.
    return std::exchange(m_exports, {});
}

bool ExportTable::Empty() const
{
    std::lock_guard lock(m_mutex);
    return m_exports.empty();
}

ProxyManager* ProxyTable::Acquire(std::uint64_t object, const std::function<ProxyManager*()>& make)
{
    std::lock_guard lock(m_mutex);
    auto it = m_proxies.find(object);
    // A manager whose count already reached zero fails TryAddRef and is replaced by a fresh one.
    // Its later Forget leaves the new entry alone, because Forget erases only a matching manager.
    if (it != m_proxies.end() && it->second->TryAddRef()) {
        it->second->AddRemoteReference();
        return it->second;
    }
    // make runs under the lock, so two callers for one object never build two managers.
    ProxyManager* manager = make();
    m_proxies[object] = manager;
    return manager;
}

void ProxyTable::Forget(std::uint64_t object, const ProxyManager* manager)
{
    std::lock_guard lock(m_mutex);
    auto it = m_proxies.find(object);
    if (it != m_proxies.end() && it->second == manager)
        m_proxies.erase(it);
}

bool ProxyTable::Empty() const
{
    std::lock_guard lock(m_mutex);
    return m_proxies.empty();
}

} // namespace plat::rpc
