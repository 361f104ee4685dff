// The command line and the console as the tool sees them: UTF-8 on every
// system, and the same bytes out. On Windows the arguments are taken from
// the wide command line (the narrow one has lost what the code page cannot
// show: "日本.bmp" becomes "??.bmp"), the console is told that output is
// UTF-8, and standard output and error are binary, so a script reads the
// lines that it reads elsewhere ("\n", not "\r\n").
#pragma once

#include <string>
#include <vector>

namespace cli {

// Sets up the output as above, once, before anything is printed, and
// returns the arguments after the program's name, in UTF-8.
std::vector<std::string> StartUtf8(int argc, char** argv);

}  // namespace cli
