/*
 * Implements the default sinks by posting each call as a record to the process log writer, whose
 * thread does the writing: viewer calls become syslog records and debug writes become
 * standard-error records.
 */
#include "LogSinks.h"

#include "LogWriter.h"

namespace {

void WriteSyslog(std::string text) {
  TLogWriter::Process().Post(TLogRecord{TLogOutput::syslog, std::move(text), {}});
}

}  // namespace

void TSyslogViewerSink::Send(const std::string& text) {
  WriteSyslog(text);
}

void TSyslogViewerSink::SendObject(const std::string& text, const std::string& objectText) {
  std::string line;
  line.reserve(text.size() + objectText.size() + 3);
  // Text "moved" with object "E: x" gives "moved [E: x]"; the 3 reserved bytes cover the blank and
  // both brackets.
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
