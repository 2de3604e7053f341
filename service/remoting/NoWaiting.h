#pragma once
// A method that may run on an I/O thread must not wait there: not for a lock
// another thread holds, not for the UI thread. While such a call runs,
// NoWaiting::Required() is true; the method then only tries its locks and
// throws WouldWait, before it has changed or sent anything, when one is
// taken. The call then runs on a worker like any other.

namespace remoting {

struct WouldWait {};

class NoWaiting {
public:
  static bool Required();

  // Marks the calling thread for its lifetime.
  class Scope {
  public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    bool FOuter;
  };
};

// Takes `lock` (a std::unique_lock made with std::defer_lock): waits for it
// on a worker, only tries it where waiting is not allowed.
template <class Lock>
void LockOrWouldWait(Lock& lock) {
  if (!NoWaiting::Required()) {
    lock.lock();
  } else if (!lock.try_lock()) {
    throw WouldWait{};
  }
}

}  // namespace remoting
