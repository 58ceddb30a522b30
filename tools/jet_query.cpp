// jet-query FILE "SQL" [PARAM...]: prints the rows of one query, fields
// separated by tabs, through the same reader the program uses. A tab, line
// feed or backslash inside a value is written \t, \n or \\.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/jet/jet.h"

namespace {

std::string escaped(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: jet-query FILE \"SQL\" [PARAM...]\n");
    return 2;
  }
  platform::jet::Database db;
  if (!db.open(argv[1])) {
    std::fprintf(stderr, "jet-query: cannot read %s as a Jet database\n", argv[1]);
    return 1;
  }
  std::vector<std::string> params(argv + 3, argv + argc);
  platform::jet::RecordSet rs = db.query(argv[2], params);
  if (!rs.ok()) {
    std::fprintf(stderr, "jet-query: the query failed (unknown table or column, bad SQL or parameter count)\n");
    return 1;
  }
  for (rs.first(); !rs.eof(); rs.next()) {
    std::string line;
    for (size_t i = 1; i <= rs.column_count(); ++i) line += (i > 1 ? "\t" : "") + escaped(rs.field(int(i)));
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
