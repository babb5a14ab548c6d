// Stand-in for the courier's pickup-point map page, so the client's pickup-point dialog works
// with no outside service.
#ifndef KELVRA_BACKEND_STANDINS_PICKUP_MAP_H_
#define KELVRA_BACKEND_STANDINS_PICKUP_MAP_H_

#include <httplib.h>

namespace kelvra::standins {

// GET /pickup-map?token=T: a searchable page of demo pickup points; choosing one posts it to
// the parent window as {storeName, address1, suburb, city, postalcode, businessHours,
// pargoPointCode}, the provider's message shape. Without a token the page says so.
void RegisterPickupMap(httplib::Server& server);

}  // namespace kelvra::standins

#endif  // KELVRA_BACKEND_STANDINS_PICKUP_MAP_H_
