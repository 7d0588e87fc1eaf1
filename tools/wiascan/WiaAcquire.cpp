/*
 * Runs the acquire command: parses its words into options, writes the root and feeder settings in
 * a fixed order, then repeats driver transfers into numbered BMP files. Each transfer is either a
 * file transfer, which gets one page per call into a file opened beforehand, or a callback
 * transfer, whose pages the callback writes and completes as data arrives. After each transfer the
 * driver's answer is shown, and the loop ends when the driver stops answering S_OK, Ctrl-C is
 * pressed, the asked-for page count is reached, or a transfer brings no new page. The page count
 * and folder are shown last.
 */
#include "tools/wiascan/WiaAcquire.h"

#include "platform/devices/DeviceDatabase.h"
#include "platform/wia/LongChanges.h"
#include "tools/cli/Interrupt.h"
#include "tools/cli/PageFolder.h"

#include <cerrno>
#include <charconv>
#include <unistd.h>

namespace wiascan {

namespace {

// The buffer size lent for callback transfers when no buffer= option is given and driver-buffer is
// not set.
constexpr LONG kCallbackBufferSize = 65536;

constexpr const char* kAcquireWords = "callback, file, pages=N, duplex=0|1, type=color|gray|bw, dpi=N, width=PIXELS, "
                                      "height=LINES, buffer=BYTES, driver-buffer, cancel=PAGE, batch-start=N, force";

// Accepts only a whole string of decimal digits that fits in a LONG. For example, "300" gives 300,
// while "12x", "-1" and "" all give nullopt.
std::optional<LONG> Number(const std::string& text)
{
    LONG value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<LONG> DataType(const std::string& text)
{
    if (text == "color")
        return WIA_DATA_COLOR;
    if (text == "gray")
        return WIA_DATA_GRAYSCALE;
    if (text == "bw")
        return WIA_DATA_THRESHOLD;
    return std::nullopt;
}

// One KEY=VALUE word into the options; false when it is not one of them.
bool TakeSetting(const std::string& key, const std::string& text, AcquireOptions& o)
{
    // The type key is tested before the number parse because its value is a word, not a number.
    if (key == "type") {
        const std::optional<LONG> type = DataType(text);
        if (type)
            o.feederChanges.push_back({WIA_IPA_DATATYPE, *type});
        return type.has_value();
    }
    const std::optional<LONG> value = Number(text);
    if (!value)
        return false;
    // When a key's value check fails, such as duplex=2 or batch-start=0, control falls through to
    // the final else and the word is refused. A repeated key adds its change again, so both values
    // end up in the list.
    if (key == "pages")
        o.rootChanges.push_back({WIA_DPS_PAGES, *value});
    else if (key == "duplex" && *value <= 1)
        o.rootChanges.push_back({WIA_DPS_DOCUMENT_HANDLING_SELECT, *value ? FEEDER | DUPLEX : FEEDER});
    else if (key == "dpi")
        o.feederChanges.insert(o.feederChanges.end(), {{WIA_IPS_XRES, *value}, {WIA_IPS_YRES, *value}});
    else if (key == "width")
        o.feederChanges.push_back({WIA_IPS_XEXTENT, *value});
    else if (key == "height")
        o.feederChanges.push_back({WIA_IPS_YEXTENT, *value});
    else if (key == "buffer")
        o.bufferSize = *value;
    else if (key == "cancel")
        o.cancelPage = static_cast<int>(*value);
    else if (key == "batch-start" && *value >= 1)
        o.firstNumber = static_cast<int>(*value);
    else
        return false;
    return true;
}

HRESULT WriteChanges(WiaDeviceHost& host, plat::wia::WiaItem& item, const std::vector<std::pair<PROPID, LONG>>& changes)
{
    // An empty list returns S_OK without taking the request lock or calling the driver.
    if (changes.empty())
        return S_OK;
    const plat::wia::LongChanges change(changes);
    return host.WriteProperties(item, change.specs, change.values);
}

// The pages the application asks for: 0 for all of them.
LONG AskedPages(plat::wia::WiaItem& root)
{
    // These starting values mean all pages, simplex feeder. The read results are ignored.
    LONG pages = 0, select = FEEDER;
    wiasReadPropLong(root.Context(), WIA_DPS_PAGES, &pages, nullptr, FALSE);
    wiasReadPropLong(root.Context(), WIA_DPS_DOCUMENT_HANDLING_SELECT, &select, nullptr, FALSE);
    // A duplex scan of one sheet gives two pages. For example, pages=1 with duplex asks for 2,
    // pages=3 with duplex stays 3, and pages=0 means all.
    return (select & DUPLEX) && pages == 1 ? 2 : pages;
}

// The transfer context as the service starts it for the item.
HRESULT StartContext(plat::wia::WiaItem& item, CallbackPages& callback, MINIDRV_TRANSFER_CONTEXT* context)
{
    *context = MINIDRV_TRANSFER_CONTEXT{};
    // The callback and hFile are set even when the service call failed, and callers return early
    // on that hr. An hFile of -1 means no file until FileTransfer opens one.
    const HRESULT hr = wiasGetImageInformation(item.Context(), WIAS_INIT_CONTEXT, context);
    context->pIWiaMiniDrvCallBack = &callback;
    context->hFile = -1;
    return hr;
}

// A failed transfer's answer in words. The driver answers a service call
// that failed with a bare pointer error; when the scanner's device has gone
// meanwhile (unplugged between two pages) the scanner is off-line.
struct TransferAnswer {
    HRESULT result;
    std::string words;
};
TransferAnswer Answer(WiaDeviceHost& host, HRESULT hr)
{
    std::string words = DescribeResult(hr);
    // No parenthesis means DescribeResult knew no meaning for the code. Only such bare failures
    // trigger the device presence check.
    const bool saysNothing = words.find('(') == std::string::npos;
    if (FAILED(hr) && saysNothing && !plat::devices::IsInterfacePresent(host.Scanner().record.interfacePath))
        return {WIA_ERROR_OFFLINE, words + " (scanner off-line)"};
    return {hr, words};
}

// The vector belongs to the caller and must outlive host.Transfer, because the context points into
// it. assign zero-fills and resizes it to `size`.
void LendBuffer(MINIDRV_TRANSFER_CONTEXT& context, std::vector<BYTE>& buffer, LONG size)
{
    buffer.assign(static_cast<size_t>(size), 0);
    context.pTransferBuffer = buffer.data();
    context.lBufferSize = size;
    context.bClassDrvAllocBuf = TRUE;
}

// Pages are opened, written and finished by the callback, not here. A page still open after the
// transfer returns is dropped with its file.
HRESULT CallbackTransfer(WiaDeviceHost& host, plat::wia::WiaItem& feeder, BmpPageFiles& files, CallbackPages& callback,
                         const AcquireOptions& options)
{
    MINIDRV_TRANSFER_CONTEXT context;
    HRESULT hr = StartContext(feeder, callback, &context);
    if (FAILED(hr))
        return hr;
    context.bTransferDataCB = TRUE;
    std::vector<BYTE> buffer;
    if (!options.driverBuffer)
        LendBuffer(context, buffer, options.bufferSize >= 0 ? options.bufferSize : kCallbackBufferSize);
    hr = host.Transfer(feeder, &context);
    files.Abandon(); // a page that did not end is not delivered
    return hr;
}

// Opens the page's file before the transfer so the driver can write into it directly. A transfer
// yields at most one page.
HRESULT FileTransfer(WiaDeviceHost& host, plat::wia::WiaItem& feeder, BmpPageFiles& files, CallbackPages& callback,
                     const AcquireOptions& options)
{
    MINIDRV_TRANSFER_CONTEXT context;
    HRESULT hr = StartContext(feeder, callback, &context);
    if (FAILED(hr))
        return hr;
    context.hFile = files.Begin();
    if (context.hFile < 0)
        return WriteFailure(errno);
    std::vector<BYTE> buffer;
    if (!options.driverBuffer)
        LendBuffer(context, buffer, options.bufferSize >= 0 ? options.bufferSize : context.lItemSize);
    hr = host.Transfer(feeder, &context);
    // The driver wrote the page into the file, or nothing.
    if (SUCCEEDED(hr) && hr != S_FALSE && lseek(files.Descriptor(), 0, SEEK_END) > 0)
        return files.Finish() ? hr : WriteFailure(errno);
    files.Abandon();
    return hr;
}

} // namespace

// words[0] is the command and words[1] is the folder. Bare words set flags, and for file and
// callback the last one wins. Each other word must be KEY=VALUE with a key TakeSetting accepts,
// and the first word that is not stops the parse with the reason in *why.
std::optional<AcquireOptions> ParseAcquireOptions(const std::vector<std::string>& words, std::string* why)
{
    if (words.size() < 2) {
        *why = "acquire takes FOLDER and its options (" + std::string(kAcquireWords) + ")";
        return std::nullopt;
    }
    AcquireOptions options;
    options.folder = words[1];
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        const size_t equals = word.find('=');
        bool taken = true;
        if (word == "file" || word == "callback")
            options.file = word == "file";
        else if (word == "driver-buffer")
            options.driverBuffer = true;
        else if (word == "force")
            options.force = true;
        else
            taken =
                equals != std::string::npos && TakeSetting(word.substr(0, equals), word.substr(equals + 1), options);
        if (!taken) {
            *why = "not an acquire option: " + word + " (" + kAcquireWords + ")";
            return std::nullopt;
        }
    }
    // The transfer medium is appended after every parsed feeder change, so it matches the chosen
    // kind of transfer.
    options.feederChanges.push_back({WIA_IPA_TYMED, options.file ? TYMED_FILE : TYMED_CALLBACK});
    return options;
}

HRESULT Acquire(WiaDeviceHost& host, const AcquireOptions& options, const BmpPageFiles::Show& show,
                const BmpPageFiles::ShowPercent& percent)
{
    plat::wia::WiaItem* root = host.FindItem(u"Root");
    plat::wia::WiaItem* feeder = host.FindItem(u"Feeder");
    if (!root || !feeder)
        return E_UNEXPECTED;
    // An empty string means no problem. The page-number check refuses to overwrite existing
    // numbered BMP files unless force is set.
    std::string problem = cli::CheckPageFolder(options.folder, 0);
    if (problem.empty())
        problem = cli::CheckPageNumbers(options.folder, {"bmp"}, options.firstNumber, options.force);
    if (!problem.empty()) {
        show(LineKind::Refusal, problem);
        return E_INVALIDARG;
    }
    // The resolution goes first: a change of it rescales the scan window,
    // which the window's own values then replace.
    std::vector<std::pair<PROPID, LONG>> resolution, others;
    for (const auto& change : options.feederChanges)
        (change.first == WIA_IPS_XRES || change.first == WIA_IPS_YRES ? resolution : others).push_back(change);
    // The writes go root first, then resolution, then the other feeder settings, and stop at the
    // first failure.
    HRESULT hr = WriteChanges(host, *root, options.rootChanges);
    if (SUCCEEDED(hr))
        hr = WriteChanges(host, *feeder, resolution);
    if (SUCCEEDED(hr))
        hr = WriteChanges(host, *feeder, others);
    if (FAILED(hr)) {
        // The driver checks the values together and says only that one is wrong.
        show(LineKind::Refusal, hr == E_INVALIDARG
                                    ? "settings refused: " + DescribeResult(hr) + ": " + RefusedSettingWords("Feeder")
                                    : "the scanner cannot be set up: " + DescribeResult(hr));
        return hr;
    }
    // Read after the writes so it reflects the values the driver accepted.
    const LONG asked = AskedPages(*root);
    BmpPageFiles files(options.folder, show, percent, options.firstNumber);
    CallbackPages callback(files);
    callback.CancelAtPage(options.cancelPage);
    for (int transfer = 1;; ++transfer) {
        // Pages finished before this transfer, used to see whether the transfer added one.
        const int before = files.Pages();
        const TransferAnswer answer =
            Answer(host, options.file ? FileTransfer(host, *feeder, files, callback, options)
                                      : CallbackTransfer(host, *feeder, files, callback, options));
        hr = answer.result;
        show(LineKind::Answer, "transfer " + std::to_string(transfer) + ": " + answer.words);
        // A partial page is reported only when the transfer failed. PageNumber is the page that
        // was coming in, since Pages was not advanced for it.
        if (const long lines = files.TakeCutLines(); lines > 0 && FAILED(hr))
            show(LineKind::Fault, "page " + std::to_string(files.PageNumber()) + " cut short at line " +
                                      std::to_string(lines) + ": " + DescribeResult(hr) + "; not kept");
        // As an application reads the answers: S_OK leaves more to come;
        // the end of the media, an empty feeder, a fault or a cancel ends it.
        const bool more = hr == S_OK && !cli::Interrupted();
        const bool done = asked != 0 && files.Pages() >= asked;
        // A transfer that added no page also stops the loop, even when it answered S_OK.
        if (!more || done || files.Pages() == before)
            break;
    }
    if (options.file && hr == WIA_ERROR_PAPER_EMPTY && files.Pages() > 0)
        hr = WIA_STATUS_END_OF_MEDIA; // how a run of file transfers ends
    show(LineKind::Result, cli::PagesSummary(files.Pages(), options.folder, options.firstNumber, "bmp"));
    return hr;
}

} // namespace wiascan
