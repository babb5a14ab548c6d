/*
 * Serves a self-contained HTML page of fixed demo pickup points at GET /pickup-map, so the
 * client's pickup-point dialog can run with no outside service. The page's script filters the list
 * as the user types and, when a point is clicked or chosen with Enter, posts that point's object
 * to the parent window with postMessage. The request's token is only required to be present: an
 * empty or missing token gets a short 403 page instead of the map. Neither page takes any part of
 * the request into its markup.
 */
#include "backend/standins/pickup_map.h"

namespace kelvra::standins {
namespace {

// Static page: the points are demo data, nothing from the request is echoed into it.
constexpr char kPage[] = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pickup points</title>
<style>
  body { font-family: sans-serif; margin: 0; padding: 12px; color: #222; background: #fff; }
  input { width: 100%; box-sizing: border-box; padding: 8px; font-size: 15px; margin-bottom: 8px; }
  ul { list-style: none; margin: 0; padding: 0; }
  li { border: 1px solid #ddd; border-radius: 6px; padding: 8px; margin-bottom: 6px; cursor: pointer; }
  li:hover, li:focus { background: #f3f0ff; outline: none; }
  .name { font-weight: bold; }
  .muted { color: #666; font-size: 13px; }
</style>
</head>
<body>
<input id="search" type="search" placeholder="Search by name, suburb or city" aria-label="Search pickup points">
<ul id="points"></ul>
<p id="none" class="muted" hidden>No pickup point matches your search.</p>
<script>
'use strict';
const points = [
  ['Pargo Rosebank Mall', '50 Bath Avenue', 'Rosebank', 'Johannesburg', '2196', 'pup0001'],
  ['Pargo Sandton City', '83 Rivonia Road', 'Sandhurst', 'Johannesburg', '2196', 'pup0002'],
  ['Pargo Menlyn Park', 'Atterbury Road', 'Menlyn', 'Pretoria', '0181', 'pup0003'],
  ['Pargo Hatfield Plaza', '1122 Burnett Street', 'Hatfield', 'Pretoria', '0083', 'pup0004'],
  ['Pargo Canal Walk', 'Century Boulevard', 'Century City', 'Cape Town', '7441', 'pup0005'],
  ['Pargo Cavendish Square', 'Dreyer Street', 'Claremont', 'Cape Town', '7708', 'pup0006'],
  ['Pargo Gateway', '1 Palm Boulevard', 'Umhlanga', 'Durban', '4319', 'pup0007'],
  ['Pargo Musgrave Centre', '115 Musgrave Road', 'Berea', 'Durban', '4001', 'pup0008'],
  ['Pargo Boardwalk', 'Marine Drive', 'Summerstrand', 'Gqeberha', '6001', 'pup0009'],
  ['Pargo Mimosa Mall', 'Kellner Street', 'Brandwag', 'Bloemfontein', '9301', 'pup0010'],
  ['Pargo Riverside Mall', 'Government Boulevard', 'Riverside Park', 'Mbombela', '1200', 'pup0011'],
  ['Pargo Mall of the North', 'Munnik Avenue', 'Bendor', 'Polokwane', '0699', 'pup0012'],
].map(([storeName, address1, suburb, city, postalcode, pargoPointCode]) => ({
  storeName, address1, suburb, city, postalcode, pargoPointCode,
  businessHours: 'Monday-Friday 09:00-18:00, Saturday 09:00-15:00',
}));

const list = document.getElementById('points');
function show(filter) {
  const text = filter.trim().toLowerCase();
  list.replaceChildren();
  for (const point of points) {
    const haystack = [point.storeName, point.suburb, point.city, point.postalcode].join(' ').toLowerCase();
    if (text && !haystack.includes(text)) continue;
    const item = document.createElement('li');
    item.tabIndex = 0;
    item.dataset.code = point.pargoPointCode;
    const name = document.createElement('div');
    name.className = 'name';
    name.textContent = point.storeName;
    const where = document.createElement('div');
    where.className = 'muted';
    where.textContent = `${point.address1}, ${point.suburb}, ${point.city} ${point.postalcode}`;
    item.append(name, where);
    const choose = () => parent.postMessage(point, '*');
    item.addEventListener('click', choose);
    item.addEventListener('keydown', (e) => { if (e.key === 'Enter') choose(); });
    list.append(item);
  }
  document.getElementById('none').hidden = list.children.length > 0;
}
document.getElementById('search').addEventListener('input', (e) => show(e.target.value));
show('');
</script>
</body>
</html>
)HTML";

// The page served instead of the map when the request carries no token.
constexpr char kNoToken[] = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Pickup points</title></head>
<body><p>This map needs the shop's map token.</p></body></html>
)HTML";

}  // namespace

// Registers the single route on server; the handler keeps no state, so it can be registered before
// or after other routes.
void RegisterPickupMap(httplib::Server& server) {
  server.Get("/pickup-map", [](const httplib::Request& req, httplib::Response& res) {
    // get_param_value returns an empty string for a missing parameter, so "?token=" and no token
    // at all are treated alike; any non-empty value is accepted as is.
    if (req.get_param_value("token").empty()) {
      // The refusal still has an HTML body so the dialog's frame shows the reason instead of a
      // blank page.
      res.status = 403;
      res.set_content(kNoToken, "text/html; charset=utf-8");
      return;
    }
    // Status is left at httplib's default success code.
    res.set_content(kPage, "text/html; charset=utf-8");
  });
}

}  // namespace kelvra::standins
