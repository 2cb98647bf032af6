// The one rule by which the Windows layer hands a path to the system, apart
// so that the tests can check it.
#pragma once

#include <string>

// `path` (UTF-8) as UTF-16 for the system's wide functions. A full path of
// MAX_PATH characters or more is given in the "\\?\" form, which has no such
// limit; any other path is left as it is.
std::wstring system_path(const std::string& path);
