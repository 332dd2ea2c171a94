#pragma once

struct TCommandLine;

// "meltrix --headless": the conference client without windows. Checks the arguments (usage on
// standard error and 2 when they do not fit), creates the application object and runs until
// "quit", "logout", the end of the commands, SIGTERM or SIGINT (0), or a refused login (3).
int RunHeadless(int &argc, char **argv, const TCommandLine &commandLine);

// The usage text of the headless mode.
const char *HeadlessUsage();
