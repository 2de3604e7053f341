/*
 * A thread-local flag; each Scope saves the previous value and restores it, so scopes nest.
 */
#include "NoWaiting.h"

namespace remoting {

namespace {
thread_local bool tNoWaiting = false;
}

bool NoWaiting::Required() { return tNoWaiting; }

NoWaiting::Scope::Scope() : FOuter(tNoWaiting) { tNoWaiting = true; }

NoWaiting::Scope::~Scope() { tNoWaiting = FOuter; }

}  // namespace remoting
