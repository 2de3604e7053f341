// Publishes TServerMethods1 in the framework's method table: each operation
// with its parameter names and types, in declaration order.

#include <memory>
#include <string>
#include <variant>

#include "MethodTable.h"
#include "RemoteServer.h"
#include "ServerDataModule.h"
#include "SessionManager.h"
#include "ServerMethodsUnitFMX.h"

using remoting::ArgValue;
using remoting::CallContext;
using remoting::ParamType;
using remoting::Reply;

namespace {

const char* const ClassName = "TServerMethods1";

std::int32_t Int(const std::vector<ArgValue>& args, std::size_t i) { return std::get<std::int32_t>(args.at(i)); }
const std::string& Text(const std::vector<ArgValue>& args, std::size_t i) {
  return std::get<std::string>(args.at(i));
}

// The seat in RegisterPlayer's answer, the id as a JSON string; -1 if none.
int SeatOf(const std::string& answer) {
  if (answer.size() < 3 || answer.front() != '"' || answer.back() != '"') return -1;
  int seat = 0;
  for (std::size_t i = 1; i + 1 < answer.size(); ++i) {
    if (answer[i] < '0' || answer[i] > '9' || seat > 1000) return -1;
    seat = seat * 10 + (answer[i] - '0');
  }
  return seat;
}

Reply AsReply(std::string text) { return Reply::Value(std::move(text)); }
// A reply body written once per state and shared by every caller.
Reply AsReply(std::shared_ptr<const std::string> body) { return Reply::SharedBody(std::move(body)); }

}  // namespace

// The class holds no state, so an instance per call serves every session
// exactly as one instance per session would.
void RegisterServerMethods(remoting::MethodTable& table, TDataModuleServer& module) {
  const auto add = [&](const char* name, std::vector<remoting::ParamSpec> params, auto call,
                       remoting::MethodThreads threads = remoting::MethodThreads::Worker) {
    table.AddSync(
        ClassName, name, std::move(params),
        [&module, call](const CallContext& context, const std::vector<ArgValue>& args) {
          TServerMethods1 methods(module, context.sessionId);
          return AsReply(call(methods, args));
        },
        threads);
  };
  // Every client fetches the players and its update after every broadcast.
  const auto quickReader = remoting::MethodThreads::CallingThreadUnlessItWouldWait;
  const remoting::ParamSpec playerID{"APlayerID", ParamType::Integer};
  const remoting::ParamSpec card{"ACard", ParamType::Integer};
  const remoting::ParamSpec target{"ATarget", ParamType::Integer};
  const remoting::ParamSpec name{"AName", ParamType::Text};
  const remoting::ParamSpec clientID{"AClientID", ParamType::Text};
  using Args = const std::vector<ArgValue>&;

  add("Players", {}, [](TServerMethods1& m, Args) { return m.PlayersReply(); }, quickReader);
  // The caller's session now plays a seat: a flood of new sessions must not
  // push it out of the session table.
  table.AddSync(ClassName, "RegisterPlayer", {name, clientID},
                [&module](const CallContext& context, const std::vector<ArgValue>& args) {
                  const std::string id = TServerMethods1(module, context.sessionId).RegisterPlayer(Text(args, 0), Text(args, 1));
                  const int seat = SeatOf(id);
                  if (seat >= 0 && !context.sessionId.empty())
                    module.DSServer1().Sessions().Seat(seat, context.sessionId);
                  return Reply::Value(id);
                });
  add("DeletePlayer", {name}, [](TServerMethods1& m, Args a) { return m.DeletePlayer(Text(a, 0)); });
  add("KillCard", {playerID, card, target},
      [](TServerMethods1& m, Args a) { return m.KillCard(Int(a, 0), Int(a, 1), Int(a, 2)); });
  add("PlayCard", {playerID, card},
      [](TServerMethods1& m, Args a) { return m.PlayCard(Int(a, 0), Int(a, 1)); });
  add("EndTurn", {playerID}, [](TServerMethods1& m, Args a) { return m.EndTurn(Int(a, 0)); });
  add("NewGame", {}, [](TServerMethods1& m, Args) { return m.NewGame(); });
  add("PlayerUpdate", {name}, [](TServerMethods1& m, Args a) { return m.PlayerUpdateReply(Text(a, 0)); },
      quickReader);
  add("PlayerSetClientID", {name, clientID},
      [](TServerMethods1& m, Args a) { return m.PlayerSetClientID(Text(a, 0), Text(a, 1)); });
  add("Deal", {}, [](TServerMethods1& m, Args) { return m.Deal(); });
  add("ServerStatus", {}, [](TServerMethods1& m, Args) { return m.ServerStatus(); });
  add("AddComputerPlayer", {{"ALevel", ParamType::Text}},
      [](TServerMethods1& m, Args a) { return m.AddComputerPlayer(Text(a, 0)); });
  add("ComputerPlayers", {}, [](TServerMethods1& m, Args) { return m.ComputerPlayers(); });
  // Without fair play there is no such operation, as there never was.
  if (module.FairPlay()) add("Reset", {}, [](TServerMethods1& m, Args) { return m.Reset(); });
  table.AddSync(ClassName, "StateChange", {}, [&module](const CallContext&, const std::vector<ArgValue>&) {
    TServerMethods1(module).StateChange();
    return Reply::None();
  });
}
