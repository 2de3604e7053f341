#pragma once
// The service takes up to 10,000 connections, each a file descriptor, and
// many systems start a program with a soft limit of 1,024 open files.

// Raises the soft limit on open files to the hard limit; answers the soft
// limit in force afterwards (0 when it cannot be read).
unsigned long RaiseOpenFileLimit();
