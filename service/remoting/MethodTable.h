#pragma once
// Class name -> method name -> parameter list and invoker. Dispatch turns a
// decoded call into converted arguments and runs the method; every failure
// (unknown class or method, wrong number of parameters, a parameter that does
// not convert, an exception thrown by the method) becomes an error reply.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RemoteCall.h"

namespace remoting {

class WorkerPool;

// Where a method runs. Every method may run on a worker. One that never
// needs more than a lock it can try (see NoWaiting.h) may run at once on the
// I/O thread that decoded its call, which spares the hand-over to a worker
// (and, for one that answers by returning, the hand-over back).
enum class MethodThreads { Worker, CallingThreadUnlessItWouldWait };

struct MethodEntry {
  std::vector<ParamSpec> params;
  SyncInvoker sync;    // set for methods that answer by returning
  AsyncInvoker async;  // set for methods that answer through a completion
  MethodThreads threads = MethodThreads::Worker;
};

class MethodTable {
public:
  void AddSync(const std::string& className, const std::string& methodName,
               std::vector<ParamSpec> params, SyncInvoker invoker,
               MethodThreads threads = MethodThreads::Worker);
  void AddAsync(const std::string& className, const std::string& methodName,
                std::vector<ParamSpec> params, AsyncInvoker invoker,
                MethodThreads threads = MethodThreads::Worker);

  const MethodEntry* Find(const std::string& className, const std::string& methodName) const;
  bool HasClass(const std::string& className) const;

  // Converts the arguments and invokes the method. Sync methods run on the
  // calling thread (the caller is a worker). `onError` (may be empty) is told
  // the message of every error reply before `done`: on the calling thread,
  // or for an async method's late answer on the thread that answers.
  // Adding methods while calls are dispatched is not safe: fill the table
  // before the server starts.
  void Dispatch(const DecodedCall& call, const CallContext& context, Completion done,
                const std::function<void(const std::string&)>& onError) const;

  // Runs the call on the calling thread if its method may run there and
  // finishes without waiting; then `done` has had the reply. False, with
  // `done` untouched, when the call must go to a worker's Dispatch (also for
  // every call that Dispatch would refuse: it reports those).
  bool DispatchWithoutWaiting(const DecodedCall& call, const CallContext& context, Completion& done,
                              const std::function<void(const std::string&)>& onError) const;
  // The call's method is a quick reader, which never waits: it answers on
  // the calling thread, or on a worker once a lock it only tried is free.
  // A method that answers through a completion is never one: its answer
  // may come much later.
  bool IsQuickReader(const DecodedCall& call) const;

private:
  // The completion answers once, and an error reaches onError first. Where
  // waiting is not allowed, WouldWait passes through with `done` untouched.
  static void InvokeAsync(const MethodEntry& entry, const DecodedCall& call, const CallContext& context,
                          const std::vector<ArgValue>& args, Completion& done,
                          const std::function<void(const std::string&)>& onError);
  static Reply InvokeSync(const MethodEntry& entry, const DecodedCall& call, const CallContext& context,
                          const std::vector<ArgValue>& args);

  std::map<std::string, std::map<std::string, MethodEntry>> FClasses;
};

}  // namespace remoting
