// A stored document: its path, its fields and the two times Firestore reports for it.
#ifndef KELVRA_BACKEND_STORE_DOCUMENT_H_
#define KELVRA_BACKEND_STORE_DOCUMENT_H_

#include <string>

#include "backend/store/value.h"

namespace kelvra::store {

struct Document {
  std::string path{};  // relative, e.g. "carts/u1/items/x"
  Map fields{};
  Timestamp create_time{}, update_time{};
};

}  // namespace kelvra::store

#endif  // KELVRA_BACKEND_STORE_DOCUMENT_H_
