/*
 * Table-driven checks of the card validation helpers: CardProblem returns an empty string for an
 * acceptable card and a fixed message naming the first failing field otherwise, and IsCheckoutId
 * accepts only 32-character identifiers of letters and digits.
 */
#include "backend/standins/card_payments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kelvra::standins {
namespace {

// 2026-06-15 12:00 UTC; the checks use the local calendar, which the test pins to UTC.
constexpr int64_t kNow = 1781524800;

TEST(CardProblemTest, ChecksNumberBrandExpiryCvvAndHolder) {
  // The last argument 1 overwrites any TZ already set, and tzset makes the C library reread it;
  // without both, expiry checks near a month boundary would depend on the machine's zone.
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    Card card;
    std::string problem;
  };
  // Rows cover accepted cards of each brand, including one that expires in the pinned clock's own
  // month. Each rejected row breaks one thing: a bad check digit, a brand that does not fit the
  // number, spaces, an empty number, a past or impossible month, a short, wrong-length or
  // non-digit CVV, or a blank holder.
  const Case cases[] = {
      {{"VISA", "4111111111111111", 12, 2030, "123", "A Buyer"}, ""},
      {{"MASTER", "5555555555554444", 6, 2026, "123", "A Buyer"}, ""},  // expires this month
      {{"MASTER", "2223003122003222", 1, 2027, "123", "A Buyer"}, ""},
      {{"AMEX", "378282246310005", 1, 2027, "1234", "A Buyer"}, ""},
      {{"VISA", "4111111111111112", 12, 2030, "123", "A Buyer"}, "Invalid card number or brand"},
      {{"MASTER", "4111111111111111", 12, 2030, "123", "A Buyer"}, "Invalid card number or brand"},
      {{"VISA", "4111 1111 1111 1111", 12, 2030, "123", "A Buyer"}, "Invalid card number or brand"},
      {{"VISA", "", 12, 2030, "123", "A Buyer"}, "Invalid card number or brand"},
      {{"VISA", "4111111111111111", 5, 2026, "123", "A Buyer"}, "Invalid expiry date"},
      {{"VISA", "4111111111111111", 13, 2030, "123", "A Buyer"}, "Invalid expiry date"},
      {{"VISA", "4111111111111111", 12, 2030, "12", "A Buyer"}, "Invalid CVV"},
      {{"AMEX", "378282246310005", 1, 2027, "123", "A Buyer"}, "Invalid CVV"},
      {{"VISA", "4111111111111111", 12, 2030, "12a", "A Buyer"}, "Invalid CVV"},
      {{"VISA", "4111111111111111", 12, 2030, "123", "  "}, "Invalid card holder"},
  };
  for (const Case& c : cases) {
    // Streaming the brand and number names the row that failed, since the table has no row labels.
    EXPECT_EQ(CardProblem(c.card, kNow), c.problem) << c.card.brand << " " << c.card.number;
  }
}

// The first id has exactly 32 characters; the next is one short, and the last two are the right
// length but hold "/" or a quote.
TEST(CardProblemTest, CheckoutIdsAreThirtyTwoLettersOrDigits) {
  EXPECT_TRUE(IsCheckoutId("abcdefghijklmnopqrstuvwxyz012345"));
  EXPECT_FALSE(IsCheckoutId("abcdefghijklmnopqrstuvwxyz01234"));
  EXPECT_FALSE(IsCheckoutId("abcdefghijklmnopqrstuvwxyz01234/"));
  EXPECT_FALSE(IsCheckoutId("abcdefghijklmnopqrstuvwxyz0123\"4"));
}

}  // namespace
}  // namespace kelvra::standins
