/*
 * Holds a two-level map from class and method names to entries and turns each decoded call into
 * converted arguments and exactly one reply. Dispatch, run on a worker, checks the class, the
 * method, the argument count and each conversion, and reports every failure through onError and
 * then done. DispatchWithoutWaiting runs the same call on an I/O thread inside a NoWaiting scope.
 * When the method throws WouldWait, it gives up and leaves done intact for a worker's Dispatch.
 * InvokeSync and InvokeAsync turn exceptions into error replies, and the Once record lets an async
 * completion answer only once.
 */
#include "MethodTable.h"

#include <atomic>
#include <charconv>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "NoWaiting.h"
#include "WireJson.h"

namespace remoting {

namespace {

// Decimal, optional leading '-', digits only, within 32 bits.
std::optional<std::int32_t> ParseInteger(const std::string& text) {
  // Accepts an optional '-' followed only by ASCII digits. An empty text or a lone "-" leaves no
  // digits and fails, and leading zeros pass, so "007" gives 7.
  const char* first = text.data();
  const char* last = first + text.size();
  const char* digits = (first != last && *first == '-') ? first + 1 : first;
  if (digits == last) return std::nullopt;
  for (const char* p = digits; p != last; ++p)
    if (*p < '0' || *p > '9') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // For example, 2147483647 converts, while from_chars reports an error for 2147483648 and no
  // value is returned.
  if (error != std::errc() || end != last) return std::nullopt;  // out of range
  return value;
}

// For example, ("Move", 1, 2) gives "Move expects 1 parameter, got 2"; the singular is used only
// when exactly one is expected.
std::string CountMessage(const std::string& methodName, std::size_t expected, std::size_t got) {
  return methodName + " expects " + std::to_string(expected) + (expected == 1 ? " parameter" : " parameters") +
         ", got " + std::to_string(got);
}

// The converted arguments, or the message of the first one that does not convert.
std::variant<std::vector<ArgValue>, std::string> Convert(const std::vector<ParamSpec>& params,
                                                         const std::vector<RawArg>& args) {
  // Expects args to be as long as params, which both callers check first. A Text parameter takes
  // the raw text unchanged. An Integer parameter must pass ParseInteger, so a JSON 1.5 or a string
  // "x" yields an error message naming the parameter.
  std::vector<ArgValue> values;
  values.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].type == ParamType::Text) {
      values.emplace_back(args[i].text);
      continue;
    }
    const auto number = ParseInteger(args[i].text);
    if (!number) return JsonQuoted(args[i].text) + " is not a valid integer for " + params[i].name;
    values.emplace_back(*number);
  }
  return values;
}

// True only for an entry that exists, has an invoker and was registered to run on the calling
// thread; a null entry is refused before it is read.
bool MayRunHere(const MethodEntry* entry) {
  return entry && (entry->sync || entry->async) && entry->threads == MethodThreads::CallingThreadUnlessItWouldWait;
}

// Answers once: an error also goes to onError, and a method that throws or
// answers twice answers once.
struct Once {
  // test_and_set lets the first answer through and drops every later one, from whichever thread it
  // comes.
  std::atomic_flag answered = ATOMIC_FLAG_INIT;
  Completion done;
  std::function<void(const std::string&)> onError;
};

Completion AnswerOnce(const std::shared_ptr<Once>& once) {
  return [once](Reply reply) {
    if (once->answered.test_and_set()) return;
    if (reply.kind == Reply::Kind::Error && once->onError) once->onError(reply.text);
    once->done(std::move(reply));
  };
}

}  // namespace

void MethodTable::AddSync(const std::string& className, const std::string& methodName,
                          std::vector<ParamSpec> params, SyncInvoker invoker, MethodThreads threads) {
  // operator[] creates the class and method on first use, so HasClass becomes true. Registering
  // the same name again replaces the whole entry, so only the newest invoker is set.
  MethodEntry& entry = FClasses[className][methodName];
  entry = MethodEntry{std::move(params), std::move(invoker), {}, threads};
}

void MethodTable::AddAsync(const std::string& className, const std::string& methodName,
                           std::vector<ParamSpec> params, AsyncInvoker invoker, MethodThreads threads) {
  MethodEntry& entry = FClasses[className][methodName];
  entry = MethodEntry{std::move(params), {}, std::move(invoker), threads};
}

const MethodEntry* MethodTable::Find(const std::string& className, const std::string& methodName) const {
  const auto cls = FClasses.find(className);
  if (cls == FClasses.end()) return nullptr;
  const auto method = cls->second.find(methodName);
  return method == cls->second.end() ? nullptr : &method->second;
}

bool MethodTable::HasClass(const std::string& className) const { return FClasses.count(className) != 0; }

void MethodTable::Dispatch(const DecodedCall& call, const CallContext& context, Completion done,
                           const std::function<void(const std::string&)>& onError) const {
  const auto fail = [&](std::string message) {
    if (onError) onError(message);
    done(Reply::Failure(std::move(message)));
  };
  // The class is checked on its own so the message tells an unknown class apart from an unknown
  // method of a known class.
  if (!HasClass(call.className)) return fail("Unknown class " + call.className);
  const MethodEntry* entry = Find(call.className, call.methodName);
  if (!entry || (!entry->sync && !entry->async))
    return fail("Unknown method " + call.className + "." + call.methodName);
  if (call.args.size() != entry->params.size())
    return fail(CountMessage(call.methodName, entry->params.size(), call.args.size()));

  auto converted = Convert(entry->params, call.args);
  if (auto* message = std::get_if<std::string>(&converted)) return fail(std::move(*message));
  const auto& args = std::get<std::vector<ArgValue>>(converted);

  // Dispatch's own done is moved into the Once record; for async errors onError is called there,
  // possibly later and on another thread.
  if (entry->async) return InvokeAsync(*entry, call, context, args, done, onError);

  Reply reply = InvokeSync(*entry, call, context, args);
  if (reply.kind == Reply::Kind::Error && onError) onError(reply.text);
  done(std::move(reply));
}

bool MethodTable::DispatchWithoutWaiting(const DecodedCall& call, const CallContext& context, Completion& done,
                                         const std::function<void(const std::string&)>& onError) const {
  const MethodEntry* entry = Find(call.className, call.methodName);
  // Any call that Dispatch would refuse returns false here without a reply, so the worker's
  // Dispatch reports it exactly once.
  if (!MayRunHere(entry) || call.args.size() != entry->params.size()) return false;
  auto converted = Convert(entry->params, call.args);
  if (std::holds_alternative<std::string>(converted)) return false;
  const auto& args = std::get<std::vector<ArgValue>>(converted);
  if (entry->async) {
    try {
      NoWaiting::Scope noWaiting;
      // If the method throws WouldWait, InvokeAsync moves the completion back into done before
      // rethrowing, so the worker still gets it.
      InvokeAsync(*entry, call, context, args, done, onError);
    } catch (const WouldWait&) {
      return false;
    }
    return true;
  }
  Reply reply;
  try {
    NoWaiting::Scope noWaiting;
    // The scope ends with the try block, so done below runs with waiting allowed again.
    reply = InvokeSync(*entry, call, context, args);
  } catch (const WouldWait&) {
    return false;
  }
  if (reply.kind == Reply::Kind::Error && onError) onError(reply.text);
  done(std::move(reply));
  return true;
}

bool MethodTable::IsQuickReader(const DecodedCall& call) const {
  const MethodEntry* entry = Find(call.className, call.methodName);
  return MayRunHere(entry) && entry->sync;
}

void MethodTable::InvokeAsync(const MethodEntry& entry, const DecodedCall& call, const CallContext& context,
                              const std::vector<ArgValue>& args, Completion& done,
                              const std::function<void(const std::string&)>& onError) {
  // The method receives a copy of finish that shares the Once record, so it may keep it and answer
  // after InvokeAsync has returned.
  auto once = std::make_shared<Once>();
  once->done = std::move(done);
  once->onError = onError;
  const Completion finish = AnswerOnce(once);
  try {
    entry.async(context, args, finish);
  } catch (const WouldWait&) {
    if (NoWaiting::Required()) {
      // Nothing was done and the completion was not kept: a worker gets it.
      done = std::move(once->done);
      throw;
    }
    // WouldWait outside a no-waiting scope means the method refused even though it could have
    // waited, so the caller gets an error.
    finish(Reply::Failure(call.className + "." + call.methodName + " refused to wait on a worker"));
  } catch (const std::exception& e) {
    // If the method answered before throwing, Once drops this failure.
    finish(Reply::Failure(e.what()));
  } catch (...) {
    finish(Reply::Failure("Unknown error in " + call.className + "." + call.methodName));
  }
}

Reply MethodTable::InvokeSync(const MethodEntry& entry, const DecodedCall& call, const CallContext& context,
                              const std::vector<ArgValue>& args) {
  try {
    return entry.sync(context, args);
  } catch (const WouldWait&) {
    if (NoWaiting::Required()) throw;  // DispatchWithoutWaiting hands the call to a worker
    // Waiting is allowed here, so a method that still refuses to is at
    // fault; its caller gets an error rather than no answer at all.
    return Reply::Failure(call.className + "." + call.methodName + " refused to wait on a worker");
  } catch (const std::exception& e) {
    return Reply::Failure(e.what());
  } catch (...) {
    return Reply::Failure("Unknown error in " + call.className + "." + call.methodName);
  }
}

}  // namespace remoting
