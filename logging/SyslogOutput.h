#pragma once
// The syslog output, written by the log writer's thread. It keeps its own
// connection to the log socket rather than using syslog(3): where nothing
// listens (many containers have no /dev/log), syslog(3) opens, connects and
// closes a socket for every line, which at a few dozen lines per state change
// costs a core's share. Here a socket that cannot be reached is tried again at
// most once per retry interval; the lines in between are dropped from this
// output only, and the first line that gets through is preceded by the
// writer's notice of how many were lost.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class TSyslogOutput {
public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::seconds kRetryInterval{1};

  explicit TSyslogOutput(std::string socketPath = "/dev/log", std::string ident = "pelm-server",
                         TClock clock = [] { return std::chrono::steady_clock::now(); });
  ~TSyslogOutput();
  TSyslogOutput(const TSyslogOutput&) = delete;
  TSyslogOutput& operator=(const TSyslogOutput&) = delete;

  // One record at severity info, facility user. Answers whether it was sent;
  // not thread-safe (the log writer's thread is its only caller).
  bool Write(const std::string& text);

  // The record as sent: "<14>Mmm dd hh:mm:ss ident[pid]: text", the time in
  // local time and the month in English whatever the locale.
  static std::string Format(const std::string& ident, const std::string& text);

private:
  bool Connect();
  bool Send(const std::string& text);
  bool Deliver(const std::string& text);  // the pending notice first
  bool Drop();                            // answers false
  void Close();

  std::string FSocketPath;
  std::string FIdent;
  TClock FClock;
  int FSocket = -1;
  bool FStream = false;  // a stream socket: each record ends with a NUL
  bool FDown = false;
  std::chrono::steady_clock::time_point FRetryAt{};
  std::uint64_t FDropped = 0;
};
