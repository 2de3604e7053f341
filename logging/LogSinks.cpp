#include "LogSinks.h"

#include <mutex>
#include <syslog.h>

#include "LogWriter.h"

namespace {

// syslog keeps the ident pointer, so it must outlive every call.
constexpr const char* kSyslogIdent = "pelm-server";

void WriteSyslog(std::string text) {
  TLogWriter::Process().Post(TLogRecord{TLogOutput::syslog, std::move(text), {}});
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
  TLogWriter::Process().Post(TLogRecord{TLogOutput::standardError, text, {}});
}

void NullSinks::Install() {
  TLogging::SetLiveViewerSink(std::make_shared<Viewer>());
  TLogging::SetDebugSink(std::make_shared<Debug>());
}
