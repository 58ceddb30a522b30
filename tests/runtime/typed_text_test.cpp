// What a person types into an edit box with a length limit or digits only: the box
// refuses what does not fit, wherever in the text it is put.
#include <gtest/gtest.h>

#include "runtime/input.h"

namespace {

TEST(TypedText, RefusesWhatDoesNotFitWhereverItIsPut) {
  const struct {
    const char *before, *after;
    std::size_t max;
    bool digits;
    const char* kept;
  } cases[] = {
      {"", "abcdef", 4, false, "abcd"},          // a paste into an empty box is cut
      {"abcd", "abXcd", 4, false, "abcd"},       // a full box takes nothing more, at any place
      {"abc", "abXYc", 4, false, "abXc"},        // the room left, from the start of what was put in
      {"abcd", "aXd", 4, false, "aXd"},          // a selection replaced
      {"abcd", "abc", 4, false, "abc"},          // deleting always works
      {"", "一二三四五", 4, false, "一二三四"},  // characters, not bytes
      {"12", "1a2b3", 0, true, "123"},           // digits only
      {"12", "1２2", 0, true, "12"},             // a full-width digit is no digit
      {"123", "１23", 11, true, "23"},           // a selection replaced by a refused character
      {"abc", "abc1", 5, true, "abc1"},          // the program's own text stays as it is
      {"", "a\r\nb", 0, false, "a\r\nb"},        // no limit: as typed
  };
  for (auto& c : cases)
    EXPECT_EQ(rt::user::typed_text(c.before, c.after, c.max, c.digits), c.kept) << c.before << " -> " << c.after;
}

}  // namespace
