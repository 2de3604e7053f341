#pragma once
// Under systemd, standard output and error are usually the journal, which
// already receives every log line through syslog: writing the lines there
// too would show each of them twice.

// True when file descriptor `fd` is the journal stream that systemd names in
// $JOURNAL_STREAM ("<device>:<inode>").
bool IsJournalStream(int fd);
