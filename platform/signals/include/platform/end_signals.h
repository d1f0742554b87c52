#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP: a logout, a
// service manager stopping the session, Ctrl+C, a closed terminal) become
// bytes on a pipe, so that the program's own loop ends it in order: the
// handler only writes the signal's number. A signal that was ignored when the
// catch began (a program started with nohup, or in the background) stays
// ignored.

namespace lumero::platform {

// Catches the end signals until release_end_signals and returns the pipe's
// read end (non-blocking, closed on exec), each byte one signal's number; -1
// when no pipe could be made. One catch per process at a time: a second call
// returns the same read end.
int catch_end_signals() noexcept;
// Gives the signals the dispositions they had before and closes the pipe.
void release_end_signals() noexcept;

}  // namespace lumero::platform
