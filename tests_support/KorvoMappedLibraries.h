#pragma once

#include <fstream>
#include <string>

/** Whether a library whose path holds part (for example "/libcurl") is mapped into this process
    now. Taken in a static initialiser, it tells what the program opened before main: every
    library it is linked to. */
inline bool korvoLibraryIsMapped (const char* part)
{
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.find (part) != std::string::npos)
            return true;
    return false;
}
