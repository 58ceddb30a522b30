// Service addresses built from a page, fixed parts and encoded values.
#include "service/request.h"

#include <gtest/gtest.h>

namespace {

using service::Request;

// Parts join in call order, the first after "?" and later ones after "&". Each GBK byte is escaped
// singly, so "张 三&x" gives %D5%C5, %20, %C8%FD, %26x. An empty value still leaves "PassWord=".
TEST(Request, FixedPartsGoAsWrittenAndValuesEncodedFromGbkInOrder) {
  const struct {
    Request request;
    const char* text;
  } cases[] = {
      {Request("cs/fwq.txt"), "cs/fwq.txt"},
      {Request("User.Asp").fixed("QPvx=Grsz"), "User.Asp?QPvx=Grsz"},
      {Request("User.Asp").fixed("QPvx=LogIn").add("UserName", "张 三&x").add("PassWord", "").fixed("Url=?QPvx=LogIns"),
       "User.Asp?QPvx=LogIn&UserName=%D5%C5%20%C8%FD%26x&PassWord=&Url=?QPvx=LogIns"},
      {Request("url.asp").add("ID", "mms://a/b?c=d"), "url.asp?ID=mms%3A%2F%2Fa%2Fb%3Fc%3Dd"},
      {Request("a.asp").add("k", "-._~AZaz09"), "a.asp?k=-._~AZaz09"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.request.text(), c.text);
  // The base goes in front unchanged, with no separator added, so it brings its own final slash.
  EXPECT_EQ(Request("User.Asp").fixed("QPvx=TxT").url("http://h/"), "http://h/User.Asp?QPvx=TxT");
}

}  // namespace
