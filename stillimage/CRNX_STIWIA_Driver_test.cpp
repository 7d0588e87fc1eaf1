/*
 * Tests the still-image driver's COM surface. The tests load the library through its exports,
 * create plain and aggregated instances through the class factory, and call the IStiUSD methods on
 * an instance that was never initialized. They also check which log names the driver uses, and how
 * Initialize and ReadHalClsid treat the HAL_CLSID value in a per-test registry key. Most tests
 * start from CreateStiUSD and must release every interface they take, because the reference counts
 * are asserted exactly.
 */
#include "stillimage/CRNX_STIWIA_Driver.h"
#include "stillimage/CRNXStiWiaDriverClassFactory.h"

#include "diag/RecordingLogSink.h"
#include "platform/testing/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The driver attaches to the process's log sink, which reads its settings
// from the system root: every test runs under a fresh one.
plat::testing::TempSystemRoot g_systemRoot;

// An outer object that counts the calls its inner object forwards to it.
class CountingOuter final : public IUnknown {
public:
    // Refuses every interface and clears the out pointer, counting each call, so a test can tell
    // whether the inner object forwarded a query or answered it itself.
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        ++queries;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release only count and never delete, because the outer object lives on the test's
    // stack; refs starts at 1 for that stack reference.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    int queries = 0;
    ULONG refs = 1;
};

// Returns a plain, non-aggregated driver and drops the factory's reference. It uses EXPECT rather
// than ASSERT because gtest's fatal assertions need a void function, so a failure shows up as a
// null result that callers assert on.
IStiUSD* CreateStiUSD()
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(GetStiWiaDriverClassObject(CLSID_RNXStiWiaDriver, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IStiUSD* usd = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
    factory->Release();
    return usd;
}

TEST(StiDriverLibrary, ExportsServeTheDriverClassOnly)
{
    // Loads the built library by its path macro, so the test reaches the exports exactly as a COM
    // host would rather than through the linked-in functions.
    HMODULE library = LoadLibraryA(QBK_STI_DRIVER);
    ASSERT_NE(library, nullptr);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(library, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(library, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer"}) {
        auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, name));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry(), S_OK) << name;
    }

    // An arbitrary class id that the library does not serve, used to show the class is refused
    // whatever interface is asked for.
    const CLSID otherClass = plat::MakeGuid("11111111-2222-3333-4444-555555555555");
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {&otherClass, &IID_IStiUSD, CLASS_E_CLASSNOTAVAILABLE}, // the class is checked before the interface
        {&otherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_RNXStiWiaDriver, &IID_IStiUSD, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // A non-null sentinel, so each failing call is shown to clear the out pointer rather than
        // leave it untouched.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject(*c.clsid, *c.iid, &out), c.expected);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(getClassObject(CLSID_RNXStiWiaDriver, IID_IClassFactory, nullptr), E_INVALIDARG);

    // DllCanUnloadNow must say S_OK with no objects alive and S_FALSE while either the factory or
    // a driver it made is still held. The factory is asked for by IID_IUnknown here, which must
    // also succeed.
    EXPECT_EQ(canUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_RNXStiWiaDriver, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    IUnknown* driver = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&driver)), S_OK);
    EXPECT_EQ(factory->Release(), 0u); // created with one reference
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
    // The library stays loaded: its log-name cells live as long as the
    // process by design, and would be lost memory once it was unloaded.
}

// COM's aggregation rule: with an outer object, only IID_IUnknown may be requested. Without one,
// the factory still refuses interfaces the driver lacks, IClassFactory among them.
TEST(StiDriverClassFactory, CreateInstanceRefusesAsTheAggregationRulesSay)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(GetStiWiaDriverClassObject(CLSID_RNXStiWiaDriver, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    CountingOuter outer;
    struct Case {
        IUnknown* outer;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {&outer, &IID_IStiUSD, CLASS_E_NOAGGREGATION},
        {&outer, &IID_IWiaMiniDrv, CLASS_E_NOAGGREGATION},
        {nullptr, &IID_IClassFactory, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &out), c.expected);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStiUSD, nullptr), E_INVALIDARG);
    // No refusal may touch the outer object's reference count.
    EXPECT_EQ(outer.refs, 1u);

    void* self = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IStiUSD, &self), E_NOINTERFACE);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
    // The server lock is not counted in the factory's own references, so its single Release below
    // still reaches zero.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
}

// In aggregation, the inner IUnknown counts its own references, while each interface handed out
// through it adds to and queries the outer object. Releasing the two interfaces brings the outer
// count back from 3 to 1.
TEST(StiDriverClassFactory, AggregatedDriverForwardsItsInterfacesToTheOuterObject)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(GetStiWiaDriverClassObject(CLSID_RNXStiWiaDriver, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    CountingOuter outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    factory->Release();
    EXPECT_EQ(outer.refs, 1u); // the inner unknown counts for itself

    IStiUSD* usd = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
    EXPECT_EQ(outer.refs, 2u);
    IWiaMiniDrv* miniDrv = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&miniDrv)), S_OK);
    EXPECT_EQ(outer.refs, 3u);

    void* other = nullptr;
    // The driver's interfaces forward QueryInterface to the outer object, so the refusal comes
    // from CountingOuter and bumps its query count to 1.
    EXPECT_EQ(usd->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_EQ(usd->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
    EXPECT_EQ(outer.queries, 1); // refused without asking the outer object
    // The inner unknown answers for itself and does not consult the outer object.
    EXPECT_EQ(inner->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(inner->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    IUnknown* self = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
    EXPECT_EQ(self, inner);
    EXPECT_EQ(outer.refs, 3u); // counted by the inner object itself
    self->Release();

    usd->Release();
    miniDrv->Release();
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner->Release(), 0u);
}

// Checks that the reporting calls fill their records, refuse null records with E_INVALIDARG, and
// that DeviceReset succeeds on an instance that was never initialized.
TEST(StiDriverUsd, ReportingOperationsFillTheirRecords)
{
    IStiUSD* usd = CreateStiUSD();
    ASSERT_NE(usd, nullptr);

    STI_USD_CAPS caps = {};
    EXPECT_EQ(usd->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps.dwVersion, 0x01000002u);
    EXPECT_EQ(caps.dwGenericCaps, 0x11u);

    // StatusMask picks the fields GetStatus writes, and any field left unselected keeps its
    // sentinel. Asking for the events state returns S_FALSE and clears exactly one bit of the
    // handling state, so 0xFF becomes 0xFB.
    struct StatusCase {
        DWORD mask;
        HRESULT expected;
        DWORD onlineState;
        DWORD eventState;
    } statusCases[] = {
        {0, S_OK, 0xAA, 0xFF},
        {STI_DEVSTATUS_ONLINE_STATE, S_OK, STI_ONLINESTATE_OPERATIONAL, 0xFF},
        {STI_DEVSTATUS_EVENTS_STATE, S_FALSE, 0xAA, 0xFB},
        {STI_DEVSTATUS_ONLINE_STATE | STI_DEVSTATUS_EVENTS_STATE, S_FALSE, STI_ONLINESTATE_OPERATIONAL, 0xFB},
    };
    for (const StatusCase& c : statusCases) {
        STI_DEVICE_STATUS status = {};
        status.StatusMask = c.mask;
        status.dwOnlineState = 0xAA;
        status.dwEventHandlingState = 0xFF;
        EXPECT_EQ(usd->GetStatus(&status), c.expected) << c.mask;
        EXPECT_EQ(status.dwOnlineState, c.onlineState) << c.mask;
        EXPECT_EQ(status.dwEventHandlingState, c.eventState) << c.mask;
    }

    STI_DIAG diag;
    // Filled with 0x5A first, so the comparison against zeros below proves that Diagnostic and
    // GetLastErrorInfo write every byte.
    std::memset(&diag, 0x5A, sizeof diag);
    EXPECT_EQ(usd->Diagnostic(&diag), S_OK);
    STI_ERROR_INFO info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(usd->GetLastErrorInfo(&info), S_OK);
    const std::vector<BYTE> zeros(sizeof diag, 0);
    EXPECT_EQ(std::memcmp(&diag, zeros.data(), sizeof diag), 0);
    EXPECT_EQ(std::memcmp(&info, zeros.data(), sizeof info), 0);

    DWORD lastError = 0xFFFFFFFF;
    EXPECT_EQ(usd->GetLastError(&lastError), S_OK);
    EXPECT_EQ(lastError, 0u);

    EXPECT_EQ(usd->GetCapabilities(nullptr), E_INVALIDARG);
    EXPECT_EQ(usd->GetStatus(nullptr), E_INVALIDARG);
    EXPECT_EQ(usd->Diagnostic(nullptr), E_INVALIDARG);
    EXPECT_EQ(usd->GetLastError(nullptr), E_INVALIDARG);
    EXPECT_EQ(usd->GetLastErrorInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(usd->DeviceReset(), S_OK);
    EXPECT_EQ(usd->Release(), 0u);
}

// On an instance that was never initialized, raw transfer and notification calls report E_NOTIMPL,
// and locking fails with E_FAIL.
TEST(StiDriverUsd, DeviceAccessRefusesUntilTheHardwareRuns)
{
    IStiUSD* usd = CreateStiUSD();
    ASSERT_NE(usd, nullptr);
    BYTE buffer[8] = {};
    DWORD count = sizeof buffer;
    STINOTIFY notify = {};
    EXPECT_EQ(usd->RawReadData(buffer, &count, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd->RawWriteData(buffer, count, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd->RawReadCommand(buffer, &count, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd->RawWriteCommand(buffer, count, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd->SetNotificationHandle(nullptr), E_NOTIMPL);
    EXPECT_EQ(usd->GetNotificationData(&notify), E_NOTIMPL);
    EXPECT_EQ(usd->LockDevice(), E_FAIL);
    EXPECT_EQ(usd->UnLockDevice(), E_FAIL);
    usd->Release();
}

TEST(StiDriverTrace, DriverAndItsPropertyModelLogUnderTheDriversName)
{
    IStiUSD* usd = CreateStiUSD();
    ASSERT_NE(usd, nullptr);
    // Valid only because CreateStiUSD's object is this concrete class; the cast reaches members
    // outside IStiUSD.
    auto* driver = static_cast<CRNX_STIWIA_Driver*>(usd);
    RecordingLogSink sink;
    // Attaching registers both names at once: the driver's own and its data channel.
    driver->SetLogInterface(&sink);
    EXPECT_EQ(sink.registered, (std::vector<std::u16string>{u"WIA Driver", u"WIA Driver.Data"}));
    // The test takes the sink's cell for the driver's name and sets its mask directly, turning
    // error and trace output on just for the calls that follow.
    LogMaskCell* mainCell = sink.RegisterLogName(u"WIA Driver");
    mainCell->store(LOG_ERROR | LOG_TRACE);

    EXPECT_EQ(usd->GetCapabilities(nullptr), E_INVALIDARG);
    driver->InitializeCaps(); // property-model code inside the driver
    mainCell->store(0);

    // True only when the first record carrying this text was written under the driver's own name.
    auto logged = [&](const std::u16string& text) {
        for (const LogRecord& record : sink.records)
            if (record.text == text)
                return record.logName == u"WIA Driver";
        return false;
    };
    // The logged code is the E_INVALIDARG value that GetCapabilities just returned.
    EXPECT_TRUE(logged(u"Invalid parameters were passed, hr = 0x80070057\n"));
    EXPECT_TRUE(logged(u"InitializeCaps Entered."));

    // Release writes its exit line while the object lives on.
    mainCell->store(LOG_TRACE);
    // AddRef and Release each wrap the non-delegating call, and every exit line carries the count,
    // here 2 and then 1.
    sink.records.clear();
    usd->AddRef();
    EXPECT_EQ(usd->Release(), 1u);
    mainCell->store(0);
    std::vector<std::u16string> lines;
    for (const LogRecord& record : sink.records)
        lines.push_back(record.text);
    EXPECT_EQ(lines, (std::vector<std::u16string>{
                         u"AddRef Entered.", u"NonDelegatingAddRef Entered.", u"NonDelegatingAddRef Exit. [0x00000002]",
                         u"AddRef Exit. [0x00000002]", u"Release Entered.", u"NonDelegatingRelease Entered.",
                         u"NonDelegatingRelease Exit. [0x00000001]", u"Release Exit. [0x00000001]"}));
    // Detaching clears the interface but keeps the log name.
    driver->SetLogInterface(nullptr);
    EXPECT_EQ(driver->GetLogInterface(), nullptr);
    EXPECT_EQ(driver->GetLogName(), u"WIA Driver");
    usd->Release();
}

// Each test gets a fresh device-parameters key under the temporary system root; SetValue writes
// HAL_CLSID with an explicit byte count, so malformed lengths can be stored.
class StiDriverInitialize : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Test\\DeviceParameters", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &m_key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(m_key); }

    void SetValue(DWORD type, const void* data, DWORD bytes)
    {
        ASSERT_EQ(RegSetValueExW(m_key, u"HAL_CLSID", 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }

    HKEY m_key = nullptr;
};

// ReadHalClsid accepts only string types whose byte count is even and includes a terminator. A
// text too long for kHalClsidChars gives ERROR_MORE_DATA, and on success the length comes back in
// characters without the terminator.
TEST_F(StiDriverInitialize, ReadHalClsidAcceptsOnlyTerminatedTexts)
{
    const std::u16string braces = u"{8F2A4C61-3B7D-4E59-A1C8-D64E0B7F2935}";
    const std::u16string tooLong(300, u'A');
    struct Case {
        const char* what;
        DWORD type;
        std::u16string data;
        DWORD bytes; // 0: the whole text with its terminator
        LONG expected;
        size_t length;
    } cases[] = {
        {"text", REG_SZ, braces, 0, ERROR_SUCCESS, braces.size()},
        {"expandable text", REG_EXPAND_SZ, braces, 0, ERROR_SUCCESS, braces.size()},
        {"empty value", REG_SZ, u"", 1, ERROR_SUCCESS, 0},
        {"binary", REG_BINARY, braces, 0, ERROR_INVALID_DATA, 0},
        {"odd byte count", REG_SZ, braces, 5, ERROR_INVALID_DATA, 0},
        {"no terminator", REG_SZ, braces, static_cast<DWORD>(braces.size() * 2), ERROR_INVALID_DATA, 0},
        {"too long", REG_SZ, tooLong, 0, ERROR_MORE_DATA, 0},
    };
    for (const Case& c : cases) {
        // A bytes field of 0 means the whole text plus terminator, and 1 means zero bytes. The
        // 38-character braces text gives (38+1)*2 = 78 bytes; the no-terminator case stores 76.
        DWORD bytes = c.bytes == 0 ? static_cast<DWORD>((c.data.size() + 1) * 2) : c.bytes == 1 ? 0 : c.bytes;
        SetValue(c.type, c.data.c_str(), bytes);
        WCHAR buffer[kHalClsidChars];
        DWORD length = kHalClsidChars;
        EXPECT_EQ(ReadHalClsid(m_key, buffer, &length), c.expected) << c.what;
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(length, c.length) << c.what;
            EXPECT_EQ(std::u16string(buffer), c.data) << c.what;
        }
    }
}

// Initialize refuses a null control block, a null key, a key without HAL_CLSID, and a HAL_CLSID of
// the wrong type.
TEST_F(StiDriverInitialize, RefusesBadArgumentsAndAMissingClass)
{
    IStiUSD* usd = CreateStiUSD();
    ASSERT_NE(usd, nullptr);
    // The driver keeps the control block without calling it.
    auto* control = reinterpret_cast<PSTIDEVICECONTROL>(&m_key);
    EXPECT_EQ(usd->Initialize(nullptr, 2, m_key), E_INVALIDARG);
    EXPECT_EQ(usd->Initialize(control, 2, nullptr), E_INVALIDARG);
    EXPECT_EQ(usd->Initialize(control, 2, m_key), E_INVALIDARG); // no HAL_CLSID
    // A four-byte REG_DWORD, which is not a string type, so the read is refused.
    SetValue(REG_DWORD, "\1\0\0\0", 4);
    EXPECT_EQ(usd->Initialize(control, 2, m_key), E_INVALIDARG);
    usd->Release();
}

} // namespace
