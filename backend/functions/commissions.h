// Commission bookkeeping: what one confirmed order adds to the buyer's monthly product count
// and to the commissions of the buyer's upline. The rules are in README.md beside this file.
#ifndef KELVRA_BACKEND_FUNCTIONS_COMMISSIONS_H_
#define KELVRA_BACKEND_FUNCTIONS_COMMISSIONS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/store/document.h"
#include "backend/store/store.h"
#include "backend/store/write.h"
#include "common/status.h"

namespace kelvra::functions {

struct CommissionRules {
  // Percent of the buyer's commissionable purchases (at agent price) earned by the ancestor
  // at level 1 (the parent) to level 4.
  std::array<int, 4> percent_by_level = {15, 10, 5, 0};
  // A receiver earns in a month only once they have ordered this many products in it.
  int64_t qualifying_products = 3;
};

// One ordered line as the bookkeeping sees it.
struct OrderedUnits {
  int64_t quantity = 0;
  int64_t agent_price_cents = 0;  // the catalogue price, whatever the buyer paid
  bool commissionable = false;
};

// The calendar month (January = 0) and year of a time, in the backend's local time zone.
struct Month {
  int month = 0;
  int year = 0;
};
Month LocalMonth(store::Timestamp time);

// The writes that book `lines`, ordered by `buyer` (its agents/{id} document) at `order_time`:
// the buyer's monthlyOrderCount; per ancestor, perAgentMonthlyDoc and - once the ancestor
// qualifies - monthlyCommission, commissionYear and the level's commission update time; and,
// when this order makes the buyer qualify, the buyer's own commissions of the month.
// The writes carry preconditions on what was read: commit them together with the order, and
// on a conflict (IsConflict) call again.
Result<std::vector<store::Write>> CommissionWrites(store::Store& store,
                                                   const store::Document& buyer,
                                                   const std::vector<OrderedUnits>& lines,
                                                   store::Timestamp order_time,
                                                   const CommissionRules& rules);

}  // namespace kelvra::functions

#endif  // KELVRA_BACKEND_FUNCTIONS_COMMISSIONS_H_
