// What the Windows layer's files share, and show their tests: the one rule by
// which a path reaches the system, the way back to UTF-8, and how replacing
// code.c waits out a held file.
#pragma once

#include <string>

// `path` (UTF-8) as UTF-16 for the system's wide functions. A full path of
// MAX_PATH characters or more is given in the "\\?\" form, which has no such
// limit; any other path is left as it is.
std::wstring system_path(const std::string& path);

// A name the system gave as UTF-16, as UTF-8.
std::string narrow(const wchar_t* wide);

// How long replacing code.c waits out another program that holds the new
// file or code.c open (a virus scanner, an indexer, a sync client), in
// milliseconds; docs/behaviour.md says why so long.
constexpr unsigned long REPLACE_RETRY_MS = 2000;

// Called, when set, each time such a hold has refused the rename, before it
// is tried again: a test ends its hold there. The program leaves it unset.
extern void (*after_refused_rename)();
