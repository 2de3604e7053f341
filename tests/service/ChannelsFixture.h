#pragma once
// A channel registry behind a method table, with an io_context run on a
// thread of its own, as the server runs it. Calls go through Dispatch with
// path-segment arguments, and each answer is caught for the test to wait on.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "ChannelRegistry.h"
#include "ClientLink.h"
#include "MethodTable.h"

namespace channels_test {

using remoting::Reply;

// One call's answer; counts how often the completion ran.
class Answer {
public:
  void Set(Reply reply) {
    std::lock_guard lock(FMutex);
    ++FCount;
    FReply = std::move(reply);
    FChanged.notify_all();
  }
  bool Ready() const {
    std::lock_guard lock(FMutex);
    return FReply.has_value();
  }
  int Count() const {
    std::lock_guard lock(FMutex);
    return FCount;
  }
  // Waits generously: only a hang makes this fail.
  Reply Get(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    std::unique_lock lock(FMutex);
    if (!FChanged.wait_for(lock, limit, [&] { return FReply.has_value(); })) {
      ADD_FAILURE() << "no answer within " << limit.count() << " s";
      return Reply::Failure("<no answer>");
    }
    return *FReply;
  }
  // The answer's text for a value, or "error:<message>" for a failure.
  std::string Text(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    Reply reply = Get(limit);
    if (reply.kind == Reply::Kind::Error) return "error:" + reply.text;
    // A broadcast's answer is the shared body of a result; its value is what counts here.
    return reply.body ? Reply::ResultValue(*reply.body) : reply.text;
  }

private:
  mutable std::mutex FMutex;
  mutable std::condition_variable FChanged;
  std::optional<Reply> FReply;
  int FCount = 0;
};
using AnswerPtr = std::shared_ptr<Answer>;

inline std::string Broadcast(const std::string& value) { return "{\"broadcast\":[" + value + ",1]}"; }
inline std::string Created(const std::string& callbackId) {
  return "{\"invoke\":[\"" + callbackId + "\",{\"created\":true},1]}";
}
inline const std::string kClose = "{\"close\":true}";

class ChannelsFixture : public ::testing::Test {
protected:
  explicit ChannelsFixture(remoting::ChannelOptions options = {}) { Start(options); }
  ~ChannelsFixture() override { StopIo(); }

  void Start(remoting::ChannelOptions options) {
    registry = std::make_unique<remoting::ChannelRegistry>(io, options);
    registry->RegisterMethods(table);
    ioThread = std::thread([this] { io.run(); });
  }

  // Leaves the registry in place, as a server whose threads already ended.
  void StopIo() {
    work.reset();
    io.stop();
    if (ioThread.joinable()) ioThread.join();
  }

  AnswerPtr Call(const std::string& method, const std::vector<std::string>& args) {
    auto answer = std::make_shared<Answer>();
    remoting::DecodedCall call{"DSAdmin", method, {}};
    for (const auto& arg : args) call.args.push_back({arg, false});
    table.Dispatch(call, remoting::CallContext{"1.2.3", remoting::TransportKind::Http, link},
                   [answer](Reply reply) { answer->Set(std::move(reply)); }, {});
    return answer;
  }

  // ConsumeClientChannel(ChannelName, ClientManagerId, CallbackId, ChannelNames, SecurityToken, ResponseData)
  AnswerPtr FirstConsume(const std::string& manager, const std::string& callback, const std::string& channel = "PelmUpdate",
                         const std::string& channelNames = "", const std::string& token = "tok") {
    return Call("ConsumeClientChannel", {channel, manager, callback, channelNames, token, ""});
  }
  AnswerPtr Poll(const std::string& manager, const std::string& token = "tok") {
    return Call("ConsumeClientChannel", {"", manager, "", "", token, "true"});
  }
  AnswerPtr PollTimeout(const std::string& manager, int seconds, const std::string& token = "tok") {
    return Call("ConsumeClientChannelTimeout", {"", manager, "", "", token, std::to_string(seconds), "true"});
  }

  // A tunnel for `manager` with callback `<manager>-cb` on PelmUpdate.
  void Register(const std::string& manager, const std::string& channelNames = "") {
    ASSERT_EQ(FirstConsume(manager, manager + "-cb", "PelmUpdate", channelNames)->Text(), Created(manager + "-cb"));
  }

  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
  remoting::MethodTable table;
  std::unique_ptr<remoting::ChannelRegistry> registry;
  std::thread ioThread;
  // The connection the next calls come on; none: calls made in the process.
  std::shared_ptr<remoting::ClientLink> link;
};

}  // namespace channels_test
