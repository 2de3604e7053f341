#pragma once
// Upper-casing of player names under a named locale. The one-argument
// UpperCaseName (uPelmEngine.h) uses the process locale; this form lets a
// caller (or a test) name the locale explicitly.

#include <string>

// ALocaleName is a C library locale name such as "tr_TR.UTF-8", "de_DE",
// "C" or "POSIX"; encoding and modifier are ignored, "C" and "POSIX" mean the
// language-neutral root locale.
std::string UpperCaseName(const std::string& name, const std::string& ALocaleName);

// The process's character-type locale name, as the C library reports it.
std::string ProcessLocaleName();
