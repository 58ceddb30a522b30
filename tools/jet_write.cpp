// jet-write SOURCE OUTPUT: turns a database kept as text into a Jet 4 file.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "jet_writer.h"

// Exit status 2 means wrong usage and 1 a failure. The source is parsed in full before write_file
// runs, so a source with a bad line leaves the output file untouched, and both calls report
// through one error string.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: jet-write SOURCE.txt OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "jet-write: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<jet_writer::Table> tables;
  std::string error;
  if (!jet_writer::parse_source(text.str(), tables, error) ||
      !jet_writer::write_file(argv[2], tables, jet_writer::Options{}, error)) {
    std::fprintf(stderr, "jet-write: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
