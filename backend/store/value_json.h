// The proto3-JSON encoding of Firestore values: the wire format of the REST and WebChannel APIs
// and the format documents are stored in. Nothing here throws.
#ifndef KELVRA_BACKEND_STORE_VALUE_JSON_H_
#define KELVRA_BACKEND_STORE_VALUE_JSON_H_

#include <nlohmann/json.hpp>

#include "backend/store/value.h"
#include "common/status.h"

namespace kelvra::store {

// One-key objects: {"nullValue":"NULL_VALUE"}, {"booleanValue":b}, {"integerValue":"5"},
// {"doubleValue":1.5} ("NaN", "Infinity", "-Infinity" as strings), {"timestampValue":"...Z"}
// (9 fractional digits), {"stringValue":s}, {"bytesValue":base64}, {"referenceValue":name},
// {"geoPointValue":{"latitude":x,"longitude":y}}, {"arrayValue":{"values":[...]}} and
// {"mapValue":{"fields":{...}}} ("values" and "fields" omitted when empty).
nlohmann::json EncodeValue(const Value& value);

// Strict inverse of EncodeValue: exactly one known key with a value of the right type. Also
// accepts integerValue as a JSON number (integral, in int64 range), doubleValue as a numeric
// string, nullValue as JSON null, timestampValue as {"seconds","nanos"}, bytesValue in the
// URL-safe alphabet or without padding. Geo points must lie in [-90, 90] x [-180, 180]; nesting
// deeper than 100 levels is refused. InvalidArgument, naming the offending field, otherwise.
Result<Value> DecodeValue(const nlohmann::json& json);

// A document's "fields": {"name": <value>, ...}.
nlohmann::json EncodeFields(const Map& fields);
Result<Map> DecodeFields(const nlohmann::json& json);

// {"name": <full name>, "fields": {...}, "createTime", "updateTime"} needs the full name, which
// only the wire layer knows; these two cover the timestamps in the form the wire uses.
nlohmann::json EncodeTimestamp(Timestamp t);               // "…Z" string
Result<Timestamp> DecodeTimestamp(const nlohmann::json&);  // string or {seconds, nanos}

}  // namespace kelvra::store

#endif  // KELVRA_BACKEND_STORE_VALUE_JSON_H_
