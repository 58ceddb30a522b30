#pragma once
// What the sign-in benchmark reads from the running client: when the login
// window is first painted, when 登录 is clicked, when the main window is
// first painted, the first picture of a player after that, and the
// process's own peak memory at each, one line per event appended to a file. Off unless ZOLVA_BENCH_REPORT names that
// file. Includes no Qt header.

namespace rt::qt {

// Starts the report when the environment asks for it. Call after install().
void start_bench_report();

// A player's picture has arrived (any thread): the first after the main
// window's paint ends the report and the process.
void bench_report_player_frame();

}  // namespace rt::qt
