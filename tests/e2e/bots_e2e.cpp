// The real server and the reference client, as separate processes: the bots
// find the server by discovery and play whole games against it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "ServerProcess.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the real server and the reference client as separate processes. HeadlessServer starts one
// server for the whole suite, reads its announced ports and keeps its standard error in a file.
// RunClient starts the client with a time limit and reads back what it printed. The games test
// compares the client's JSON summary with the broadcast lines counted in the server log. The
// single-call test checks discovery, registration, state and the client's exit codes.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Walks back from the end with rfind lines + 1 times; the first hit is the trailing newline. For
// "a\nb\nc\n" with 2 lines, the hits are at 5, 3 and 1, so "b\nc\n" is returned. With fewer lines
// than asked, the whole text is returned.
std::string Tail(const std::string& text, std::size_t lines) {
  std::size_t pos = text.size();
  for (std::size_t n = 0; n <= lines && pos != std::string::npos && pos > 0; ++n) pos = text.rfind('\n', pos - 1);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

// The line the server logs for each broadcast on the PelmUpdate channel. Counting it gives the
// server's own broadcast count.
const std::string kBroadcastLine = "PelmServer broadcast sent channel PelmUpdate message ";

long CountLines(const std::string& text, const std::string& part) {
  long n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Owns one headless server on ports it picks itself. The constructor throws if the ports are not
// announced. The destructor sends SIGTERM and reports a failure if the server has not exited
// within 30 seconds.
class HeadlessServer {
public:
  explicit HeadlessServer(const fs::path& dir) : errPath_(dir / "server.stderr") {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Standard error goes to a file, so the log can be read at any time and never fills a pipe.
    // The parent closes its own copy once the child has it.
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = e2e::Spawn({PELM_SERVER_PATH, "--headless", "--http-port", "0", "--tcp-port", "0", "--udp-port", "0"},
                      fds[1], err);
    close(fds[1]);
    close(err);
    // Standard output is read only for the two port lines, then the pipe is closed.
    const e2e::AnnouncedPorts announced = e2e::ReadPorts(fds[0], {"http-port", "udp-port"});
    close(fds[0]);
    httpPort_ = announced.Port("http-port");
    udpPort_ = announced.Port("udp-port");
    // A port of 0 means it was not announced. The whole process group is killed and reaped before
    // throwing, so no server is left behind.
    if (httpPort_ == 0 || udpPort_ == 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      throw std::runtime_error("the server did not announce its ports; it printed: " + announced.text);
    }
  }
  ~HeadlessServer() {
    kill(pid_, SIGTERM);
    if (!e2e::WaitFor(pid_, 30s)) ADD_FAILURE() << "the server did not stop on SIGTERM";
  }
  int HttpPort() const { return httpPort_; }
  int UdpPort() const { return udpPort_; }
  std::string Log() const { return ReadFile(errPath_); }
  std::string LogTail() const { return Tail(Log(), 40); }

private:
  fs::path errPath_;
  pid_t pid_ = -1;
  int httpPort_ = 0, udpPort_ = 0;
};

// exitCode is empty when the client did not end within its limit.
struct ClientRun {
  std::optional<int> exitCode;
  std::string out;
  std::string err;
};

// The client path is put in front of the arguments. Output goes to files in dir that are truncated
// on every run, so each ClientRun holds only its own run.
ClientRun RunClient(const fs::path& dir, std::vector<std::string> args, std::chrono::seconds limit) {
  args.insert(args.begin(), PELM_CLIENT_PATH);
  fs::path outPath = dir / "client.stdout", errPath = dir / "client.stderr";
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = e2e::Spawn(args, out, err);
  close(out);
  close(err);
  ClientRun run;
  run.exitCode = e2e::WaitFor(pid, limit);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

// The server is shared by every test in the suite, so broadcast counts must be taken as
// differences.
class BotsAgainstServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("pelm-bots-e2e-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
    // A start failure is stored rather than thrown, so each test fails in SetUp with the server's
    // output instead of the suite aborting.
    try {
      server_ = new HeadlessServer(*dir_);
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    fs::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override { ASSERT_NE(server_, nullptr) << startError_; }
  // The last 40 lines of the server log are printed only for a failed test.
  void TearDown() override {
    if (server_ && HasFailure()) std::cerr << "server log (tail):\n" << server_->LogTail() << '\n';
  }

  static fs::path* dir_;
  static HeadlessServer* server_;
  static inline std::string startError_ = "the server did not start";
};

fs::path* BotsAgainstServer::dir_ = nullptr;
HeadlessServer* BotsAgainstServer::server_ = nullptr;

TEST_F(BotsAgainstServer, FourBotsPlayThreeWholeGames) {
  fs::path summaryPath = *dir_ / "summary.json";
  // Broadcasts logged before this test are subtracted later.
  const long broadcastsBefore = CountLines(server_->Log(), kBroadcastLine);
  // No --host/--port: the bots find the server by discovery.
  auto run = RunClient(*dir_,
                       {"bots", "--players", "4", "--games", "3", "--seed", "1", "--udp-port",
                        std::to_string(server_->UdpPort()), "--summary", summaryPath.string()},
                       600s);
  ASSERT_TRUE(run.exitCode.has_value()) << "the bots did not finish in time\n" << run.out << run.err;
  EXPECT_EQ(*run.exitCode, 0) << run.out << run.err;

  rapidjson::Document s;
  std::string json = ReadFile(summaryPath);
  s.Parse(json.c_str());
  ASSERT_FALSE(s.HasParseError()) << "no summary written\n" << run.out << run.err;

  const auto& games = s["games"];
  ASSERT_EQ(games.Size(), 3u) << run.out;
  for (const auto& g : games.GetArray()) {
    EXPECT_TRUE(g["finished"].GetBool()) << g["outcome"].GetString();
    std::string outcome = g["outcome"].GetString();
    // The outcome must be a name followed by " is Pelm!"; the size check requires at least one
    // character before it.
    bool loser = outcome.size() > 9 && outcome.substr(outcome.size() - 9) == " is Pelm!";
    EXPECT_TRUE(loser || (g["draw"].GetBool() && outcome == "draw")) << outcome;
    EXPECT_GT(g["moves"].GetInt(), 0);
  }

  EXPECT_EQ(s["anomalyCount"].GetInt(), 0) << run.out;

  // The server's own count of what it broadcast, from its log: every bot
  // received each broadcast once, and the bots' state-changing calls account
  // for all of them.
  long broadcast = 0;
  // Polls the log every 50 ms until it holds as many broadcast lines as the summary reports. After
  // 20 seconds the last count stands and the checks below fail on it.
  for (auto deadline = std::chrono::steady_clock::now() + 20s;; std::this_thread::sleep_for(50ms)) {
    broadcast = CountLines(server_->Log(), kBroadcastLine) - broadcastsBefore;
    if (broadcast >= s["broadcastsSent"].GetInt64() || std::chrono::steady_clock::now() > deadline) break;
  }
  EXPECT_GT(broadcast, 0);
  long calls = 0;
  ASSERT_EQ(s["bots"].Size(), 4u);
  for (const auto& b : s["bots"].GetArray()) {
    EXPECT_EQ(b["received"].GetInt64(), broadcast) << b["name"].GetString() << " missed broadcasts";
    calls += b["calls"].GetInt64();
  }
  EXPECT_EQ(calls, broadcast);
  EXPECT_EQ(s["broadcastsSent"].GetInt64(), broadcast);

  EXPECT_GT(s["viewsFetched"].GetInt64(), 0);
  EXPECT_EQ(s["viewsWithBadCardCount"].GetInt64(), 0);
}

// Each client subcommand runs as its own process against the shared server.
TEST_F(BotsAgainstServer, SingleCallsAnswerAndFailCleanly) {
  std::string port = std::to_string(server_->HttpPort());

  auto discover = RunClient(*dir_, {"discover", "--udp-port", std::to_string(server_->UdpPort())}, 60s);
  ASSERT_EQ(discover.exitCode, 0) << discover.err;
  // Discovery must print the server's HTTP port followed by a newline.
  EXPECT_NE(discover.out.find(" " + port + "\n"), std::string::npos) << discover.out;

  auto reg = RunClient(*dir_, {"register", "Ann Lee/2", "--port", port}, 60s);
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  auto state = RunClient(*dir_, {"state", "Ann Lee/2", "--port", port}, 60s);
  ASSERT_EQ(state.exitCode, 0) << state.err;
  EXPECT_NE(state.out.find("\"playerANN LEE/2\": {"), std::string::npos) << state.out;  // indented, name intact

  // A call the server rejects ends the client with status 1, an error on standard error and
  // nothing on standard output.
  auto badId = RunClient(*dir_, {"play", "99", "5", "--port", port}, 60s);
  EXPECT_EQ(badId.exitCode, 1);
  EXPECT_FALSE(badId.err.empty());
  EXPECT_TRUE(badId.out.empty()) << badId.out;

  // A play with too few arguments ends with status 2, apart from a rejected call's 1.
  auto usage = RunClient(*dir_, {"play", "1", "--port", port}, 60s);
  EXPECT_EQ(usage.exitCode, 2);
}

}  // namespace
