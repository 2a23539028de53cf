// A folder of the test's own for the files a unit test reads and writes.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Makes a new folder under TMPDIR (else /tmp) whose name starts with prefix. Returns its
// path, or an empty string with errno set.
inline std::string make_temp_folder(const char* prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}
