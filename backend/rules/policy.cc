/*
 * Access rules for documents, queries and stored objects, keyed on the first segment of a document
 * path. Each Check method returns OK or the one PERMISSION_DENIED status from Denied. Admin rights
 * come from a boolean isAdmin field on agents/<uid>. CheckRead and the one-argument IsAdmin read
 * the store directly, while CheckWrite reads through the Reader it is given. Writes are judged on
 * the before/after documents in the change, and OnlyChanges limits some callers to one named
 * field.
 */
#include "backend/rules/policy.h"

#include <algorithm>
#include <vector>

#include "backend/store/path.h"

namespace kelvra::rules {
namespace {

using store::Document;
using store::Value;

Status Denied() { return Status(StatusCode::kPermissionDenied, "Missing or insufficient permissions."); }
Status Allowed(bool yes) { return yes ? Status::Ok() : Denied(); }

// Splits on '/' and keeps empty segments: "a/b" gives {"a","b"}, "a/" gives {"a",""}, "" gives
// {""}. The <= in the loop means there is always at least one segment, so seg[0] is always valid.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Returns false on a null document, a missing field or a non-string value.
bool StringField(const Document* doc, const char* name, std::string_view equals) {
  if (doc == nullptr) return false;
  auto it = doc->fields.find(name);
  return it != doc->fields.end() && it->second.type() == Value::Type::kString &&
         it->second.as_string() == equals;
}

// Document ids of the form "<owner>_<month>_<year>" (and "<receiver>_<sender>_...").
bool IdOwnedBy(std::string_view id, std::string_view uid) {
  // The uid must be followed directly by '_'. With uid "u1", "u1_x" matches but "u12_x" does not.
  return id.size() > uid.size() && id.substr(0, uid.size()) == uid && id[uid.size()] == '_';
}

// Whether every document the filter admits has `field == <string>`: the filter is that
// equality, an AND with such a child, or an OR whose children all are such filters (one
// unbound branch of an OR would admit documents by anything else).
bool HasEqualityOn(const store::Filter& f, std::string_view field) {
  // An AND needs any one bound child; an OR needs every branch bound. So referralCode == "A" AND n
  // > 1 passes, but referralCode == "A" OR n > 1 does not.
  if (!f.children.empty()) {
    auto bound = [field](const store::Filter& c) { return HasEqualityOn(c, field); };
    return f.disjunction ? std::ranges::all_of(f.children, bound)
                         : std::ranges::any_of(f.children, bound);
  }
  return f.op == store::Operator::kEqual && f.field.ToString() == field &&
         f.value.type() == Value::Type::kString;
}

// The fields whose values differ between two documents' top-level field maps.
std::vector<std::string> ChangedFields(const store::Map& before, const store::Map& after) {
  std::vector<std::string> changed;
  for (const auto& [name, value] : after) {
    auto it = before.find(name);
    // The type check also counts a field as changed when Compare reports the two values equal but
    // their types differ.
    if (it == before.end() || store::Compare(it->second, value) != 0 ||
        it->second.type() != value.type()) {
      changed.push_back(name);
    }
  }
  // Fields that were removed count as changed too.
  for (const auto& [name, value] : before) {
    if (!after.count(name)) changed.push_back(name);
  }
  return changed;
}

bool OnlyChanges(const store::Change& change, std::string_view field) {
  // Creates and deletes have no before or after document, so they never count as changing just one
  // field.
  if (!change.before || !change.after) return false;
  for (const auto& name : ChangedFields(change.before->fields, change.after->fields)) {
    if (name != field) return false;
  }
  return true;
}

}  // namespace

Reader Policy::StoreReader() const {
  return [this](std::string_view path) -> std::optional<Document> {
    auto doc = store_.Get(path);
    // Any store error reads as an absent document, which makes the admin check and ownership
    // checks fail.
    if (!doc.ok()) return std::nullopt;
    return std::move(*doc);
  };
}

bool Policy::IsAdmin(const Caller& caller) const { return IsAdmin(caller, StoreReader()); }

// Needs a caller, an agents/<uid> document, and isAdmin stored as a true boolean; a string "true"
// is not enough.
bool Policy::IsAdmin(const Caller& caller, const Reader& read) {
  if (!caller) return false;
  auto doc = read("agents/" + caller->uid);
  if (!doc) return false;
  auto it = doc->fields.find("isAdmin");
  return it != doc->fields.end() && it->second.type() == Value::Type::kBoolean &&
         it->second.as_bool();
}

Status Policy::CheckRead(const Caller& caller, std::string_view path, const Document* doc,
                         const store::Query* query) const {
  const auto seg = Segments(path);
  const std::string_view collection = seg[0];

  // Registration looks a referrer up by code before anyone is signed in.
  if (collection == "agents" && seg.size() == 2 && query && query->where &&
      HasEqualityOn(*query->where, "referralCode")) {
    return Status::Ok();
  }
  if (!caller) return Denied();
  const std::string& uid = caller->uid;

  if (collection == "agents" && seg.size() == 2) {
    // Oneself, one's downline (by the four ancestor links), or anyone for an administrator.
    for (const char* link : {"parentId", "grandparentId", "great_grandparentId",
                             "great_great_grandparentId"}) {
      // doc may be null, in which case no link matches and only self or admin remains.
      if (StringField(doc, link, uid)) return Status::Ok();
    }
    return Allowed(seg[1] == uid || IsAdmin(caller));
  }
  if (collection == "allProducts" && seg.size() == 2) return Status::Ok();
  // Covers every depth under shoppingCarts, with ownership taken from the second segment.
  if (collection == "shoppingCarts") return Allowed(seg[1] == uid || IsAdmin(caller));
  if (collection == "orders" && seg.size() == 2) {
    return Allowed(StringField(doc, "userID", uid) || IsAdmin(caller));
  }
  if (collection == "monthlyCommission" || collection == "perAgentMonthlyDoc" ||
      collection == "monthlyOrderCount") {
    // Only a top-level document whose id starts with "<uid>_" belongs to the caller; deeper paths
    // need an admin.
    return Allowed((seg.size() == 2 && IdOwnedBy(seg[1], uid)) || IsAdmin(caller));
  }
  if (collection == "commissionYear" || collection == "mail") return Allowed(IsAdmin(caller));
  if (collection == "sales") {
    if (seg.size() == 2) return Allowed(StringField(doc, "userID", uid) || IsAdmin(caller));
    // Documents below a sale inherit the parent's userID. A missing or unreadable parent leaves
    // only admins allowed.
    auto sale = store_.Get(std::string(seg[0]) + "/" + std::string(seg[1]));
    const Document* parent = sale.ok() && sale->has_value() ? &**sale : nullptr;
    return Allowed(StringField(parent, "userID", uid) || IsAdmin(caller));
  }
  if (collection == "saleNumbers") return Status::Ok();
  // The capture screen's product lines: collection groups herProducts / himProducts.
  const std::string_view group = store::CollectionId(path);
  if (group == "herProducts" || group == "himProducts") return Status::Ok();
  return Denied();
}

Status Policy::CheckQuery(const Caller& caller, const store::Query& query) const {
  const std::string& id = query.collection_id;
  if (!caller) {
    // Signed out, only a top-level agents query whose filter binds referralCode is allowed.
    return Allowed(id == "agents" && !query.all_descendants && query.parent.empty() &&
                   query.where && HasEqualityOn(*query.where, "referralCode"));
  }
  if (id == "mail" || id == "commissionYear") return Allowed(IsAdmin(caller));
  return Status::Ok();
}

Status Policy::CheckWrite(const Caller& caller, const store::Write& write,
                          const store::Change& change, const Reader& read) const {
  if (!caller) return Denied();
  const std::string& uid = caller->uid;
  const auto seg = Segments(change.path);
  const std::string_view collection = seg[0];
  // Computed once through the given Reader, so every branch below judges admin rights from the
  // same read.
  const bool admin = IsAdmin(caller, read);

  if (collection == "agents" && seg.size() == 2) {
    // Only the login's device mark: the record may change in `target` and nowhere else.
    return Allowed(seg[1] == uid && OnlyChanges(change, "target"));
  }
  if (collection == "allProducts" && seg.size() == 2) {
    if (admin) return Status::Ok();
    // Reserving and returning units: atomic increments of the stock and nothing else.
    bool increments_only = write.kind == store::Write::Kind::kUpdate && !write.transforms.empty() &&
                           write.update_mask && write.update_mask->empty();
    for (const auto& t : write.transforms) {
      increments_only &= t.kind == store::FieldTransform::Kind::kIncrement &&
                         t.field.ToString() == "stockQuantity";
    }
    return Allowed(increments_only && OnlyChanges(change, "stockQuantity"));
  }
  if (collection == "shoppingCarts") return Allowed(seg[1] == uid);
  if (collection == "monthlyCommission" && seg.size() == 2) {
    // Even admins may only flip isPaid on a commission document.
    return Allowed(admin && OnlyChanges(change, "isPaid"));
  }
  if (collection == "mail") return Allowed(admin);
  if (collection == "sales") {
    if (seg.size() == 2) {
      const Document* after = change.after ? &*change.after : nullptr;
      const Document* before = change.before ? &*change.before : nullptr;
      // The result must belong to the caller, and an existing sale must already be theirs. A
      // delete has no after document and is always denied.
      return Allowed(StringField(after, "userID", uid) &&
                     (before == nullptr || StringField(before, "userID", uid)));
    }
    auto sale = read(std::string(seg[0]) + "/" + std::string(seg[1]));
    // Subdocuments follow the parent sale as read through the Reader.
    return Allowed(StringField(sale ? &*sale : nullptr, "userID", uid));
  }
  if (collection == "saleNumbers" && seg.size() == 2) {
    // Open to any signed-in caller, but only as an edit of saleNumber on an existing document.
    return Allowed(OnlyChanges(change, "saleNumber"));
  }
  return Denied();
}

Status Policy::CheckStorage(const Caller& caller, bool upload, std::string_view object_name) const {
  if (!caller) return Denied();
  // substr clamps, so names shorter than seven characters simply fail the prefix test.
  if (object_name.substr(0, 7) != "images/") return Denied();
  // Any signed-in caller may download under images/; only admins may upload.
  return Allowed(!upload || IsAdmin(caller));
}

}  // namespace kelvra::rules
