// The entry of the desktop part of the program: the windows, collect,
// serve, and generate when it needs the desktop. On Linux and macOS it is a
// module of its own that the launcher loads only for them; elsewhere it is
// linked into the program.
#ifndef POLLWICK_STARTUP_DESKTOP_MAIN_H_
#define POLLWICK_STARTUP_DESKTOP_MAIN_H_

// The name the launcher looks the entry up by.
inline constexpr char kDesktopEntry[] = "PollwickDesktopMain";
// The module's file name, beside the program or in ../lib/pollwick.
inline constexpr char kDesktopModule[] = "pollwick-desktop.so";

// main() of the whole program: every word of the command line, as given.
extern "C" int PollwickDesktopMain(int argc, char** argv);

#endif  // POLLWICK_STARTUP_DESKTOP_MAIN_H_
