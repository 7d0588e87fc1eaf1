/*
 * Adapts a hardware service reached through IRNXHALS to the pipeline's module and payload-source
 * interfaces. Configure reads the client's settings document and builds a config fragment that
 * holds a zeroed output element. It hands that fragment to the service, then copies Width, Height,
 * BytesPerLine and Status back into the settings. The service is either one given through
 * SetCurrentHAL or one created from the class named by the scanner entry, then initialized and
 * locked. Produce points the shared raster sink at the client's band buffer, lets the service fill
 * it, and copies the sink's description onto the band and payload. m_preset marks a service the
 * client supplied; DropService unlocks and uninitializes only a service the wrapper created, and
 * it runs after a failure or at session level 6.
 */
#include "pipeline/RNXHALWrap.h"

#include "diag/EventLogObject.h"
#include "diag/OperationTrace.h"
#include "pipeline/HALRasterBand.h"
#include "pipeline/HALXML.h"
#include "pipeline/TypeLibrary.h"
#include "platform/oleauto/ScopedBstr.h"
#include "platform/rpc/ArrayLanding.h"

#include <cstdint>
#include <new>
#include <string>

namespace {

// A failure code from a call on the service or on an XML sink: the rest of
// the operation is skipped and the session undone.
struct CallFailed {
    // The HRESULT of the call that failed, which Produce writes into its error log line.
    HRESULT result;
};

// A success code comes back unchanged, S_FALSE included, so callers still compare against S_OK;
// only a FAILED code leaves by exception.
HRESULT Checked(HRESULT hr)
{
    if (FAILED(hr))
        throw CallFailed{hr};
    return hr;
}

// The configuration results copied back into the client's settings.
const WCHAR* const kOutputKeys[] = {u"Width", u"Height", u"BytesPerLine", u"Status"};

// The raster band's pixel type for a depth: gray, colour, else black-and-white.
LONG PixelTypeFor(LONG bitsPerPixel)
{
    // Example: 8 gives 1 and 24 gives 2, while 1, 16 or any other depth falls through to 0.
    if (bitsPerPixel == 8)
        return 1;
    if (bitsPerPixel == 24)
        return 2;
    return 0;
}

// The level a band reports when it closes its session: Produce drops the service on it, and
// ProduceBand forces it when the sink reports a non-zero status.
constexpr LONG kLastBandOfSession = 6;

} // namespace

namespace Tessivo {

HRESULT CRNXHALWrap::Create(IUnknown* outer, REFIID riid, void** ppv)
{
    return plat::CreateComObject<CRNXHALWrap>(outer, riid, ppv, false);
}

CRNXHALWrap::CRNXHALWrap(IUnknown* outer)
    : CComObjectRoot(outer), DispatchImpl<IRNXHALWrap>(HALWrapTypeInfo()), DispatchImpl<IRNXModule>(ModuleTypeInfo()),
      DispatchImpl<IRNXPayloadSource>(PayloadSourceTypeInfo()), CTraceClient(u"HAL Module")
{
    // m_usesLogSink records whether an event-log sink was obtained, so the destructor releases it
    // only in that case.
    SetApplicationNameOnce();
    CEventLogObject* sink = GetEventLogObject();
    m_usesLogSink = sink != nullptr;
    SetLogInterface(sink);
}

// Releases a held service without UnlockScanner or Uninitialize, unlike DropService, so even a
// created, locked service is not closed here.
CRNXHALWrap::~CRNXHALWrap()
{
    // Whoever else holds the service decides about its lock.
    if (m_service)
        m_service->Release();
    SetLogInterface(nullptr);
    if (m_usesLogSink)
        ReleaseEventLogObject();
}

HRESULT CRNXHALWrap::FinalConstruct()
{
    TraceEntered(*this, u"FinalConstruct");
    // One raster sink serves every Produce for the object's lifetime; if it cannot be made,
    // construction fails with E_OUTOFMEMORY.
    m_sink = CHALRasterBand::Create();
    m_preset = false;
    const HRESULT hr = m_sink ? S_OK : E_OUTOFMEMORY;
    TraceExit(*this, u"FinalConstruct", hr);
    return hr;
}

void CRNXHALWrap::FinalRelease()
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"FinalRelease Entered.");
    if (m_sink) {
        m_sink->Release();
        m_sink = nullptr;
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"FinalRelease Exit.");
}

// IDispatch resolves to the IRNXHALWrap face, so late-bound calls reach SetCurrentHAL.
void* CRNXHALWrap::GetInterface(REFIID riid)
{
    if (riid == IID_IRNXHALWrap || riid == IID_IDispatch)
        return static_cast<IRNXHALWrap*>(this);
    if (riid == IID_IRNXPayloadSource)
        return static_cast<IRNXPayloadSource*>(this);
    if (riid == IID_IRNXModule)
        return static_cast<IRNXModule*>(this);
    return nullptr;
}

HRESULT CRNXHALWrap::GetClassID(CLSID* pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_RNXHALWrap;
    return S_OK;
}

// Passing the service already held keeps it with its single reference; any other value releases
// the old one first. An object without IRNXHALS leaves nothing held, yet the call still returns
// S_OK.
HRESULT CRNXHALWrap::SetCurrentHAL(IUnknown* theHAL)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"SetCurrentHAL Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"SetCurrentHAL Params: theHAL = 0x%08X", Hex32(theHAL));
    if (theHAL != m_service) {
        if (m_service) {
            m_service->Release();
            m_service = nullptr;
        }
        if (theHAL) {
            IRNXHALS* service = nullptr;
            if (SUCCEEDED(theHAL->QueryInterface(IID_IRNXHALS, reinterpret_cast<void**>(&service))))
                m_service = service;
        }
    }
    // A service set here counts as preset, so DropService only releases it and Configure never
    // creates a replacement while it is held.
    m_preset = m_service != nullptr;
    if (IsLogging(LOG_TRACE))
        LogTrace(u"SetCurrentHAL Exit. [0x%08X]", static_cast<DWORD>(S_OK));
    return S_OK;
}

// Does nothing when no service is held; otherwise it releases the service and clears m_preset, so
// Produce answers E_UNEXPECTED until the next Configure.
void CRNXHALWrap::DropService()
{
    if (!m_service)
        return;
    // A service that has gone away answers with errors here: the session is
    // over on this side all the same.
    if (!m_preset) {
        // The status the unlock reports is not looked at.
        LONG status = 0;
        m_service->UnlockScanner(&status);
        m_service->Uninitialize();
    }
    m_service->Release();
    m_service = nullptr;
    m_preset = false;
}

// Null settings, or settings without IXMLObj, give E_INVALIDARG. A missing scanner entry reads as
// "Undefined". A failure, an exception, or a non-zero status from creating or locking the service
// drops the service.
HRESULT CRNXHALWrap::Configure(IDispatch* modules, IDispatch* modulesSettings)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Configure Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"Configure Params: modules = 0x%08X, modulesSettings = 0x%08X", Hex32(modules),
                     Hex32(modulesSettings));

    LONG status = 0;
    HRESULT result = E_INVALIDARG;
    plat::ComPtr<IXMLObj> settings;
    if (modulesSettings)
        result = modulesSettings->QueryInterface(IID_IXMLObj, settings.ReleaseAndGetVoidAddress());
    if (SUCCEEDED(result)) {
        plat::ScopedBstr scanner;
        settings->GetStringByName(plat::ScopedBstr(u"scanner").Get(), plat::ScopedBstr(u"Undefined").Get(),
                                  scanner.Out());
        try {
            result = ConfigureService(settings.Get(), scanner.Get(), &status);
        } catch (const CallFailed&) {
            if (IsLogging(LOG_ERROR))
                LogError(u"Unexpected exception caught");
            result = E_UNEXPECTED;
        } catch (const std::bad_alloc&) {
            if (IsLogging(LOG_ERROR))
                LogError(u"Unexpected exception caught");
            result = E_UNEXPECTED;
        }
        // Example: LockScanner answers status 5 with S_OK, so result stays S_OK and status is 5.
        // The service is dropped, the result becomes E_UNEXPECTED, and the log reads Result =
        // 0x8000FFFF, Status = 0x00000005.
        if (result != S_OK || status != 0) {
            DropService();
            if (result == S_OK)
                result = E_UNEXPECTED;
            if (IsLogging(LOG_ERROR))
                LogError(u"Operation failed, Result = 0x%08X, Status = 0x%08X", static_cast<DWORD>(result),
                         static_cast<DWORD>(status));
        }
    }

    if (IsLogging(LOG_TRACE))
        LogTrace(u"Configure Exit. [0x%08X]", static_cast<DWORD>(result));
    return result;
}

// Expects settings positioned at the document root, with config as a child. Only CreateService
// writes *status, so a Status the service reports in its output never reaches Configure's check.
HRESULT CRNXHALWrap::ConfigureService(IXMLObj* settings, BSTR scanner, LONG* status)
{
    const std::u16string scannerText = scanner ? scanner : u"";
    // "Undefined" means the document had no scanner element; a preset service needs no identifier.
    if (!m_service && scannerText == u"Undefined") {
        if (IsLogging(LOG_ERROR))
            LogError(u"Invalid HAL (0x%08X) or ServerID (%s)", Hex32(m_service), scannerText.c_str());
        return E_UNEXPECTED;
    }

    HRESULT hr = settings->SetContext(plat::ScopedBstr(u"config").Get());
    if (hr != S_OK) {
        if (IsLogging(LOG_ERROR))
            LogError(u"Invalid Settings structure or Context, failed SetContext 'config'");
        return hr;
    }

    // The service answers into config/output: make it, then take the whole
    // config element as the fragment it receives.
    settings->CreateNode(plat::ScopedBstr(u"output").Get());
    // Each output key is created with 0 under the new output element before the fragment is
    // generated, so the keys travel to the service.
    for (const WCHAR* key : kOutputKeys)
        settings->SetIntByName(plat::ScopedBstr(key).Get(), 0);
    // Back up to config so the generated fragment starts at <config> and leaves out scanner and
    // the document root.
    settings->SetContext(plat::ScopedBstr(u"..").Get());
    plat::ScopedBstr fragment;
    hr = settings->GenerateXMLFromContext(fragment.Out());
    if (hr != S_OK) {
        if (IsLogging(LOG_ERROR))
            LogError(u"XML Parser error, unable to generate HAL Settings fragment");
        return hr;
    }

    // Released on every way out, with its store.
    plat::ComPtr<ICKelXmlHAL> halXml;
    halXml.Attach(CHALXML::Create());
    if (!halXml)
        throw std::bad_alloc();
    // S_FALSE from Initialize or ParseXML returns without a throw; a failed code throws, and
    // Configure then reports E_UNEXPECTED.
    hr = Checked(halXml->Initialize());
    if (hr == S_OK)
        hr = Checked(halXml->ParseXML(fragment.Get()));
    if (hr != S_OK) {
        if (IsLogging(LOG_ERROR))
            LogError(u"HAL XML Parser error, unable to Initialize or Parse HAL Settings fragment");
        return hr;
    }
    Checked(halXml->SetContext(plat::ScopedBstr(u"/config").Get()));

    // Without a preset service a fresh one is created. If it answers S_OK with a non-zero status,
    // that S_OK is returned here so Configure sees the status and drops the service.
    if (!(m_preset && m_service)) {
        hr = CreateService(scanner, status);
        if (hr != S_OK || *status != 0)
            return hr;
    }

    // S_FALSE is returned as it is, and Configure then drops the service because the result is not
    // S_OK; a failed code throws.
    hr = Checked(m_service->Configure(halXml.Get()));
    if (hr != S_OK) {
        if (IsLogging(LOG_ERROR))
            LogError(u"Failed to configure HAL, Result = 0x%08X", static_cast<DWORD>(hr));
        return hr;
    }

    // The service leaves the sink's context at /config/output.
    settings->SetContext(plat::ScopedBstr(u"output").Get());
    // A key the service left out still reads as 0, because GetIntByName keeps the value it was
    // given. hr ends as the last SetIntByName result, which is returned.
    for (const WCHAR* key : kOutputKeys) {
        plat::ScopedBstr name(key);
        INT value = 0;
        Checked(halXml->GetIntByName(name.Get(), &value));
        hr = settings->SetIntByName(name.Get(), value);
    }
    return hr;
}

// The scanner text is wrapped in braces for CLSIDFromString, and text that does not parse returns
// that failure. The new service is held with m_preset false before Initialize, so a failure from
// then on unlocks and uninitializes it.
HRESULT CRNXHALWrap::CreateService(BSTR scanner, LONG* status)
{
    // A service left from an earlier session that never reached its end.
    DropService();

    const std::u16string braced = u"{" + std::u16string(scanner ? scanner : u"") + u"}";
    CLSID clsid{};
    HRESULT hr = CLSIDFromString(braced.c_str(), &clsid);
    if (FAILED(hr)) {
        if (IsLogging(LOG_ERROR))
            LogError(u"No preset HAL object and unable to convert CSLID to String");
        return hr;
    }
    IRNXHALS* service = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IRNXHALS, reinterpret_cast<void**>(&service));
    if (FAILED(hr) || !service) {
        if (IsLogging(LOG_ERROR))
            LogError(u"No preset HAL object and failed to create new instance, Result = 0x%08X",
                     static_cast<DWORD>(hr));
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    m_service = service;
    m_preset = false;

    // LockScanner runs only after Initialize returns S_OK and passes this process's id. The status
    // each call leaves goes back through *status.
    hr = Checked(m_service->Initialize(status));
    if (hr == S_OK)
        hr = Checked(m_service->LockScanner(static_cast<LONG>(GetCurrentProcessId()), status));
    if (hr != S_OK || *status != 0) {
        if (IsLogging(LOG_ERROR))
            LogError(u"No preset HAL object and failed to Initialize or LockScanner, Result = 0x%08X",
                     static_cast<DWORD>(hr));
    }
    return hr;
}

// The payload must answer both IRNXRasterBand and IRNXPayload. A null pointer gives E_POINTER, a
// missing interface gives that QueryInterface failure, and no held service gives E_UNEXPECTED, all
// before the service is called.
HRESULT CRNXHALWrap::Produce(IDispatch** thePayload)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Produce Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"Produce Params: **thePayload= 0x%08X", Hex32(thePayload ? *thePayload : nullptr));

    HRESULT result = S_OK;
    plat::ComPtr<IRNXRasterBand> band;
    plat::ComPtr<IRNXPayload> payload;
    if (!thePayload || !*thePayload)
        result = E_POINTER;
    else
        result = (*thePayload)->QueryInterface(IID_IRNXRasterBand, band.ReleaseAndGetVoidAddress());
    if (SUCCEEDED(result))
        result = (*thePayload)->QueryInterface(IID_IRNXPayload, payload.ReleaseAndGetVoidAddress());
    if (SUCCEEDED(result) && !m_service)
        result = E_UNEXPECTED;

    if (SUCCEEDED(result)) {
        LONG sessionLevel = 0;
        try {
            result = ProduceBand(band.Get(), payload.Get(), &sessionLevel);
        } catch (const CallFailed& failure) {
            // ProduceBand was cut short before clearing the target, so the client's buffer is let
            // go here before the service is dropped.
            m_sink->SetTarget(nullptr);
            DropService();
            if (IsLogging(LOG_ERROR))
                LogError(u"Unexpected exception caught, Result = 0x%08X", static_cast<DWORD>(failure.result));
            result = E_UNEXPECTED;
        }
        // A band left as it was tells where the session stands by the level
        // it still holds.
        if (result != S_OK)
            payload->get_SessionLevel(&sessionLevel);
        // Level 1 is an ordinary band within a page; every other level is traced. Example: a
        // failed call on a band last left at level 2 traces 2.
        if (sessionLevel != 1 && IsLogging(LOG_TRACE))
            LogTrace(u"Session boundary reached, SessionLevel = %d", sessionLevel);
        // The m_service test matters because a CallFailed path has already dropped the service.
        if (sessionLevel == kLastBandOfSession && m_service) {
            DropService();
            if (IsLogging(LOG_TRACE))
                LogTrace(u"Final raster band in session detected");
        }
    }

    if (IsLogging(LOG_TRACE))
        LogTrace(u"Produce Exit. [0x%08X]", static_cast<DWORD>(result));
    return result;
}

// The sink's target is set for the service call and cleared right after it. A failed call throws
// before anything is written to band or payload, so Produce can still read the band's previous
// level.
HRESULT CRNXHALWrap::ProduceBand(IRNXRasterBand* band, IRNXPayload* payload, LONG* sessionLevel)
{
    BYTE* buffer = nullptr;
    LONG bufferSize = 0;
    Checked(band->get_Buffer(&buffer));
    Checked(band->get_BufferSize(&bufferSize));
    m_sink->SetTarget(buffer);
    // Without a buffer nothing can be delivered.
    const LONG sizeBuffer = buffer && bufferSize > 0 ? bufferSize : 0;
    m_sink->putSizeBuffer(sizeBuffer);

    // A service in another process sends the band's bytes into the sink's
    // target as they come off the socket.
    const plat::rpc::ArrayLanding landing(buffer, static_cast<size_t>(sizeBuffer));
    // The landing object lives until this call returns, covering the whole transfer.
    const HRESULT hr = Checked(m_service->Produce(static_cast<ICKelXmlHAL*>(m_sink)));
    // The band's buffer is the client's: not kept past this call.
    m_sink->SetTarget(nullptr);
    if (hr != S_OK) {
        if (IsLogging(LOG_ERROR))
            LogError(u"Product Method failed, Result = 0x%08X", static_cast<DWORD>(hr));
        return hr;
    }

    LONG width = 0, bitsPerPixel = 0, bytesPerLine = 0, channelOrder = 0, lineOrder = 0, bitOrder = 0, dpi = 0;
    LONG level = 0, status = 0, bytesWritten = 0;
    m_sink->getImageWidth(&width);
    m_sink->getBitsPerPixel(&bitsPerPixel);
    m_sink->getBytesPerLine(&bytesPerLine);
    m_sink->getColorChannelOrder(&channelOrder);
    m_sink->getLineOrder(&lineOrder);
    m_sink->getBitOrder(&bitOrder);
    m_sink->getDpi(&dpi);
    m_sink->getPayloadLevel(&level);
    m_sink->getStatus(&status);
    m_sink->getBytesWritten(&bytesWritten);

    Checked(band->DescribeBufferContent(0, width, bitsPerPixel, bytesPerLine, PixelTypeFor(bitsPerPixel), channelOrder,
                                        lineOrder, bitOrder, 0, 0, dpi));
    Checked(payload->put_SessionLevel(level));
    Checked(payload->put_Status(status));
    Checked(band->put_BytesWritten(bytesWritten));
    *sessionLevel = level;
    // Example: status 2 at level 1 is logged and raised to level 6 on the payload, so Produce then
    // drops the service; at level 6 the status passes through with no extra line.
    if (status != 0 && level != kLastBandOfSession) {
        if (IsLogging(LOG_ERROR))
            LogError(u"Detected an error in Produce, Status = 0x%08X", static_cast<DWORD>(status));
        *sessionLevel = kLastBandOfSession;
        Checked(payload->put_SessionLevel(kLastBandOfSession));
    }
    return S_OK;
}

} // namespace Tessivo
