#include "backend/standins/courier.h"

namespace kelvra::standins {

CourierBooking BookCourier(const CourierSettings& settings, int64_t order_number,
                           const std::string& delivery_type, const std::string& destination_code) {
  CourierBooking booking;
  // The authentication check comes first, so a code set in both settings yields
  // kAuthenticationFailed.
  if (destination_code == settings.failing_authentication_code) {
    booking.outcome = CourierBooking::Outcome::kAuthenticationFailed;
    booking.message = "The courier refused the shop's credentials.";
  } else if (destination_code == settings.failing_order_code || destination_code.empty()) {
    booking.outcome = CourierBooking::Outcome::kOrderFailed;
    booking.message = destination_code.empty() ? "The delivery has no destination."
                                               : "The courier refused the delivery.";
  } else {
    // The waybill joins type and number, so "W2P" for order 17 gives "W2P-17"; outcome stays at
    // its default kBooked and message stays empty.
    booking.waybill = delivery_type + "-" + std::to_string(order_number);
  }
  return booking;
}

}  // namespace kelvra::standins
