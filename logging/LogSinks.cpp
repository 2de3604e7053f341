#include "LogSinks.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {

// syslog keeps the ident pointer, so it must outlive every call.
constexpr const char* kSyslogIdent = "pelm-server";

void WriteSyslog(const std::string& text) {
  ::syslog(LOG_INFO, "%s", text.c_str());
}

}  // namespace

TSyslogViewerSink::TSyslogViewerSink() {
  static std::once_flag opened;
  std::call_once(opened, [] { ::openlog(kSyslogIdent, LOG_PID | LOG_NDELAY, LOG_USER); });
}

void TSyslogViewerSink::Send(const std::string& text) {
  WriteSyslog(text);
}

void TSyslogViewerSink::SendObject(const std::string& text, const std::string& objectText) {
  std::string line;
  line.reserve(text.size() + objectText.size() + 3);
  line.append(text).append(" [").append(objectText).append("]");
  WriteSyslog(line);
}

void TSyslogViewerSink::EnterMethod(const std::string& name) {
  WriteSyslog("Enter " + name);
}

void TSyslogViewerSink::ExitMethod(const std::string& name) {
  WriteSyslog("Exit " + name);
}

void TStderrDebugSink::Write(const std::string& text) {
  // One fwrite per line keeps lines from concurrent threads whole.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void NullSinks::Install() {
  TLogging::SetLiveViewerSink(std::make_shared<Viewer>());
  TLogging::SetDebugSink(std::make_shared<Debug>());
}
