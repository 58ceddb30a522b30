#pragma once
// Starting other programs: argument vectors, never a shell.
#include <string>
#include <vector>

namespace platform {

// Starts a program with arguments (no shell); false when it could not be started.
// quiet: its standard output and error go to /dev/null instead of ours.
bool start_program_process(const std::string& path, const std::vector<std::string>& args, bool quiet = false);

// Starts `file` with `argv` (argv[0] included) and reaps it from a detached thread,
// so a child that outlives its caller never stays a zombie. `search_path`: a bare
// name is looked up on PATH.
bool spawn_detached(const std::string& file, const std::vector<std::string>& argv, bool search_path,
                    bool quiet = false);

// The environment for a program we start: ours, less what this process set for
// itself alone (is_own_environment_entry). Null-terminated; its entries point into
// our environment and stay valid while that is not changed.
std::vector<char*> child_environment();

}  // namespace platform
