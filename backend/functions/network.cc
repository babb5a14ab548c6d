/*
 * Implements two callable functions that place an agent in a four-level referral network. Each
 * call reads the caller's record and the referring parent (found by referral code), derives the
 * four ancestors from the parent's own ancestor fields, and commits the agent's record together
 * with a counter increment on every ancestor. Preconditions on the versions that were read make a
 * concurrent change fail the commit. The function then reads again and retries, up to
 * kCommitAttempts times. RegisterNetworkFunctions binds both to a registry, sharing one store and
 * a copy of the settings.
 */
#include "backend/functions/network.h"

#include <array>

#include "backend/functions/records.h"
#include "backend/store/path.h"
#include "backend/store/value_json.h"

namespace kelvra::functions {
namespace {

using nlohmann::json;
using store::Document;
using store::FieldPath;
using store::FieldTransform;
using store::Map;
using store::Value;
using store::Write;

// Number of read-and-commit rounds before a call gives up on a network that keeps changing.
constexpr int kCommitAttempts = 5;

CallError Error(std::string status, std::string message) {
  return CallError{std::move(status), std::move(message), nullptr};
}

// A missing or non-string entry reads as an empty string, which the callers treat as not given.
std::string Text(const json& data, const char* name) {
  auto it = data.find(name);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The four ancestors of an agent placed under `parent` (none under the root).
std::array<std::string, 4> AncestorsUnder(const Document* parent) {
  if (parent == nullptr) return {};
  return {parent->path.substr(parent->path.find('/') + 1), TextField(*parent, "parentId"),
          TextField(*parent, "grandparentId"), TextField(*parent, "great_grandparentId")};
}

// The agent whose own referral code is `code`, or nullopt.
Result<std::optional<Document>> AgentWithCode(store::Store& store, const std::string& code) {
  store::Query query;
  query.collection_id = "agents";
  query.where = store::Filter{*FieldPath::Parse("referralCode"), store::Operator::kEqual,
                              Value::String(code), {}};
  query.limit = 1;
  auto found = store.RunQuery(query);
  if (!found.ok()) return found.status();
  if (found->empty()) return std::optional<Document>();
  return std::optional<Document>(std::move(found->front()));
}

// Raises each ancestor's count at its level and stamps the level's update time; the first
// ancestor's write is conditional on the version that was read, so a concurrent change of
// the network makes the caller read again.
void AddAncestorWrites(const std::array<std::string, 4>& ancestors, const Document* parent,
                       std::vector<Write>& writes) {
  // Array index 0 is level1; empty entries write nothing, so under the root no ancestor write is
  // added.
  for (size_t level = 0; level < ancestors.size(); ++level) {
    if (ancestors[level].empty()) continue;
    Write w;
    w.path = "agents/" + ancestors[level];
    w.update_mask = std::vector<FieldPath>{};
    const std::string n = std::to_string(level + 1);
    w.transforms.push_back({*FieldPath::Parse("level" + n), FieldTransform::Kind::kIncrement,
                            Value::Integer(1)});
    w.transforms.push_back({*FieldPath::Parse("level" + n + "Updated"),
                            FieldTransform::Kind::kServerTime, Value()});
    w.precondition.kind = store::Precondition::Kind::kExists;
    w.precondition.exists = true;
    // Only the parent's write is tied to its read version. Higher ancestors only need to exist, so
    // a missing one fails the commit with the rest.
    if (level == 0 && parent != nullptr) {
      w.precondition.kind = store::Precondition::Kind::kUpdateTime;
      w.precondition.update_time = parent->update_time;
    }
    writes.push_back(std::move(w));
  }
}

void SetAncestors(Map& fields, const std::array<std::string, 4>& ancestors) {
  for (size_t i = 0; i < ancestors.size(); ++i) {
    fields[kAncestorFields[i]] = Value::String(ancestors[i]);
  }
}

// A stored record as the client reads it: plain JSON, times as {seconds, nanoseconds}.
json PlainRecord(const Map& fields) {
  json out = json::object();
  for (const auto& [name, value] : fields) {
    switch (value.type()) {
      case Value::Type::kString: out[name] = value.as_string(); break;
      case Value::Type::kBoolean: out[name] = value.as_bool(); break;
      case Value::Type::kInteger: out[name] = value.as_integer(); break;
      case Value::Type::kDouble: out[name] = value.as_double(); break;
      case Value::Type::kTimestamp:
        out[name] = {{"seconds", value.as_timestamp().seconds},
                     {"nanoseconds", value.as_timestamp().nanos}};
        break;
      case Value::Type::kNull: out[name] = nullptr; break;
      // Arrays, maps and any other types go through the store's JSON encoding instead of plain
      // values.
      default: out[name] = store::EncodeValue(value); break;
    }
  }
  return out;
}

CallResult RegisterUser(store::Store& store, const NetworkSettings& settings,
                        const CallContext& context, const json& data) {
  // Order of checks: signed in, an object body, uid matching the caller, a valid agentType, and a
  // referrer code for agents.
  if (!context.caller) return Error("UNAUTHENTICATED", "Sign in before registering.");
  if (!data.is_object()) return Error("INVALID_ARGUMENT", "The registration record is missing.");
  const std::string uid = Text(data, "uid");
  if (uid != context.caller->uid) {
    return Error("PERMISSION_DENIED", "A record can only be registered by its own account.");
  }
  const std::string type = Text(data, "agentType");
  if (type != "agent" && type != "customer") {
    return Error("INVALID_ARGUMENT", "agentType must be \"agent\" or \"customer\".");
  }
  const std::string referral_code = Text(data, "referralCode");
  // Customers get an empty referrer code and therefore no parent or ancestors.
  const std::string referer_code = type == "agent" ? Text(data, "refererCode") : "";
  if (type == "agent" && referer_code.empty()) {
    return Error("INVALID_ARGUMENT", "An agent needs the referral code of an existing agent.");
  }

  for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
    auto existing = store.Get("agents/" + uid);
    if (!existing.ok()) return Error("INTERNAL", existing.status().message());
    // Registering again is not an error: an existing record answers created false and nothing is
    // written.
    if (existing->has_value()) return json{{"uid", uid}, {"created", false}};

    std::optional<Document> parent;
    // The root referrer code places an agent at the top with no parent; any other code must belong
    // to an existing agent.
    if (type == "agent" && referer_code != settings.root_referrer_code) {
      auto found = AgentWithCode(store, referer_code);
      if (!found.ok()) return Error("INTERNAL", found.status().message());
      if (!*found) {
        return Error("NOT_FOUND", "The referral code " + referer_code + " does not exist.");
      }
      parent = std::move(*found);
    }
    if (!referral_code.empty()) {
      auto taken = AgentWithCode(store, referral_code);
      if (!taken.ok()) return Error("INTERNAL", taken.status().message());
      if (*taken) return Error("ALREADY_EXISTS", "The new referral code is already in use.");
    }
    const std::array<std::string, 4> ancestors = AncestorsUnder(parent ? &*parent : nullptr);

    Write create;
    create.path = "agents/" + uid;
    create.precondition.kind = store::Precondition::Kind::kExists;
    // Creation requires that the record does not exist yet. If a parallel registration wins, this
    // fails and the next round returns created false.
    create.precondition.exists = false;
    Map& f = create.fields;
    f["id"] = Value::String(uid);
    f["agentName"] = Value::String(Text(data, "firstName"));
    f["agentSurname"] = Value::String(Text(data, "surname"));
    f["agentEmail"] = Value::String(Text(data, "email"));
    f["agentPhoneNo"] = Value::String(Text(data, "mobileNo"));
    for (const char* name : {"suburb", "city", "postalCode", "streetAddress", "province"}) {
      f[name] = Value::String(Text(data, name));
    }
    SetAncestors(f, ancestors);
    f["refererCode"] = Value::String(referer_code);
    f["referralCode"] = Value::String(referral_code);
    f["isAdmin"] = Value::Bool(false);
    f["agentType"] = Value::String(type);
    f["target"] = Value::String("NULL");
    // All four level counters start at zero; ancestors raise them through AddAncestorWrites.
    for (int level = 1; level <= 4; ++level) f["level" + std::to_string(level)] = Value::Integer(0);
    // Every time field is the commit's own time.
    std::vector<std::string> times = {"created", "updated"};
    for (int level = 1; level <= 4; ++level) {
      times.push_back("level" + std::to_string(level) + "Updated");
      times.push_back("level" + std::to_string(level) + "CommissionUpdated");
    }
    // Ten server-time transforms: created, updated, and the two per-level stamps for levels 1 to
    // 4.
    for (const auto& name : times) {
      create.transforms.push_back(
          {*FieldPath::Parse(name), FieldTransform::Kind::kServerTime, Value()});
    }
    std::vector<Write> writes = {create};
    AddAncestorWrites(ancestors, parent ? &*parent : nullptr, writes);
    auto committed = store.Commit(writes);
    if (committed.ok()) return json{{"uid", uid}, {"created", true}};
    // Only the two precondition outcomes are retried. A changed parent or a vanished ancestor
    // gives a fresh read; an existing record ends the next round at the has_value check.
    if (committed.status().code() != StatusCode::kFailedPrecondition &&
        committed.status().code() != StatusCode::kAlreadyExists) {
      return Error("INTERNAL", committed.status().message());
    }
  }
  // Reached only when every attempt hit one of the retried failures.
  return Error("ABORTED", "The network changed while registering; try again.");
}

json ConversionAnswer(bool success, const char* error_code, std::string error,
                      json converted = nullptr) {
  // An empty error and a null error_code both become JSON null; convertedAgent defaults to null.
  return json{{"conversionSuccess", success},
              {"error", error.empty() ? json(nullptr) : json(error)},
              {"errorCode", error_code ? json(error_code) : json(nullptr)},
              {"convertedAgent", converted}};
}

CallResult ConvertToAgent(store::Store& store, const NetworkSettings& settings,
                          const CallContext& context, const json& data) {
  // Only a missing sign-in is reported as a CallError. Every other outcome is a normal answer with
  // conversionSuccess set.
  if (!context.caller) return Error("UNAUTHENTICATED", "Sign in before converting.");
  const json agent = data.is_object() ? data.value("agent", json()) : json();
  if (!agent.is_object() || Text(agent, "id") != context.caller->uid) {
    return ConversionAnswer(false, "InvalidAgent", "No agent of the caller was passed.");
  }
  const std::string code = Text(agent, "refererCode");
  if (code.empty()) {
    return ConversionAnswer(false, "invalidReferralCode", "The agent has no referrer code.");
  }
  // Root placement needs both a string rootCode equal to the root code and the agent's refererCode
  // equal to it; otherwise the code is looked up as an agent's.
  const bool at_root = data.value("rootCode", json()).is_string() &&
                       data["rootCode"] == settings.root_referrer_code &&
                       code == settings.root_referrer_code;
  const std::string uid = context.caller->uid;

  for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
    auto stored = store.Get("agents/" + uid);
    if (!stored.ok()) return ConversionAnswer(false, "UnknownServerError", stored.status().message());
    // Only a stored record whose agentType is still customer can convert; the stored type is
    // checked, not the passed agent's.
    if (!stored->has_value() || TextField(**stored, "agentType") != "customer") {
      return ConversionAnswer(false, "InvalidAgent", "Only a registered customer can convert.");
    }
    std::optional<Document> parent;
    if (!at_root) {
      auto found = AgentWithCode(store, code);
      if (!found.ok()) return ConversionAnswer(false, "UnknownServerError", found.status().message());
      // An agent cannot be its own parent through its own referral code.
      if (!*found || found->value().path == "agents/" + uid) {
        return ConversionAnswer(false, "referralCodeDoesNotExist",
                                "The referral code " + code + " does not exist.");
      }
      parent = std::move(*found);
    }
    const std::array<std::string, 4> ancestors = AncestorsUnder(parent ? &*parent : nullptr);

    Write update;
    update.path = "agents/" + uid;
    update.fields["agentType"] = Value::String("agent");
    update.fields["refererCode"] = Value::String(code);
    SetAncestors(update.fields, ancestors);
    std::vector<FieldPath> mask = {*FieldPath::Parse("agentType"), *FieldPath::Parse("refererCode")};
    for (const char* name : kAncestorFields) mask.push_back(*FieldPath::Parse(name));
    // The mask limits the update to the type, the referrer code and the four ancestor fields, so
    // the rest of the record is kept.
    update.update_mask = mask;
    update.transforms.push_back(
        {*FieldPath::Parse("updated"), FieldTransform::Kind::kServerTime, Value()});
    // A change to the record since it was read fails the commit with a precondition error and
    // triggers a new round.
    update.precondition.kind = store::Precondition::Kind::kUpdateTime;
    update.precondition.update_time = (*stored)->update_time;
    std::vector<Write> writes = {update};
    AddAncestorWrites(ancestors, parent ? &*parent : nullptr, writes);
    auto committed = store.Commit(writes);
    if (committed.ok()) {
      auto converted = store.Get("agents/" + uid);
      if (!converted.ok() || !converted->has_value()) break;
      return ConversionAnswer(true, nullptr, "", PlainRecord((*converted)->fields));
    }
    // Any failure other than a precondition ends the loop without retrying.
    if (committed.status().code() != StatusCode::kFailedPrecondition) break;
  }
  return ConversionAnswer(false, "UnknownServerError", "The conversion could not be stored.");
}

}  // namespace

// Each lambda keeps a reference to store, so the store must outlive every call made through the
// registry.
void RegisterNetworkFunctions(Registry& registry, store::Store& store, NetworkSettings settings) {
  registry.Register("registerUser", [&store, settings](const CallContext& c, const json& d) {
    return RegisterUser(store, settings, c, d);
  });
  // The name joins the function's name to itself with a hyphen.
  registry.Register("convertToAgent-convertToAgent",
                    [&store, settings](const CallContext& c, const json& d) {
                      return ConvertToAgent(store, settings, c, d);
                    });
}

}  // namespace kelvra::functions
