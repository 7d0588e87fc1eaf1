/*
 * Implements the regtool command line over the registry API. RunRegTool parses the options and
 * operands with the shared cli parser, then picks Query, Set, Delete, Export or RunScript by the
 * first operand. Each command parses its KEY into a root and a subkey and holds the opened key in
 * a Key guard, so the handle is closed on every return. Registry failures go through Fail, which
 * prints the error code in words and returns kExitFailed. Malformed command lines go through Usage
 * instead. Query and Export share ReadValues and ReadSubKeys. The parsed options are read only by
 * Set (separator) and RunScript (user).
 */
#include "tools/regtool/RegTool.h"

#include "platform/registry/Registrar.h"
#include "tools/cli/CommandLine.h"
#include "tools/regtool/KeyPath.h"
#include "tools/regtool/ValueText.h"

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>

namespace regtool {

namespace {

// clang-format off
const char kUsage[] =
    "usage: regtool query KEY [VALUE]\n"
    "       regtool set [--separator SEP] KEY VALUE TYPE DATA\n"
    "       regtool delete KEY [VALUE]\n"
    "       regtool export KEY\n"
    "       regtool register|unregister [--user] SCRIPT [NAME=TEXT ...]\n"
    "KEY: HKLM\\path, HKCU\\path, HKCR\\path, HKU\\path (or HKEY_LOCAL_MACHINE\\path, ...).\n"
    "VALUE: a value name; \"\" or @ for the key's default value.\n"
    "TYPE: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (DATA split at SEP, default \\0),\n"
    "      REG_DWORD, REG_QWORD (decimal or 0x hex), REG_BINARY, REG_NONE (hex bytes).\n"
    "Options may stand anywhere; after -- every word is an operand (DATA beginning with -).\n"
    "The registry is the one of the system root (QBK_SYSROOT, else $XDG_DATA_HOME/qbk24,\n"
    "else ~/.local/share/qbk24).\n"
    "       regtool -h, --help | -V, --version\n";
// clang-format on

const cli::Program kProgram{"regtool", kUsage};

// Both lists are appended right after the offending word in usage messages, which is why each
// begins with a space.
constexpr const char* kCommands = " (query, set, delete, export, register or unregister)";
constexpr const char* kRootKeys = " (HKLM, HKCU, HKCR or HKU)";

// The keys handed to the parse callback in RunRegTool. Only --separator takes a value, so any
// other key there is --user.
enum OptionKey { kSeparator, kUser };

const std::vector<cli::Option> kOptions = {{"separator", true, kSeparator}, {"user", false, kUser}};

struct Options {
    // The two characters backslash and zero, not a NUL. REG_MULTI_SZ data typed as one\0two is
    // split there into "one" and "two".
    std::string separator = "\\0";
    bool user = false;
};

// Turns a Win32 registry error into the words Fail prints. ERROR_CANTREAD and ERROR_CANTWRITE
// share one message. Any unlisted code gets the generic text, and its number is still printed by
// Fail.
std::string Describe(LONG err)
{
    // clang-format off
    switch (err) {
    case ERROR_FILE_NOT_FOUND: return "no such key or value";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_PARAMETER: return "invalid name or data";
    case ERROR_BADDB: return "the registry file is not a registry database";
    case ERROR_REGISTRY_CORRUPT: return "the registry database is corrupt";
    case ERROR_CANTREAD:
    case ERROR_CANTWRITE: return "the registry database is locked by another process";
    case ERROR_CANTOPEN: return "cannot open the registry database";
    case ERROR_REGISTRY_IO_FAILED: return "input/output error on the registry database";
    case ERROR_KEY_DELETED: return "the key was deleted";
    default: return "registry error";
    }
    // clang-format on
}

// Prints a failure and gives the exit code.
int Fail(std::ostream& err, const std::string& what, LONG code)
{
    // For example: regtool: HKEY_CURRENT_USER\Software\A\B\C: no such key or value (error 2)
    err << "regtool: " << what << ": " << Describe(code) << " (error " << code << ")\n";
    return kExitFailed;
}

// Returns whatever exit code cli::WrongUsage gives, which the tests expect to be kExitUsage, so a
// usage problem is told apart from a registry failure.
int Usage(std::ostream& err, const std::string& problem) { return cli::WrongUsage(kProgram, problem, err); }

// "@" becomes the empty name, which the registry API takes as the key's default value. An empty
// argument converts to the empty name as well.
std::u16string ValueName(const std::string& arg) { return arg == "@" ? std::u16string() : Utf8ToUtf16(arg); }

// Closes a key at the end of a scope.
class Key {
public:
    // A null handle means nothing was opened, so a failed open needs no close.
    ~Key()
    {
        if (m_h)
            RegCloseKey(m_h);
    }
    // Hands out the handle's address for the API's output parameter. The conversion below lets a
    // Key be passed wherever an HKEY is expected.
    HKEY* Out() { return &m_h; }
    operator HKEY() const { return m_h; }

private:
    HKEY m_h = nullptr;
};

// Opens an existing key with the given rights; the subkey is converted from UTF-8 for the wide
// API.
LONG Open(const KeyPath& path, REGSAM access, Key& key)
{
    return RegOpenKeyExW(path.root, Utf8ToUtf16(path.subKey).c_str(), 0, access, key.Out());
}

struct Value {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Asks the key for its value count and its longest name and data, then enumerates values by index
// until ERROR_NO_MORE_ITEMS, appending each to `values`.
LONG ReadValues(HKEY key, std::vector<Value>& values)
{
    DWORD count = 0, maxName = 0, maxData = 0;
    LONG err = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData,
                                nullptr, nullptr);
    if (err != ERROR_SUCCESS)
        return err;
    for (DWORD i = 0;; ++i) {
        // maxName excludes the terminating null, hence the extra character. cch goes in as the
        // buffer size and comes back as the name length without the null.
        std::u16string name(maxName + 1, u'\0');
        std::vector<BYTE> data(maxData);
        DWORD cch = maxName + 1, size = maxData, type = 0;
        err = RegEnumValueW(key, i, name.data(), &cch, nullptr, &type, data.data(), &size);
        if (err == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        // A value that no longer fits means the key changed after RegQueryInfoKeyW. The partial
        // list is dropped and the whole read restarts with fresh sizes.
        if (err == ERROR_MORE_DATA) { // changed under us: start again with the new sizes
            values.clear();
            return ReadValues(key, values);
        }
        if (err != ERROR_SUCCESS)
            return err;
        // Shrinks the buffer from the key-wide maximum to this value's actual byte count.
        data.resize(size);
        values.push_back({Utf16ToUtf8(name.substr(0, cch)), type, std::move(data)});
    }
}

// Enumerates subkey names by index into one fixed buffer sized for the longest key name the API
// allows, stopping at ERROR_NO_MORE_ITEMS.
LONG ReadSubKeys(HKEY key, std::vector<std::string>& names)
{
    for (DWORD i = 0;; ++i) {
        WCHAR name[REG_MAX_KEY_NAME + 1];
        DWORD cch = REG_MAX_KEY_NAME + 1;
        LONG err = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (err != ERROR_SUCCESS)
            return err;
        names.push_back(Utf16ToUtf8(std::u16string(name, cch)));
    }
}

// One line per value, such as "    Count    REG_DWORD    0x7b"; the empty name is shown as
// (Default).
void PrintQueryLine(std::ostream& out, const Value& v)
{
    out << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << TypeName(v.type) << "    "
        << QueryText(v.type, v.data) << "\n";
}

// KEY alone prints the key's full name, every value, then a blank line and the full path of each
// subkey. With VALUE it prints the name and just that value's line.
int Query(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() < 2 || args.size() > 3)
        return Usage(err, "query takes KEY and an optional VALUE");
    auto path = ParseKeyPath(args[1]);
    if (!path)
        return Usage(err, "unknown root key in " + args[1] + kRootKeys);
    Key key;
    if (LONG e = Open(*path, KEY_READ, key); e != ERROR_SUCCESS)
        return Fail(err, path->Full(), e);
    out << path->Full() << "\n";
    if (args.size() == 3) {
        Value v{args[2] == "@" ? "" : args[2], 0, {}};
        std::u16string name = ValueName(args[2]);
        DWORD size = 0;
        // The first call passes no buffer and only learns the type and the size in bytes. The
        // second call reads the data into a buffer of that size.
        LONG e = RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size);
        v.data.resize(size);
        if (e == ERROR_SUCCESS)
            e = RegQueryValueExW(key, name.c_str(), nullptr, &v.type, v.data.data(), &size);
        if (e != ERROR_SUCCESS)
            return Fail(err, path->Full() + " value " + (args[2].empty() ? "(Default)" : args[2]), e);
        // The second call reports the bytes actually written, which can be fewer than the first
        // call's size.
        v.data.resize(size);
        PrintQueryLine(out, v);
        return kExitOk;
    }
    std::vector<Value> values;
    std::vector<std::string> subKeys;
    if (LONG e = ReadValues(key, values); e != ERROR_SUCCESS)
        return Fail(err, path->Full(), e);
    if (LONG e = ReadSubKeys(key, subKeys); e != ERROR_SUCCESS)
        return Fail(err, path->Full(), e);
    for (const Value& v : values)
        PrintQueryLine(out, v);
    if (!subKeys.empty())
        out << "\n";
    for (const std::string& sub : subKeys)
        out << path->Full() << "\\" << sub << "\n";
    return kExitOk;
}

// args[0] is the word "set", so `plain` holds KEY VALUE TYPE DATA. The type and data are checked
// before the registry is touched, so a refused set creates no key.
int Set(const std::vector<std::string>& args, const Options& options, std::ostream& err)
{
    const std::vector<std::string> plain(args.begin() + 1, args.end());
    const std::string& separator = options.separator;
    if (plain.size() != 4)
        return Usage(err, "set takes KEY VALUE TYPE DATA");
    auto path = ParseKeyPath(plain[0]);
    if (!path)
        return Usage(err, "unknown root key in " + plain[0] + kRootKeys);
    auto type = ParseTypeName(plain[2]);
    if (!type)
        return Usage(err, "unknown type " + plain[2] +
                              " (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_NONE)");
    auto data = ParseValueData(*type, plain[3], separator);
    if (!data)
        return Usage(err, "data \"" + plain[3] + "\" does not fit " + TypeName(*type));
    Key key;
    // Creates the key, and any missing keys above it, or opens it if it already exists.
    LONG e = RegCreateKeyExW(path->root, Utf8ToUtf16(path->subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
    if (e != ERROR_SUCCESS)
        return Fail(err, path->Full(), e);
    // Empty data, such as REG_NONE with "", is passed as a null pointer with size 0.
    e = RegSetValueExW(key, ValueName(plain[1]).c_str(), 0, *type, data->empty() ? nullptr : data->data(),
                       static_cast<DWORD>(data->size()));
    if (e != ERROR_SUCCESS)
        return Fail(err, path->Full() + " value " + plain[1], e);
    // Flushes so the value reaches the registry database before the tool exits.
    e = RegFlushKey(key);
    return e == ERROR_SUCCESS ? kExitOk : Fail(err, path->Full(), e);
}

// With VALUE only that value is deleted and the key stays. Without VALUE the key is removed
// together with all its subkeys.
int Delete(const std::vector<std::string>& args, std::ostream& err)
{
    if (args.size() < 2 || args.size() > 3)
        return Usage(err, "delete takes KEY and an optional VALUE");
    auto path = ParseKeyPath(args[1]);
    if (!path)
        return Usage(err, "unknown root key in " + args[1] + kRootKeys);
    if (args.size() == 3) {
        Key key;
        LONG e = Open(*path, KEY_ALL_ACCESS, key);
        if (e == ERROR_SUCCESS)
            e = RegDeleteValueW(key, ValueName(args[2]).c_str());
        return e == ERROR_SUCCESS ? kExitOk : Fail(err, path->Full() + " value " + args[2], e);
    }
    // KeyPath leaves subKey empty for a bare root such as HKLM, and a root key is refused as a
    // usage error.
    if (path->subKey.empty())
        return Usage(err, "a root key cannot be deleted");
    LONG e = RegDeleteTreeW(path->root, Utf8ToUtf16(path->subKey).c_str());
    return e == ERROR_SUCCESS ? kExitOk : Fail(err, path->Full(), e);
}

// Writes "[full name]", one name=data line per value ("@" for the default), and a blank line. Then
// it recurses into each subkey depth first, so subkeys follow their parent's values.
LONG ExportKey(HKEY key, const std::string& fullName, std::ostream& out)
{
    std::vector<Value> values;
    std::vector<std::string> subKeys;
    if (LONG e = ReadValues(key, values); e != ERROR_SUCCESS)
        return e;
    if (LONG e = ReadSubKeys(key, subKeys); e != ERROR_SUCCESS)
        return e;
    out << "[" << fullName << "]\n";
    for (const Value& v : values)
        out << (v.name.empty() ? "@" : Quote(v.name)) << "=" << ExportText(v.type, v.data) << "\n";
    out << "\n";
    for (const std::string& sub : subKeys) {
        Key child;
        LONG e = RegOpenKeyExW(key, Utf8ToUtf16(sub).c_str(), 0, KEY_READ, child.Out());
        // A subkey listed a moment ago that has since vanished is skipped instead of failing the
        // export.
        if (e == ERROR_FILE_NOT_FOUND) // deleted meanwhile by someone else
            continue;
        if (e == ERROR_SUCCESS)
            e = ExportKey(child, fullName + "\\" + sub, out);
        if (e != ERROR_SUCCESS)
            return e;
    }
    return ERROR_SUCCESS;
}

int Export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 2)
        return Usage(err, "export takes KEY");
    auto path = ParseKeyPath(args[1]);
    if (!path)
        return Usage(err, "unknown root key in " + args[1] + kRootKeys);
    Key key;
    LONG e = Open(*path, KEY_READ, key);
    if (e == ERROR_SUCCESS) {
        // Collected first, so a failure half-way prints nothing partial.
        std::ostringstream text;
        e = ExportKey(key, path->Full(), text);
        if (e == ERROR_SUCCESS)
            out << text.str();
    }
    return e == ERROR_SUCCESS ? kExitOk : Fail(err, path->Full(), e);
}

// args[1] is the script file. Each later operand is NAME=TEXT for the registrar to substitute.
// --user makes the registrar work per user.
int RunScript(const std::vector<std::string>& args, const Options& options, std::ostream& err)
{
    bool doRegister = args[0] == "register";
    if (args.size() < 2)
        return Usage(err, args[0] + " takes a script file");
    plat::Registrar registrar;
    registrar.SetPerUser(options.user);
    for (size_t i = 2; i < args.size(); ++i) {
        size_t eq = args[i].find('=');
        // An empty NAME is refused, but TEXT may be empty, as in MODULE=.
        if (eq == std::string::npos || eq == 0)
            return Usage(err, "replacements are NAME=TEXT, not " + args[i]);
        registrar.AddReplacement(Utf8ToUtf16(args[i].substr(0, eq)), Utf8ToUtf16(args[i].substr(eq + 1)));
    }
    // The whole file is read in binary mode, so its bytes reach the registrar unchanged.
    std::ifstream file(args[1], std::ios::binary);
    if (!file)
        return Usage(err, "cannot read " + args[1]);
    std::stringstream text;
    text << file.rdbuf();
    std::string script = text.str();
    HRESULT hr =
        doRegister ? registrar.Register(std::string_view(script)) : registrar.Unregister(std::string_view(script));
    if (SUCCEEDED(hr))
        return kExitOk;
    char code[16];
    // The HRESULT is shown as eight hex digits. DISP_E_EXCEPTION and E_INVALIDARG get their own
    // words below; anything else is reported as a registry error.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    err << "regtool: " << args[0] << " " << args[1] << " failed: "
        << (hr == DISP_E_EXCEPTION ? "malformed script"
            : hr == E_INVALIDARG   ? "a %NAME% in the script has no replacement"
                                   : "registry error")
        << " (" << code << ")\n";
    return kExitFailed;
}

} // namespace

// Returns the process exit code. Any exit code from the parser (help, version or a bad option)
// ends the run before a command is looked at.
int RunRegTool(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    Options options;
    const cli::Parsed parsed = cli::Parse(
        kProgram, words, kOptions,
        [&](int key, const std::string& value) {
            if (key == kSeparator)
                options.separator = value;
            else
                options.user = true;
            return std::string();
        },
        out, err);
    if (parsed.exitCode)
        return *parsed.exitCode;
    const std::vector<std::string>& args = parsed.operands;
    if (args.empty())
        return Usage(err, std::string("no command") + kCommands);
    const std::string& command = args[0];
    if (command == "query")
        return Query(args, out, err);
    if (command == "set")
        return Set(args, options, err);
    if (command == "delete")
        return Delete(args, err);
    if (command == "export")
        return Export(args, out, err);
    if (command == "register" || command == "unregister")
        return RunScript(args, options, err);
    // "help" written as a command prints the usage on the normal output stream and succeeds, like
    // --help.
    if (command == "help") {
        out << kUsage;
        return kExitOk;
    }
    return Usage(err, "unknown command " + command + kCommands);
}

} // namespace regtool
