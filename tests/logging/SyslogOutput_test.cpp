// The syslog output: its own connection to the log socket, tried again at most
// once per interval while nothing listens, and the lines lost meanwhile
// announced once it is back. The clock is the test's, so nothing is timed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "LogWriter.h"
#include "SyslogOutput.h"

namespace {

using namespace std::chrono_literals;

// A log daemon's socket at a path of the test's own.
class TListener {
public:
  explicit TListener(const std::string& path) : FPath(path) {
    FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
      throw std::runtime_error("cannot bind " + path + ": " + std::strerror(errno));
  }
  ~TListener() {
    ::close(FSocket);
    ::unlink(FPath.c_str());
  }
  // Every record received so far, without waiting.
  std::vector<std::string> Received() {
    std::vector<std::string> records;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(FSocket, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (got < 0) return records;
      records.emplace_back(buffer, static_cast<std::size_t>(got));
    }
  }

private:
  std::string FPath;
  int FSocket = -1;
};

std::string SocketPath() {
  return (std::filesystem::temp_directory_path() / ("pelm-syslog-" + std::to_string(::getpid()))).string();
}

// The text after the header "<14>Mmm dd hh:mm:ss ident[pid]: ".
std::string Body(const std::string& record, const std::string& ident) {
  const std::string tag = ident + "[" + std::to_string(::getpid()) + "]: ";
  const auto at = record.find(tag);
  return at == std::string::npos ? "(no tag in " + record + ")" : record.substr(at + tag.size());
}

TEST(SyslogOutput, WithNobodyListeningTriesAtMostOncePerIntervalAndAnnouncesTheLossOnceBack) {
  const std::string path = SocketPath();
  ::unlink(path.c_str());
  std::chrono::steady_clock::time_point now{};
  TSyslogOutput output(path, "pelm-test", [&] { return now; });

  EXPECT_FALSE(output.Write("a"));  // tried: nothing there
  {
    // Appears, but the interval has not passed: not tried, so not seen.
    TListener listener(path);
    now += 999ms;
    EXPECT_FALSE(output.Write("b"));
    EXPECT_TRUE(listener.Received().empty());

    now += 1ms;
    EXPECT_TRUE(output.Write("c"));
    EXPECT_TRUE(output.Write("d"));  // the same connection
    std::vector<std::string> bodies;
    for (const std::string& record : listener.Received()) bodies.push_back(Body(record, "pelm-test"));
    EXPECT_EQ(bodies, (std::vector<std::string>{TLogWriter::DroppedNotice(2), "c", "d"}));
  }

  // The listener went away: one reconnect at once fails, then the interval.
  EXPECT_FALSE(output.Write("e"));
  TListener listener(path);
  now += 500ms;
  EXPECT_FALSE(output.Write("f"));
  now += 500ms;
  EXPECT_TRUE(output.Write("g"));
  std::vector<std::string> bodies;
  for (const std::string& record : listener.Received()) bodies.push_back(Body(record, "pelm-test"));
  EXPECT_EQ(bodies, (std::vector<std::string>{TLogWriter::DroppedNotice(2), "g"}));
}

TEST(SyslogOutput, RecordsCarryPriorityTimeIdentAndPid) {
  const std::string record = TSyslogOutput::Format("pelm-server", "Start->:Server Started");
  // "<14>Dec 13 05:48:20 pelm-server[123]: ..." : user facility, info.
  ASSERT_GE(record.size(), 20u);
  EXPECT_EQ(record.substr(0, 4), "<14>");
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(record.substr(4, 3)), std::string::npos);
  EXPECT_EQ(record[7], ' ');
  EXPECT_EQ(record[13], ':');
  EXPECT_EQ(record[16], ':');
  EXPECT_EQ(Body(record, "pelm-server"), "Start->:Server Started");
}

}  // namespace
