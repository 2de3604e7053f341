/*
 * Captures an exception's demangled dynamic type and its what() text, and joins the two into the
 * description shown beside a message.
 */
#include "LoggingUnit.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

TLogObject TLogObject::FromException(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // The runtime allocates the demangled name with malloc, hence std::free; when demangling fails,
  // the mangled name is kept instead.
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  TLogObject object;
  object.typeName = (status == 0 && demangled) ? demangled.get() : mangled;
  object.text = e.what();
  return object;
}

std::string TLogObject::Describe() const {
  if (typeName.empty()) return text;
  std::string description;
  description.reserve(typeName.size() + 2 + text.size());
  description.append(typeName).append(": ").append(text);
  return description;
}
