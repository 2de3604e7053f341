// The real server and the reference client, as separate processes: the bots
// find the server by discovery and play whole games against it.

#include <fcntl.h>
#include <poll.h>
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

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts argv with standard output to outFd (or a pipe when -1) and standard
// error to errPath.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, const std::string& errPath) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err >= 0) dup2(err, STDERR_FILENO);
  dup2(outFd, STDOUT_FILENO);
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// Waits for pid at most `limit`; kills it (and its group) past that.
std::optional<int> WaitFor(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(50ms);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Tail(const std::string& text, std::size_t lines) {
  std::size_t pos = text.size();
  for (std::size_t n = 0; n <= lines && pos != std::string::npos && pos > 0; ++n) pos = text.rfind('\n', pos - 1);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

class HeadlessServer {
public:
  explicit HeadlessServer(const fs::path& dir) : errPath_(dir / "server.stderr") {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = Spawn({PELM_SERVER_PATH, "--headless", "--http-port", "0", "--tcp-port", "0", "--udp-port", "0"}, fds[1],
                 errPath_.string());
    close(fds[1]);
    try {
      ReadPorts(fds[0]);
    } catch (...) {
      close(fds[0]);
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      throw;
    }
    close(fds[0]);
  }
  ~HeadlessServer() {
    kill(pid_, SIGTERM);
    if (!WaitFor(pid_, 30s)) ADD_FAILURE() << "the server did not stop on SIGTERM";
  }
  int HttpPort() const { return httpPort_; }
  int UdpPort() const { return udpPort_; }
  std::string LogTail() const { return Tail(ReadFile(errPath_), 40); }

private:
  // The server prints "http-port N", "tcp-port N" and "udp-port N" once listening.
  void ReadPorts(int fd) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((httpPort_ == 0 || udpPort_ == 0) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buffer[256];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      std::istringstream lines(text);
      std::string name;
      int port = 0;
      while (lines >> name >> port) {
        if (name == "http-port") httpPort_ = port;
        if (name == "udp-port") udpPort_ = port;
      }
    }
    if (httpPort_ == 0 || udpPort_ == 0)
      throw std::runtime_error("the server did not announce its ports; it printed: " + text);
  }

  fs::path errPath_;
  pid_t pid_ = -1;
  int httpPort_ = 0, udpPort_ = 0;
};

struct ClientRun {
  std::optional<int> exitCode;
  std::string out;
  std::string err;
};

ClientRun RunClient(const fs::path& dir, std::vector<std::string> args, std::chrono::seconds limit) {
  args.insert(args.begin(), PELM_CLIENT_PATH);
  fs::path outPath = dir / "client.stdout", errPath = dir / "client.stderr";
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = Spawn(args, out, errPath.string());
  close(out);
  ClientRun run;
  run.exitCode = WaitFor(pid, limit);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

class BotsAgainstServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("pelm-bots-e2e-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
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
    bool loser = outcome.size() > 9 && outcome.substr(outcome.size() - 9) == " is Pelm!";
    EXPECT_TRUE(loser || (g["draw"].GetBool() && outcome == "draw")) << outcome;
    EXPECT_GT(g["moves"].GetInt(), 0);
  }

  EXPECT_EQ(s["anomalyCount"].GetInt(), 0) << run.out;

  long sent = s["broadcastsSent"].GetInt64();
  long calls = 0;
  ASSERT_EQ(s["bots"].Size(), 4u);
  for (const auto& b : s["bots"].GetArray()) {
    EXPECT_EQ(b["received"].GetInt64(), sent) << b["name"].GetString() << " missed broadcasts";
    calls += b["calls"].GetInt64();
  }
  EXPECT_EQ(calls, sent);  // each bot's state-changing calls add up to the broadcasts expected

  EXPECT_GT(s["viewsFetched"].GetInt64(), 0);
  EXPECT_EQ(s["viewsWithBadCardCount"].GetInt64(), 0);
}

TEST_F(BotsAgainstServer, SingleCallsAnswerAndFailCleanly) {
  std::string port = std::to_string(server_->HttpPort());

  auto discover = RunClient(*dir_, {"discover", "--udp-port", std::to_string(server_->UdpPort())}, 60s);
  ASSERT_EQ(discover.exitCode, 0) << discover.err;
  EXPECT_NE(discover.out.find(" " + port + "\n"), std::string::npos) << discover.out;

  auto reg = RunClient(*dir_, {"register", "Ann Lee/2", "--port", port}, 60s);
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  auto state = RunClient(*dir_, {"state", "Ann Lee/2", "--port", port}, 60s);
  ASSERT_EQ(state.exitCode, 0) << state.err;
  EXPECT_NE(state.out.find("\"playerANN LEE/2\": {"), std::string::npos) << state.out;  // indented, name intact

  auto badId = RunClient(*dir_, {"play", "99", "5", "--port", port}, 60s);
  EXPECT_EQ(badId.exitCode, 1);
  EXPECT_FALSE(badId.err.empty());
  EXPECT_TRUE(badId.out.empty()) << badId.out;

  auto usage = RunClient(*dir_, {"play", "1", "--port", port}, 60s);
  EXPECT_EQ(usage.exitCode, 2);
}

}  // namespace
