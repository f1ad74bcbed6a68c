// Secrets are masked wherever they sit in a text; everything else is left alone.
#include "platform/log/redact.h"

#include <gtest/gtest.h>

namespace {

using platform::log::RedactSecrets;

// One text and exactly what must come out of it; where the two are equal, the text has to pass
// through untouched.
struct RedactCase {
  const char* in;
  const char* out;
};

class RedactTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactTest, Masks) { EXPECT_EQ(RedactSecrets(GetParam().in), GetParam().out); }

// A key counts only as a whole word and in any case: Token is masked, while tokens, barcode and
// token_type are kept. A number is replaced by a quoted string, so 1234 becomes "***" and the JSON
// stays valid, while null and objects are left as they are. Escaped quotes inside a value do not
// end it.
INSTANTIATE_TEST_SUITE_P(
    Texts, RedactTest,
    ::testing::Values(
        // JSON answers and forms
        RedactCase{R"({"status":true,"data":{"token":"eyJhbGciOi.abc"}})",
                   R"({"status":true,"data":{"token":"***"}})"},
        RedactCase{R"({"token" : "a\"b", "name":"x"})", R"({"token" : "***", "name":"x"})"},
        RedactCase{R"({"password":"p@ss","phone_token":"9911","code":1234})",
                   R"({"password":"***","phone_token":"***","code":"***"})"},
        RedactCase{R"({"Token":"abc"})", R"({"Token":"***"})"},
        RedactCase{R"({"token":null,"code":{"x":1}})", R"({"token":null,"code":{"x":1}})"},
        RedactCase{R"({"tokens":"keep","barcode":"keep","token_type":"keep"})",
                   R"({"tokens":"keep","barcode":"keep","token_type":"keep"})"},
        // JSON quoted inside JSON (a report carrying a body)
        RedactCase{R"({"message":"{\"token\":\"abc\",\"n\":1}"})",
                   R"({"message":"{\"token\":\"***\",\"n\":1}"})"},
        // form bodies and queries
        RedactCase{"phone_number=09120000000&token=4821&app=X", "phone_number=09120000000&token=***&app=X"},
        RedactCase{"https://h/cb?code=77&state=1", "https://h/cb?code=***&state=1"},
        RedactCase{"barcode=5&zipcode=6", "barcode=5&zipcode=6"},
        // bearer tokens
        RedactCase{"Authorization: Bearer eyJ0eXAi.x-y_z", "Authorization: Bearer ***"},
        RedactCase{R"({"Authorization":"Bearer abc123"})", R"({"Authorization":"Bearer ***"})"},
        RedactCase{"header Authorization: Bearer ", "header Authorization: Bearer "},
        RedactCase{"bearer   tok, next", "bearer   ***, next"},
        // nothing to hide
        RedactCase{"در حال ارتباط با سرور ...", "در حال ارتباط با سرور ..."}, RedactCase{"", ""}));

TEST(Redact, CutOffValueIsMaskedToTheEnd) {
  // The value has no closing quote, so everything up to the end is masked and a quote is added
  // after the mask.
  EXPECT_EQ(RedactSecrets(R"({"token":"abcdef)"), R"({"token":"***")");
}

TEST(Redact, LongBodiesAreHandled) {
  std::string body = "{\"list\":[";
  // Each of the 20,000 entries carries its own token, t0 to t19999, so masking that stopped
  // partway would leave some of them readable.
  for (int i = 0; i < 20000; ++i) body += "{\"id\":1,\"token\":\"t" + std::to_string(i) + "\"},";
  body += "{}]}";
  std::string out = RedactSecrets(body);
  // This matches t1, t10 to t19 and so on up to t19999, 11,111 of the tokens, spread from the
  // start of the body to its end.
  EXPECT_EQ(out.find("\"t1"), std::string::npos);
  EXPECT_NE(out.find("\"token\":\"***\""), std::string::npos);
}

}  // namespace
