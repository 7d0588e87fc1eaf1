// Proxies of the four interfaces. The method numbers are the vtable
// positions of RNXHALInterfaces.h.
#include "halservice/proxystub/ProxyBase.h"

namespace rnxhalps {
namespace {

using namespace plat::rpc;

// Each method forwards to Call with its method number and then one wrapper per argument, in
// parameter order. The wrapper type sets how that argument is marshaled. Numbering starts at 3
// because, as in every COM interface, IUnknown's three methods hold vtable slots 0 to 2.
class HALSProxy final : public ProxyBase<IRNXHALS, IID_IRNXHALS> {
public:
    using InterfaceProxyBase::InterfaceProxyBase;

    HRESULT STDMETHODCALLTYPE Initialize(LONG* lStatus) override { return Call(3, LongInOut{lStatus}); }
    HRESULT STDMETHODCALLTYPE Uninitialize() override { return Call(4); }
    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG* lpStatus) override
    {
        // lPID is passed as a plain value. lpStatus uses the in-out wrapper, so the status pointer
        // serves both directions.
        return Call(5, LongIn{lPID}, LongInOut{lpStatus});
    }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG* lpStatus) override { return Call(6, LongInOut{lpStatus}); }
    HRESULT STDMETHODCALLTYPE DoSCSICmd(LONG lSizeCDB, BYTE* pBufCDB, LONG lSizeData, BYTE* pBufData, LONG lDir,
                                        LONG* lpStatus) override;
    HRESULT STDMETHODCALLTYPE Register(IUnknown* pSink, LONG lPID, LONG* lpBEID) override
    {
        // The sink is marshaled under IID_IRNXButton rather than as a bare IUnknown. The IID
        // pointer refers to a global, so it stays valid for the whole call.
        return Call(8, UnknownIn{pSink, &IID_IRNXButton}, LongIn{lPID}, LongInOut{lpBEID});
    }
    HRESULT STDMETHODCALLTYPE Unregister(LONG lBEID) override { return Call(9, LongIn{lBEID}); }
    HRESULT STDMETHODCALLTYPE Configure(IUnknown* pXMLSink) override
    {
        // The XML sink is marshaled under IID_ICKelXmlHAL, the interface XmlProxy below
        // implements.
        return Call(10, UnknownIn{pXMLSink, &IID_ICKelXmlHAL});
    }
    HRESULT STDMETHODCALLTYPE Control(LONG lCC, IUnknown* pXMLSink, VARIANT* pvBufIn, VARIANT* pvBufOut) override
    {
        // The four arguments go in parameter order. The input variant uses VariantIn, while the
        // output variant uses VariantInOut.
        return Call(11, LongIn{lCC}, UnknownIn{pXMLSink, &IID_ICKelXmlHAL}, VariantIn{pvBufIn}, VariantInOut{pvBufOut});
    }
    // The service's first call on the sink is getSizeBuffer (method 21): its
    // answer goes with the sink, one round trip a band fewer.
    HRESULT STDMETHODCALLTYPE Produce(IUnknown* pRasterBandSink) override
    {
        LONG size = 0;
        // The writer starts empty, so it holds only what LongOut writes into it from size, which
        // is still 0.
        MessageWriter getSizeBuffer; // as the service's proxy asks
        LongOut{&size}.Write(getSizeBuffer);
        // 21 is getSizeBuffer's slot in RasterBandProxy below. Call gets a pointer to the writer's
        // data, which stays valid for the whole call because the writer is a local of this method.
        return Call(12, UnknownInAnsweredAhead{pRasterBandSink, &IID_IRNXRasterBandHAL, 21, &getSizeBuffer.Data()});
    }
    HRESULT STDMETHODCALLTYPE Configure2(BSTR bstrXML) override { return Call(13, BstrIn{bstrXML}); }
    HRESULT STDMETHODCALLTYPE Produce2(VARIANT* pvBufOut, BSTR* pbstrXML) override
    {
        // Both arguments use in-out wrappers, so the variant and the BSTR pointer each serve both
        // directions.
        return Call(14, VariantInOut{pvBufOut}, BstrInOut{pbstrXML});
    }
    HRESULT STDMETHODCALLTYPE Control2(LONG lCC, BSTR* pbstrXML, VARIANT* pvBufIn, VARIANT* pvBufOut) override
    {
        return Call(15, LongIn{lCC}, BstrInOut{pbstrXML}, VariantIn{pvBufIn}, VariantInOut{pvBufOut});
    }
};

// The CDB goes in, the data buffer both ways, each with its size; the
// sizes are checked before either buffer is read.
struct ScsiBuffers {
    // The size is kept as the caller's signed LONG so that Write can reject negative values before
    // casting them to uint32.
    LONG sizeCdb;
    // The pointer is const because the CDB is only sent, never written back.
    const BYTE* cdb;
    LONG sizeData;
    // The pointer is not const because Read copies the returned bytes into it, even though Read
    // itself is a const method.
    BYTE* data;

    // When a check fails, Write returns an error HRESULT and writes nothing. A zero size with a
    // null pointer passes the checks and writes an empty block.
    HRESULT Write(MessageWriter& w) const
    {
        // Without this check, a sizeCdb of -1 would become 4294967295 after the cast below.
        if (sizeCdb < 0 || sizeData < 0)
            return E_INVALIDARG;
        if ((sizeCdb > 0 && !cdb) || (sizeData > 0 && !data))
            return E_POINTER;
        // The CDB block goes first, then the data block, each with its own size.
        w.WriteSizedBytes(cdb, static_cast<std::uint32_t>(sizeCdb));
        w.WriteSizedBytes(data, static_cast<std::uint32_t>(sizeData));
        return S_OK;
    }
    // Only the data buffer comes back. The reply must hold exactly sizeData bytes: for example,
    // with sizeData 512, a 511-byte reply fails.
    bool Read(MessageReader& r) const
    {
        const std::uint8_t* back = nullptr;
        std::uint32_t size = 0;
        if (!r.ReadSizedBytes(back, size) || size != static_cast<std::uint32_t>(sizeData))
            return r.Fail(), false;
        // Skipping an empty block keeps memcpy from getting a null data pointer. A null pointer is
        // undefined behavior for memcpy even when zero bytes are copied.
        if (size > 0)
            std::memcpy(data, back, size);
        return true;
    }
};

// This body sits outside the class because ScsiBuffers is declared after HALSProxy and must be a
// complete type here. Both buffers are written whatever lDir holds. lDir itself travels as a
// separate value.
HRESULT HALSProxy::DoSCSICmd(LONG lSizeCDB, BYTE* pBufCDB, LONG lSizeData, BYTE* pBufData, LONG lDir, LONG* lpStatus)
{
    return Call(7, ScsiBuffers{lSizeCDB, pBufCDB, lSizeData, pBufData}, LongIn{lDir}, LongInOut{lpStatus});
}

// SendButtonEvent and SendStatusEvent occupy slots 3 and 4, right after IUnknown's methods.
class ButtonProxy final : public ProxyBase<IRNXButton, IID_IRNXButton> {
public:
    using InterfaceProxyBase::InterfaceProxyBase;

    HRESULT STDMETHODCALLTYPE SendButtonEvent(BSTR szName, LONG lPressType, LONG lFuncNumber) override
    {
        // The name goes first, then the press type, then the function number, matching the
        // parameter order.
        return Call(3, BstrIn{szName}, LongIn{lPressType}, LongIn{lFuncNumber});
    }
    HRESULT STDMETHODCALLTYPE SendStatusEvent(LONG lStatus) override { return Call(4, LongIn{lStatus}); }
};

// Methods run from slot 3 to 37 in declaration order with no gaps. INT arguments are passed
// through the same LongIn, LongOut and LongInOut wrappers as LONG arguments.
class XmlProxy final : public ProxyBase<ICKelXmlHAL, IID_ICKelXmlHAL> {
public:
    using InterfaceProxyBase::InterfaceProxyBase;

    HRESULT STDMETHODCALLTYPE Initialize() override { return Call(3); }
    HRESULT STDMETHODCALLTYPE ParseXML(BSTR bstrXML) override { return Call(4, BstrIn{bstrXML}); }
    // GenerateXML and GenerateXMLFromContext have the same wrapper list and differ only in method
    // number.
    HRESULT STDMETHODCALLTYPE GenerateXML(BSTR* bstrXML) override { return Call(5, BstrOut{bstrXML}); }
    HRESULT STDMETHODCALLTYPE GenerateXMLFromContext(BSTR* bstrXML) override { return Call(6, BstrOut{bstrXML}); }
    HRESULT STDMETHODCALLTYPE SetContext(BSTR pcszPath) override { return Call(7, BstrIn{pcszPath}); }
    HRESULT STDMETHODCALLTYPE SeekRootNode() override { return Call(8); }
    HRESULT STDMETHODCALLTYPE SeekFirstChild() override { return Call(9); }
    HRESULT STDMETHODCALLTYPE SeekNextSibling() override { return Call(10); }
    HRESULT STDMETHODCALLTYPE SeekNextMatch() override { return Call(11); }
    HRESULT STDMETHODCALLTYPE GetCurrentNodeName(BSTR* pbstrName) override { return Call(12, BstrOut{pbstrName}); }
    HRESULT STDMETHODCALLTYPE CreateNode(BSTR bstrName) override { return Call(13, BstrIn{bstrName}); }
    HRESULT STDMETHODCALLTYPE RemoveNode() override { return Call(14); }
    HRESULT STDMETHODCALLTYPE SetAttribute(BSTR bstrName, BSTR bstrValue) override
    {
        return Call(15, BstrIn{bstrName}, BstrIn{bstrValue});
    }
    HRESULT STDMETHODCALLTYPE GetAttribute(BSTR bstrName, BSTR* pbstrValue) override
    {
        return Call(16, BstrIn{bstrName}, BstrOut{pbstrValue});
    }
    HRESULT STDMETHODCALLTYPE SetAttributeInt(BSTR bstrName, INT nValue) override
    {
        return Call(17, BstrIn{bstrName}, LongIn{nValue});
    }
    HRESULT STDMETHODCALLTYPE GetAttributeInt(BSTR bstrName, INT* nDefault) override
    {
        // Unlike GetAttributeLength below, this method uses the in-out wrapper. The value
        // *nDefault holds on entry is therefore part of the request.
        return Call(18, BstrIn{bstrName}, LongInOut{nDefault});
    }
    HRESULT STDMETHODCALLTYPE GetAttributeLength(BSTR bstrName, INT* nLength) override
    {
        // This method uses the out-only wrapper, so nothing from *nLength is sent with the
        // request.
        return Call(19, BstrIn{bstrName}, LongOut{nLength});
    }
    HRESULT STDMETHODCALLTYPE RemoveAttribute(BSTR bstrName) override { return Call(20, BstrIn{bstrName}); }
    HRESULT STDMETHODCALLTYPE SetStringByName(BSTR bstrName, BSTR bstrValue) override
    {
        return Call(21, BstrIn{bstrName}, BstrIn{bstrValue});
    }
    HRESULT STDMETHODCALLTYPE SetIntByName(BSTR bstrName, INT nValue) override
    {
        return Call(22, BstrIn{bstrName}, LongIn{nValue});
    }
    HRESULT STDMETHODCALLTYPE GetStringByName(BSTR bstrName, BSTR* pbstrValue) override
    {
        return Call(23, BstrIn{bstrName}, BstrOut{pbstrValue});
    }
    HRESULT STDMETHODCALLTYPE GetStringLengthByName(BSTR bstrName, INT* nLen) override
    {
        return Call(24, BstrIn{bstrName}, LongOut{nLen});
    }
    HRESULT STDMETHODCALLTYPE GetIntByName(BSTR bstrName, INT* nDefault) override
    {
        // This uses the same in-out pattern as GetAttributeInt, at slot 25.
        return Call(25, BstrIn{bstrName}, LongInOut{nDefault});
    }
    HRESULT STDMETHODCALLTYPE SaveToFile(BSTR bstrFilePath) override { return Call(26, BstrIn{bstrFilePath}); }
    HRESULT STDMETHODCALLTYPE LoadFromFile(BSTR bstrFilePath) override { return Call(27, BstrIn{bstrFilePath}); }
    HRESULT STDMETHODCALLTYPE DumpContext() override { return Call(28); }
    HRESULT STDMETHODCALLTYPE ImportNode(BSTR bstrNode) override { return Call(29, BstrIn{bstrNode}); }
    HRESULT STDMETHODCALLTYPE ReplaceNode(BSTR bstrNode) override { return Call(30, BstrIn{bstrNode}); }
    HRESULT STDMETHODCALLTYPE SeekParent() override { return Call(31); }
    // This is the one length getter that takes no name. It uses the out-only wrapper like the
    // other length getters.
    HRESULT STDMETHODCALLTYPE GetCurrentNodeNameLength(INT* pnLen) override { return Call(32, LongOut{pnLen}); }
    HRESULT STDMETHODCALLTYPE SetString(BSTR bstrValue) override { return Call(33, BstrIn{bstrValue}); }
    HRESULT STDMETHODCALLTYPE SetInt(INT nValue) override { return Call(34, LongIn{nValue}); }
    HRESULT STDMETHODCALLTYPE GetString(BSTR* pbstrValue) override { return Call(35, BstrOut{pbstrValue}); }
    HRESULT STDMETHODCALLTYPE GetStringLength(INT* nLen) override { return Call(36, LongOut{nLen}); }
    // GetInt uses the in-out wrapper like GetAttributeInt and GetIntByName, while GetStringLength
    // above uses the out-only wrapper.
    HRESULT STDMETHODCALLTYPE GetInt(INT* nDefault) override { return Call(37, LongInOut{nDefault}); }
};

// Properties come in getter/setter pairs from slot 3 to 24: getters sit on odd slots with LongOut,
// setters on even slots with LongIn. Slot 21 is the call whose reply Produce sends along ahead of
// time.
class RasterBandProxy final : public ProxyBase<IRNXRasterBandHAL, IID_IRNXRasterBandHAL> {
public:
    using InterfaceProxyBase::InterfaceProxyBase;

    HRESULT STDMETHODCALLTYPE getImageWidth(LONG* pVal) override { return Call(3, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putImageWidth(LONG newVal) override { return Call(4, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getBytesWritten(LONG* pVal) override { return Call(5, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putBytesWritten(LONG newVal) override { return Call(6, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getBitsPerPixel(LONG* pVal) override { return Call(7, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putBitsPerPixel(LONG newVal) override { return Call(8, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getBytesPerLine(LONG* pVal) override { return Call(9, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putBytesPerLine(LONG newVal) override { return Call(10, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getColorChannelOrder(LONG* pVal) override { return Call(11, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putColorChannelOrder(LONG newVal) override { return Call(12, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getBitOrder(LONG* pVal) override { return Call(13, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putBitOrder(LONG newVal) override { return Call(14, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getLineOrder(LONG* pVal) override { return Call(15, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putLineOrder(LONG newVal) override { return Call(16, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getDpi(LONG* pVal) override { return Call(17, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putDpi(LONG newVal) override { return Call(18, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getPayloadLevel(LONG* pVal) override { return Call(19, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putPayloadLevel(LONG newVal) override { return Call(20, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getSizeBuffer(LONG* pVal) override { return Call(21, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putSizeBuffer(LONG newVal) override { return Call(22, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE getStatus(LONG* pVal) override { return Call(23, LongOut{pVal}); }
    HRESULT STDMETHODCALLTYPE putStatus(LONG newVal) override { return Call(24, LongIn{newVal}); }
    HRESULT STDMETHODCALLTYPE DescribeBufferContent(LONG lWidth, LONG lPixelSize, LONG lLineSize, LONG lChannelOrder,
                                                    LONG lPageDirection, LONG lEndian, LONG lResolution,
                                                    LONG lBandSize) override
    {
        // The eight values go in parameter order, each as a plain LongIn, so the service reads
        // them in the same order.
        return Call(25, LongIn{lWidth}, LongIn{lPixelSize}, LongIn{lLineSize}, LongIn{lChannelOrder},
                    LongIn{lPageDirection}, LongIn{lEndian}, LongIn{lResolution}, LongIn{lBandSize});
    }
    // Clear takes no arguments, so only the method number is sent.
    HRESULT STDMETHODCALLTYPE Clear() override { return Call(26); }
    // The buffer variant uses the in-only wrapper, so nothing is copied back into *pvBufIn.
    HRESULT STDMETHODCALLTYPE PutBuffer(VARIANT* pvBufIn) override { return Call(27, VariantIn{pvBufIn}); }
};

} // namespace

// The proxy class is chosen by exact IID match. The result is nullptr both for an unknown IID and
// when nothrow allocation fails, so the caller cannot tell the two cases apart from the return
// value.
InterfaceProxy* CreateProxy(REFIID iid, RpcChannel* channel, IUnknown* outer)
{
    if (iid == IID_IRNXHALS)
        return new (std::nothrow) HALSProxy(channel, outer);
    if (iid == IID_IRNXButton)
        return new (std::nothrow) ButtonProxy(channel, outer);
    if (iid == IID_ICKelXmlHAL)
        return new (std::nothrow) XmlProxy(channel, outer);
    if (iid == IID_IRNXRasterBandHAL)
        return new (std::nothrow) RasterBandProxy(channel, outer);
    return nullptr;
}

} // namespace rnxhalps
