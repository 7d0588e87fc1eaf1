/*
 * Turns a command's words into calls on a WiaDeviceHost and shows what comes back as lines of a
 * kind. RunCommand looks up the first word in a fixed table of handlers. Each handler checks its
 * own words: if they do not fit, it shows a Refusal line and returns E_INVALIDARG; otherwise it
 * calls the host and shows results. The string form of RunCommand wraps the line form, collecting
 * every line plus a closing result line. g_percent is shared state: SetProgressOutput sets it and
 * every acquire receives it.
 */
#include "tools/wiascan/WiaScanCommands.h"

#include "platform/base/guid.h"
#include "platform/base/strings.h"
#include "tools/cli/OptionValues.h"
#include "tools/wiascan/PropertyText.h"
#include "tools/wiascan/WiaAcquire.h"

#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <utility>

namespace wiascan {

namespace {

using Words = std::vector<std::string>;
using Command = std::function<HRESULT(WiaDeviceHost&, const Words&, const ShowLine&)>;

// Where a long command shows the percentage of the page coming in; none:
// as answer lines.
BmpPageFiles::ShowPercent g_percent;

// Formats the 32 bits as 0x plus eight upper-case hex digits, for example 0x80070057; ten
// characters and the terminator fit in 16.
std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Every wrong-word case goes through here, so all refusals share the result E_INVALIDARG and are
// shown before anything reaches the driver.
HRESULT Refuse(const std::string& why, const ShowLine& show)
{
    show(LineKind::Refusal, why);
    return E_INVALIDARG;
}

// Indents the item line two spaces per depth and its properties two more, so an item at depth 1
// gets 2 spaces and its properties 4.
void ShowItem(const plat::wia::ItemTree::Entry& entry, const ShowLine& show)
{
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08X", static_cast<unsigned>(entry.item->ItemType()));
    show(LineKind::Result, std::string(static_cast<size_t>(entry.depth) * 2, ' ') + Utf16ToUtf8(entry.name) + " (" +
                               Utf16ToUtf8(entry.fullName) + ") flags " + flags);
    for (PROPID id : entry.item->Ids())
        show(LineKind::Result,
             std::string(static_cast<size_t>(entry.depth) * 2 + 2, ' ') + DescribeProperty(*entry.item->Find(id)));
}

// The host resolves the name; the entry list is then searched for the same item pointer to get its
// depth and names. Returns null when no entry holds that item.
const plat::wia::ItemTree::Entry* EntryOf(WiaDeviceHost& host, const std::string& name)
{
    const plat::wia::WiaItem* item = host.FindItem(Utf8ToUtf16(name));
    for (const auto& entry : host.Items().Entries()) {
        if (entry.item.get() == item)
            return &entry;
    }
    return nullptr;
}

// Checks every named item before reading any, so one unknown name refuses the whole command. With
// no names, every entry is listed.
HRESULT List(WiaDeviceHost& host, const Words& words, const ShowLine& out)
{
    std::vector<const plat::wia::ItemTree::Entry*> shown;
    for (size_t i = 1; i < words.size(); ++i) {
        const auto* entry = EntryOf(host, words[i]);
        if (!entry)
            return Refuse("no item " + words[i], out);
        shown.push_back(entry);
    }
    if (shown.empty()) {
        for (const auto& entry : host.Items().Entries())
            shown.push_back(&entry);
    }
    HRESULT result = S_OK;
    // Reading goes on past failures and each item is still shown; the result is the first failure
    // met.
    for (const auto* entry : shown) {
        const HRESULT hr = host.ReadProperties(*entry->item);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        ShowItem(*entry, out);
    }
    return result;
}

// Parses all PROP=VALUE pairs before a single write, so one bad pair writes nothing. A word
// without '=' finds no property and is refused whole.
HRESULT Set(WiaDeviceHost& host, const Words& words, const ShowLine& out)
{
    if (words.size() < 3)
        return Refuse("usage: set ITEM PROP=VALUE...", out);
    const auto* entry = EntryOf(host, words[1]);
    if (!entry)
        return Refuse("no item " + words[1], out);
    std::vector<PROPSPEC> specs;
    std::vector<PROPVARIANT> values;
    // A list, because emplace_back never moves earlier elements, so the GUIDs handed to ParseValue
    // stay at their addresses until WriteProperties.
    std::list<GUID> guids; // the values point into it
    for (size_t i = 2; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        plat::wia::ItemProperty* property =
            equals == std::string::npos ? nullptr : FindProperty(*entry->item, words[i].substr(0, equals));
        if (!property)
            return Refuse("no property " + words[i].substr(0, equals) + " on " + words[1], out);
        const std::optional<PROPVARIANT> value =
            ParseValue(*property, words[i].substr(equals + 1), &guids.emplace_back());
        if (!value)
            return Refuse("not a value for " + Utf16ToUtf8(property->name) + ": " + words[i].substr(equals + 1), out);
        PROPSPEC spec{};
        spec.ulKind = PRSPEC_PROPID;
        spec.propid = property->id;
        specs.push_back(spec);
        values.push_back(*value);
    }
    const HRESULT hr = host.WriteProperties(*entry->item, specs, values);
    // The driver checks the values together and says only that one is wrong.
    if (hr == E_INVALIDARG)
        out(LineKind::Refusal, "settings refused: " + DescribeResult(hr) + ": " + RefusedSettingWords(words[1]));
    // The item is shown after the write whatever it returned, so the values the driver kept are
    // visible.
    ShowItem(*entry, out);
    return hr;
}

HRESULT DeviceCommand(WiaDeviceHost& host, const Words& words, const ShowLine& out)
{
    // Only the single word synchronize is taken; extra words refuse.
    if (words.size() != 2 || words[1] != "synchronize")
        return Refuse("usage: command synchronize", out);
    const HRESULT hr = host.DeviceCommand(WIA_CMD_SYNCHRONIZE);
    // Every entry's full name is shown after the command, even when it failed.
    for (const auto& entry : host.Items().Entries())
        out(LineKind::Result, Utf16ToUtf8(entry.fullName));
    return hr;
}

HRESULT Event(WiaDeviceHost& host, const Words& words, const ShowLine& out)
{
    static const std::map<std::string, GUID> kEvents = {
        {"connected", WIA_EVENT_DEVICE_CONNECTED}, {"disconnected", WIA_EVENT_DEVICE_DISCONNECTED},
        {"suspend", WIA_EVENT_POWER_SUSPEND},      {"resume", WIA_EVENT_POWER_RESUME},
        {"cancel", WIA_EVENT_CANCEL_IO},
    };
    // Any word count other than two maps to end(), which refuses with the usage line.
    const auto event = words.size() == 2 ? kEvents.find(words[1]) : kEvents.end();
    if (event == kEvents.end())
        return Refuse("usage: event connected|disconnected|suspend|resume|cancel", out);
    return host.NotifyEvent(event->second);
}

// What an event's flags say it is.
std::string EventFlags(ULONG flags)
{
    std::string words;
    if (flags & WIA_NOTIFICATION_EVENT)
        words += " notification";
    if (flags & WIA_ACTION_EVENT)
        words += " action";
    if (flags & ~(WIA_NOTIFICATION_EVENT | WIA_ACTION_EVENT))
        words += " flags " + Hex(static_cast<HRESULT>(flags));
    return words.empty() ? words : " (" + words.substr(1) + ")";
}

// The device's commands, then its events, each with its name, id,
// description and icon, as a WIA host lists them.
HRESULT Capabilities(WiaDeviceHost& host, const Words& words, const ShowLine& out)
{
    if (words.size() != 1)
        return Refuse("usage: capabilities", out);
    // Commands come first; a failure in either pass returns at once, keeping the lines already
    // shown.
    for (const auto& [kind, word] : {std::pair{WIA_DEVICE_COMMANDS, "command"}, {WIA_DEVICE_EVENTS, "event"}}) {
        std::vector<DeviceCapability> found;
        const HRESULT hr = host.Capabilities(kind, &found);
        if (FAILED(hr))
            return hr;
        for (const DeviceCapability& capability : found)
            out(LineKind::Result, std::string(word) + " " + Utf16ToUtf8(capability.name) + " " +
                                      plat::GuidToString(capability.guid) + " \"" +
                                      Utf16ToUtf8(capability.description) + "\" icon " + Utf16ToUtf8(capability.icon) +
                                      EventFlags(capability.flags));
    }
    return S_OK;
}

HRESULT Clients(WiaDeviceHost& host, const Words& words, const ShowLine& out)
{
    // The one handler serves both words, choosing by the first word; extra words are ignored. The
    // client count is shown whatever the call returned.
    const HRESULT hr = words[0] == "connect" ? host.Connect() : host.Disconnect();
    out(LineKind::Result, std::to_string(host.Clients()) + " client(s) of this service");
    return hr;
}

HRESULT AcquireCommand(WiaDeviceHost& host, const Words& words, const ShowLine& out)
{
    std::string why;
    // ParseAcquireOptions fills why when it rejects the words, and that text becomes the refusal.
    const std::optional<AcquireOptions> options = ParseAcquireOptions(words, &why);
    if (!options)
        return Refuse(why, out);
    return Acquire(host, *options, out, g_percent);
}

const std::map<std::string, Command>& Commands()
{
    // Built once on first use. Keys in a std::map are sorted, so CommandNames lists them
    // alphabetically. The lock and unlock entries ignore any further words.
    static const std::map<std::string, Command> commands = {
        {"list", List},
        {"acquire", AcquireCommand},
        {"set", Set},
        {"command", DeviceCommand},
        {"event", Event},
        {"capabilities", Capabilities},
        {"lock", [](WiaDeviceHost& host, const Words&, const ShowLine&) { return host.LockDevice(); }},
        {"unlock", [](WiaDeviceHost& host, const Words&, const ShowLine&) { return host.UnLockDevice(); }},
        {"connect", Clients},
        {"disconnect", Clients},
    };
    return commands;
}

} // namespace

// Passing an empty function resets where acquire shows its percentage.
void SetProgressOutput(std::function<void(int page, int percent)> percent) { g_percent = std::move(percent); }

bool IsCommand(const std::string& word) { return Commands().count(word) != 0; }

std::string CommandNames()
{
    std::vector<std::string> names;
    for (const auto& [name, command] : Commands())
        names.push_back(name);
    return cli::ListInWords(names, names.size());
}

HRESULT RunCommand(WiaDeviceHost& host, const std::vector<std::string>& words, const ShowLine& show)
{
    // An empty line is not a command: it shows nothing and succeeds.
    if (words.empty())
        return S_OK;
    const auto command = Commands().find(words[0]);
    if (command == Commands().end())
        return Refuse("unknown command " + words[0] + " (" + CommandNames() + ")", show);
    return command->second(host, words, show);
}

HRESULT RunCommand(WiaDeviceHost& host, const std::vector<std::string>& words, std::string* out)
{
    // Lines of every kind are appended in order. The result line follows only when there was a
    // command word.
    const HRESULT hr = RunCommand(host, words, [out](LineKind, const std::string& line) { *out += line + "\n"; });
    if (!words.empty())
        *out += ResultLine(words[0], hr) + "\n";
    return hr;
}

std::string ResultLine(const std::string& command, HRESULT hr) { return command + ": " + DescribeResult(hr); }

// A double quote toggles quoting and is dropped; blanks split only outside quotes. For example, a
// "b c"d gives the words a and b cd. A bare "" gives one empty word, because a quote marks a word
// as begun. An unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

} // namespace wiascan
