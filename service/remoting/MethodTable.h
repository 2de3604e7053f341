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

struct MethodEntry {
  std::vector<ParamSpec> params;
  SyncInvoker sync;    // set for methods that answer by returning
  AsyncInvoker async;  // set for methods that answer through a completion
};

class MethodTable {
public:
  void AddSync(const std::string& className, const std::string& methodName,
               std::vector<ParamSpec> params, SyncInvoker invoker);
  void AddAsync(const std::string& className, const std::string& methodName,
                std::vector<ParamSpec> params, AsyncInvoker invoker);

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

private:
  std::map<std::string, std::map<std::string, MethodEntry>> FClasses;
};

}  // namespace remoting
