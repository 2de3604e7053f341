/*
 * Publishes the channel core as five asynchronous DSAdmin methods on a MethodTable and forwards
 * the registry's own calls to it. The registry alone holds the core strongly, while each method
 * wrapper keeps a weak reference. A method therefore either locks the core for the length of one
 * call or answers with a failure. Destruction shuts the core down first, so a call still holding
 * it finds no tunnels.
 */
#include "ChannelRegistry.h"

#include "ChannelCore.h"
#include "MethodTable.h"

namespace remoting {

struct ChannelRegistry::Impl {
  // Shared with the registered methods and timer handlers, which may still
  // run for a moment after the registry is gone; they hold it weakly.
  std::shared_ptr<ChannelCore> core;
};

namespace {

// The class name under which all five methods are added.
const char* const kClass = "DSAdmin";

ParamSpec Text(const char* name) { return {name, ParamType::Text}; }

// Relies on the table having checked arity and types: a short list throws std::out_of_range, and a
// non-text slot throws std::bad_variant_access.
const std::string& TextArg(const std::vector<ArgValue>& args, std::size_t index) {
  return std::get<std::string>(args.at(index));
}

// Runs `call` on the core, or refuses as for an unknown tunnel once the
// registry is gone. Consumes start with ChannelName, ClientManagerId; the
// other methods with ClientManagerId.
template <typename Call>
AsyncInvoker Guarded(std::weak_ptr<ChannelCore> weak, bool startsWithChannel, Call call) {
  return [weak = std::move(weak), startsWithChannel, call](const CallContext& context,
                                                           const std::vector<ArgValue>& args, Completion done) {
    auto core = weak.lock();
    if (!core) {
      // For a consume with ChannelName "news" and ClientManagerId "m1", this fails with "news:m1";
      // for the other methods with id "m1", it fails with ":m1".
      done(Reply::Failure(startsWithChannel ? TextArg(args, 0) + ":" + TextArg(args, 1) : ":" + TextArg(args, 0)));
      return;
    }
    // The locked shared_ptr lives until the call returns, so the core cannot be destroyed in the
    // middle of the call.
    call(*core, context, args, std::move(done));
  };
}

void AddConsume(MethodTable& table, const std::weak_ptr<ChannelCore>& weak, bool withTimeout) {
  // This order fixes the argument indices read below: 0 to 4 are text, and Timeout sits at index 5
  // only in the timeout variant.
  std::vector<ParamSpec> params{Text("ChannelName"), Text("ClientManagerId"), Text("CallbackId"),
                                Text("ChannelNames"), Text("SecurityToken")};
  if (withTimeout) params.push_back({"Timeout", ParamType::Integer});
  params.push_back(Text("ResponseData"));
  table.AddAsync(kClass, withTimeout ? "ConsumeClientChannelTimeout" : "ConsumeClientChannel", std::move(params),
                 Guarded(weak, true, [withTimeout](ChannelCore& core, const CallContext& context,
                                                   const std::vector<ArgValue>& args, Completion done) {
                   ConsumeRequest request{TextArg(args, 0), TextArg(args, 1), TextArg(args, 2),
                                          TextArg(args, 3), TextArg(args, 4), std::nullopt, context.link};
                   // Without the timeout variant, timeoutSeconds stays empty.
                   if (withTimeout) request.timeoutSeconds = std::get<std::int32_t>(args.at(5));
                   core.Consume(request, std::move(done));
                 }),
                 // A poll comes back after every broadcast: it skips the worker.
                 MethodThreads::CallingThreadUnlessItWouldWait);
}

}  // namespace

// The core is created through make_shared because its timer handlers rely on weak_from_this.
ChannelRegistry::ChannelRegistry(boost::asio::io_context& io, ChannelOptions options)
    : FImpl(std::make_unique<Impl>(Impl{std::make_shared<ChannelCore>(io, options)})) {}

// Shutdown runs while the registry still owns the core, so waiting polls are answered with close
// before the last strong reference can go.
ChannelRegistry::~ChannelRegistry() { FImpl->core->Shutdown(); }

void ChannelRegistry::RegisterMethods(MethodTable& table) {
  // One weak reference is taken and copied into every wrapper.
  const std::weak_ptr<ChannelCore> weak = FImpl->core;
  AddConsume(table, weak, false);
  AddConsume(table, weak, true);
  table.AddAsync(kClass, "CloseClientChannel", {Text("ClientManagerId"), Text("SecurityToken")},
                 Guarded(weak, false, [](ChannelCore& core, const CallContext&, const std::vector<ArgValue>& args, Completion done) {
                   // Unlike a consume, these three complete `done` before returning.
                   done(core.CloseChannel(TextArg(args, 0), TextArg(args, 1)));
                 }));
  table.AddAsync(kClass, "RegisterClientCallbackServer",
                 {Text("ClientManagerId"), Text("CallbackId"), Text("ChannelNames"), Text("SecurityToken")},
                 Guarded(weak, false, [](ChannelCore& core, const CallContext&, const std::vector<ArgValue>& args, Completion done) {
                   done(core.RegisterCallback(TextArg(args, 0), TextArg(args, 1), TextArg(args, 2), TextArg(args, 3)));
                 }));
  table.AddAsync(kClass, "UnregisterClientCallback",
                 {Text("ClientManagerId"), Text("CallbackId"), Text("SecurityToken")},
                 Guarded(weak, false, [](ChannelCore& core, const CallContext&, const std::vector<ArgValue>& args, Completion done) {
                   done(core.UnregisterCallback(TextArg(args, 0), TextArg(args, 1), TextArg(args, 2)));
                 }));
}

// FImpl is set in the constructor and never reset, so these forwards need no null check.
bool ChannelRegistry::Broadcast(const std::string& channel, const std::string& jsonValue) {
  return FImpl->core->Broadcast(channel, jsonValue);
}

void ChannelRegistry::CloseAll() { FImpl->core->CloseAll(); }

std::vector<ChannelInfo> ChannelRegistry::Channels() const { return FImpl->core->Channels(); }

std::uint64_t ChannelRegistry::ListingGeneration() const { return FImpl->core->ListingGeneration(); }

std::size_t ChannelRegistry::TunnelCount() const { return FImpl->core->TunnelCount(); }

std::size_t ChannelRegistry::WaitingCount() const { return FImpl->core->WaitingCount(); }

}  // namespace remoting
