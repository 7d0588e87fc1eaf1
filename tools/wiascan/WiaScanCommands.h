// The commands of wiascan, each what a WIA application asks of the
// image-acquisition service and the service asks of the driver:
//
//   list [ITEM...]               the items with their properties, as read
//   set ITEM PROP=VALUE...       write properties (PROP: id or name)
//   command synchronize          the device command Synchronize
//   event EVENT                  pass on a device event: connected,
//                                disconnected, suspend, resume, cancel
//   capabilities                 the device's commands and events
//   lock, unlock                 take or give back the scanner (IStiUSD)
//   connect, disconnect          one more client, or one leaving
//   acquire FOLDER [OPTIONS]     pages from the feeder into BMP files
//                                (WiaAcquire.h)
//
// A command shows what it found or wrote, and refusals and faults in
// words, as lines of their kind; a program puts each kind where it belongs.
// Its result is the driver call's (E_INVALIDARG for a command that is not
// understood), said with its meaning in words where it has one.
#pragma once

#include "tools/wiascan/BmpPageFiles.h"
#include "tools/wiascan/WiaDeviceHost.h"

#include <functional>
#include <string>
#include <vector>

namespace wiascan {

using ShowLine = BmpPageFiles::Show;

// Runs one command, showing its lines as they come.
HRESULT RunCommand(WiaDeviceHost& host, const std::vector<std::string>& words, const ShowLine& show);

// Runs one command; its lines of every kind are appended to *out, then a
// line "<command>: 0xXXXXXXXX (words)" with its result.
HRESULT RunCommand(WiaDeviceHost& host, const std::vector<std::string>& words, std::string* out);

// "acquire: 0x80210002 (paper jam)".
std::string ResultLine(const std::string& command, HRESULT hr);

// Whether `word` names a command, and the names of all of them in words.
bool IsCommand(const std::string& word);
std::string CommandNames();

// Where acquire shows the percentage of the page coming in; by default
// it goes into its lines.
void SetProgressOutput(std::function<void(int page, int percent)> percent);

// The words of a command line: split at blanks; "..." keeps blanks.
std::vector<std::string> SplitCommandLine(const std::string& line);

} // namespace wiascan
