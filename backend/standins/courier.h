// Stand-in for the courier's booking service: books the delivery of a paid order and answers
// with a waybill number. Nothing leaves the machine.
#ifndef KELVRA_BACKEND_STANDINS_COURIER_H_
#define KELVRA_BACKEND_STANDINS_COURIER_H_

#include <cstdint>
#include <string>

namespace kelvra::standins {

struct CourierSettings {
  // Switches for tests: a destination whose pickup-point code (to a pickup point) or postal
  // code (to an address) is one of these fails as the courier's service would.
  std::string failing_authentication_code = "FAIL-AUTH";
  std::string failing_order_code = "FAIL-ORDER";
};

struct CourierBooking {
  enum class Outcome { kBooked, kAuthenticationFailed, kOrderFailed } outcome = Outcome::kBooked;
  std::string waybill;  // when booked
  std::string message;  // when failed
};

// Books order `order_number` for `delivery_type` ("W2P" or "W2D") to the destination named by
// `destination_code` (the pickup point's code, or the address's postal code).
CourierBooking BookCourier(const CourierSettings& settings, int64_t order_number,
                           const std::string& delivery_type, const std::string& destination_code);

}  // namespace kelvra::standins

#endif  // KELVRA_BACKEND_STANDINS_COURIER_H_
