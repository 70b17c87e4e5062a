// The emulator that runs the programs of a cross build on the build
// machine (VERSCAN_EMULATOR, which ctest sets: "qemu-aarch64 -L DIR"); a
// test that starts a program of the build starts it through the emulator,
// since the kernel itself runs only the machine's own programs.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The emulator's command words; none when the programs run natively.
inline std::vector<std::string> EmulatorCommand()
{
    std::vector<std::string> words;
    const char* emulator = std::getenv("VERSCAN_EMULATOR");
    std::istringstream split(emulator != nullptr ? emulator : "");
    for (std::string word; split >> word;)
        words.push_back(word);
    return words;
}

inline bool UnderEmulator()
{
    return !EmulatorCommand().empty();
}
