#pragma once
// Whole-file reads and writes. A write goes to a temporary file beside the
// target, is synced, and replaces the target by a rename, so a crash or a power
// cut leaves either the old file or the new one, never part of one.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class ReadStatus { ok, missing, failed };

// Reads a regular file whole. Anything else (a FIFO, a device, a folder) or a file
// bigger than max_bytes fails at once, without blocking and without reading it.
// With follow_link false a symbolic link at `path` is not followed: it reads as
// missing, so that a write replaces the link and never reaches its target.
ReadStatus read_whole_file(const std::string& path, std::string& out, std::size_t max_bytes = 64u << 20,
                           bool follow_link = true);

struct WriteMode {
  mode_t mode = 0644;               // permission bits of the new file
  bool keep_existing_mode = false;  // an existing target keeps its own bits instead
};

// Replaces `path` with `data`: temporary "." name ".tmp." pid "." random in the same
// folder, fsync of the file, rename, fsync of the folder. Temporaries of the same
// file left by a writer that has died are removed first. False on any failure;
// the old file then stays as it was and no temporary is left.
bool write_whole_file(const std::string& path, std::string_view data, WriteMode mode = {});

// The two ends of such a write, for a writer that fills the temporary itself.
// make_temporary_beside creates the empty temporary with permission bits `bits`
// (not mkostemp's 0600) and returns it open; fd is -1, and nothing is left, on failure.
struct TemporaryFile {
  int fd = -1;
  std::string path;
};
TemporaryFile make_temporary_beside(const std::string& path, mode_t bits = 0644);
// Renames the finished temporary to `path` and syncs the folder. On failure the
// temporary is removed and `path` stays as it was.
bool replace_from_temporary(const std::string& temp, const std::string& path);

// Deletes a file; a missing file is no error. True when the file is gone.
bool delete_file(const std::string& path);
// True for an existing regular file.
bool file_exists(const std::string& path);

// The hidden attribute: the file's name is listed in its folder's ".hidden" file,
// which file managers honour. Nothing happens when the file does not exist.
void set_hidden_attribute(const std::string& path);
bool has_hidden_attribute(const std::string& path);

// Tests only: called with the finished, synced temporary just before the rename.
// A hook that throws fails the write.
void set_file_write_hook(void (*hook)(const std::string& temp_path));

}  // namespace platform
