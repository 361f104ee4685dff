// Starting a built program from a test on Windows, where there is no fork:
// what CliTest's runner does with fork and exec on the other systems.
#pragma once

#include <string>
#include <vector>

namespace testkit {

// Runs program with args (UTF-8) in folder cwd, its standard output and
// error written to the files outPath and errPath; returns its exit code,
// or -1 when it could not be started or did not exit by itself.
int StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
               const std::string& outPath, const std::string& errPath);

// As StartProgram, but the program is killed (TerminateProcess, as a
// crash or the task manager would end it) if it still runs after killAfterMs
// milliseconds; then the result is KilledCode.
constexpr int KilledCode = -2;
int StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& outPath, const std::string& errPath, unsigned killAfterMs);

// Whether path names a program that can be started.
bool IsProgram(const std::string& path);

}  // namespace testkit
